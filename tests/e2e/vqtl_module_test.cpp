// The variance-QTL module (--vqtl --vqtl-mtd drm|svlm) end to end on the
// fixture of tests/data/vqtl_module: 20 probes of a BOD set whose .oii order
// differs from the .fam, 500 variants on chromosomes 1 and 23 (X), planted
// variance effects.
//
// The kept pairs with their beta and se come from
//   /usr/bin/python3 tests/tools/make_vqtl_module_fixture.py
// (numpy/SciPy: DRM as |y - group median| regressed on the genotype, SVLM as
// the squared residuals regressed on it, scipy.stats.linregress), which also
// reads varn's .besd files back with numpy (--check <dir>). This test reads
// the sparse .besd with a small reader of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/stale_temporaries.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string fixture(const std::string& name) { return test_data("vqtl_module/" + name); }

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

struct Pair {
  uint32_t row;
  double beta, se;
};

// A format-3 .besd: header words, then per probe its kept pairs.
struct Besd {
  int32_t header[16] = {};
  std::vector<std::vector<Pair>> probes;
};

template <typename T>
T at_offset(const std::string& raw, std::size_t offset) {
  T v;
  std::memcpy(&v, raw.data() + offset, sizeof v);
  return v;
}

Besd read_besd(const std::string& path) {
  Besd b;
  const std::string raw = read_file(path);
  EXPECT_GE(raw.size(), 72u) << path;
  if (raw.size() < 72) return b;
  std::memcpy(b.header, raw.data(), 64);
  const uint64_t P = static_cast<uint32_t>(b.header[3]);
  const uint64_t V = at_offset<uint64_t>(raw, 64);
  const std::size_t rows = 72 + (2 * P + 1) * 8, values = rows + 4 * V;
  EXPECT_EQ(raw.size(), values + 4 * V) << path;
  if (raw.size() != values + 4 * V) return b;
  EXPECT_EQ(at_offset<uint64_t>(raw, 72), 0u);
  EXPECT_EQ(at_offset<uint64_t>(raw, 72 + 2 * P * 8), V);
  b.probes.resize(P);
  for (uint64_t p = 0; p < P; ++p) {
    const uint64_t o0 = at_offset<uint64_t>(raw, 72 + 2 * p * 8);
    const uint64_t o1 = at_offset<uint64_t>(raw, 72 + (2 * p + 1) * 8);
    const uint64_t o2 = at_offset<uint64_t>(raw, 72 + (2 * p + 2) * 8);
    EXPECT_EQ(o1 - o0, o2 - o1);
    for (uint64_t k = 0; k < o1 - o0; ++k) {
      const uint32_t row = at_offset<uint32_t>(raw, rows + 4 * (o0 + k));
      EXPECT_EQ(row, at_offset<uint32_t>(raw, rows + 4 * (o1 + k)));  // rows written twice
      b.probes[p].push_back({row, at_offset<float>(raw, values + 4 * (o0 + k)),
                             at_offset<float>(raw, values + 4 * (o1 + k))});
    }
  }
  return b;
}

std::vector<std::vector<Pair>> read_reference(const std::string& name) {
  std::vector<std::vector<Pair>> probes(20);
  std::ifstream in(fixture(name));
  int p;
  Pair pair;
  while (in >> p >> pair.row >> pair.beta >> pair.se) probes.at(p).push_back(pair);
  EXPECT_FALSE(probes[0].empty()) << name;
  return probes;
}

// The "variant load len" a run reports (0 when it reports none).
int load_len(const std::string& out) {
  const std::string key = "variant load len: ";
  const std::size_t at = out.find(key);
  return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + key.size());
}

std::vector<std::string> temp_dirs(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : directory_entries(dir))
    if (name.compare(0, 8, "varntmp_") == 0) found.push_back(name);
  return found;
}

class VqtlModuleRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_vqtl_module"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  RunResult run(const std::string& method, const std::string& out, std::vector<std::string> extra,
                const std::string& geno = fixture("geno")) {
    std::vector<std::string> args = {"--vqtl",       "--vqtl-mtd", method, "--geno", geno,
                                     "--pheno-bod", fixture("expr")};
    if (!out.empty()) args.insert(args.end(), {"--out", out});
    args.insert(args.end(), extra.begin(), extra.end());
    return run_varn(args, dir_);
  }

  void expect_reference(const std::string& besd, const std::string& reference) {
    SCOPED_TRACE(besd);
    const Besd got = read_besd(at(besd));
    EXPECT_EQ(got.header[0], 3);
    EXPECT_EQ(got.header[1], 299);  // aligned individuals
    EXPECT_EQ(got.header[2], 500);
    EXPECT_EQ(got.header[3], 20);
    for (int w = 4; w < 16; ++w) EXPECT_EQ(got.header[w], -9);
    const auto ref = read_reference(reference);
    ASSERT_EQ(got.probes.size(), ref.size());
    for (std::size_t p = 0; p < ref.size(); ++p) {
      ASSERT_EQ(got.probes[p].size(), ref[p].size()) << "probe " << p;
      for (std::size_t k = 0; k < ref[p].size(); ++k) {
        const Pair& g = got.probes[p][k];
        const Pair& e = ref[p][k];
        ASSERT_EQ(g.row, e.row) << "probe " << p;
        EXPECT_NEAR(g.beta, e.beta, 1e-5 * std::max(1.0, std::fabs(e.beta))) << p << " " << e.row;
        EXPECT_NEAR(g.se, e.se, 1e-5 * std::max(1.0, e.se)) << p << " " << e.row;
      }
    }
  }

  std::string dir_;
};

TEST_F(VqtlModuleRun, cis_and_trans_results_match_the_numpy_reference) {
  struct Case {
    const char* method;
    const char* name;
    std::vector<std::string> options;
    const char* reference;
  };
  const Case cases[] = {
      {"drm", "drm_cis", {}, "reference_drm_cis.txt"},
      {"svlm", "svlm_cis", {}, "reference_svlm_cis.txt"},
      {"drm", "drm_trans", {"--trans", "--pthresh", "0.05", "--thread-num", "3"},
       "reference_drm_trans.txt"},
      {"svlm", "svlm_trans", {"--trans", "--pthresh", "0.05"}, "reference_svlm_trans.txt"},
      {"svlm",
       "svlm_both",
       {"--cis", "--trans", "--cis-wind", "1000000", "--trans-wind", "3000000", "--pthresh",
        "0.05"},
       "reference_svlm_both.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run(c.method, c.name, c.options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_reference(std::string(c.name) + ".besd", c.reference);
    EXPECT_EQ(read_file(at(std::string(c.name) + ".epi")), read_file(fixture("expected.epi")));
    EXPECT_EQ(read_file(at(std::string(c.name) + ".esi")), read_file(fixture("expected.esi")));
  }
  EXPECT_TRUE(temp_dirs(dir_).empty());
}

// A run killed with SIGKILL leaves its temporary directory (with the owner
// file naming its host, pid and output) and its outputs' temporaries: the
// next run of the same output removes them once that process is gone, and
// says so in its log; a directory of a live process, of another output or
// without an owner file is left alone.
TEST_F(VqtlModuleRun, a_killed_runs_temporaries_are_removed_by_the_next_run_of_its_output) {
  const std::string host = temporary_host_tag();
  const long dead = ended_process_id();
  auto scratch = [&](const std::string& name, long pid, const std::string& out) {
    ASSERT_EQ(mkdir(at(name).c_str(), 0700), 0);
    write_file(at(name + "/tmp_0_20_0_500"), "slice");
    if (pid != 0)
      write_file(at(name + "/owner"),
                 "host=" + host + "\npid=" + std::to_string(pid) + "\nowner=" + out + "\n");
  };
  scratch("varntmp_0badc0de", dead, "res");
  scratch("varntmp_11111111", static_cast<long>(getppid()), "res");
  scratch("varntmp_22222222", dead, "other");
  scratch("varntmp_33333333", 0, "");
  const std::string besd_temp = "res.besd.tmp" + std::to_string(dead) + ".2." + host;
  write_file(at(besd_temp), "half a file");
  RunResult r = run("drm", "res", {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string log = read_file(at("res.log"));
  EXPECT_TRUE(contains(log, "removed varntmp_0badc0de, a temporary directory left by process " +
                                std::to_string(dead) + " of this host, which no longer runs.\n"))
      << log;
  // The program's own start, which names its outputs by the same --out,
  // removed the output's temporary before the module ran.
  EXPECT_TRUE(contains(read_file(at("res_1_1.log")),
                       "Removed " + besd_temp + ", a temporary file left by process " +
                           std::to_string(dead) + " of this host, which no longer runs.\n"));
  EXPECT_FALSE(file_exists(at(besd_temp)));
  std::vector<std::string> left = temp_dirs(dir_);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"varntmp_11111111", "varntmp_22222222", "varntmp_33333333"}));
  expect_reference("res.besd", "reference_drm_cis.txt");
}

TEST_F(VqtlModuleRun, besd_bytes_do_not_depend_on_threads_slices_or_merge_passes) {
  RunResult one = run("svlm", "one", {"--trans", "--pthresh", "0.2"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(contains(one.out, "variant load len: 500\n"));
  const std::string whole = read_file(at("one.besd"));
  ASSERT_GT(whole.size(), 1000u);

  RunResult eight = run("svlm", "eight", {"--trans", "--pthresh", "0.2", "--thread-num", "8"});
  ASSERT_EQ(eight.status, 0) << eight.err;
  EXPECT_EQ(read_file(at("eight.besd")), whole);

  // More threads than the process may use cores: as many workers as cores.
  const RunResult pinned = run_program({"taskset", "-c", "0", varn_binary(), "--vqtl", "--vqtl-mtd", "svlm",
                                        "--geno", fixture("geno"), "--pheno-bod", fixture("expr"), "--out",
                                        "pinned", "--trans", "--pthresh", "0.2", "--thread-num", "8"},
                                       dir_);
  ASSERT_EQ(pinned.status, 0) << pinned.err;
  const std::string warning =
      "Warning: 8 threads were asked for, but this process may use only 1 core(s) (1 in its CPU affinity mask); "
      "1 thread(s) are used.\n";
  EXPECT_TRUE(contains(pinned.out, warning)) << pinned.out;
  EXPECT_TRUE(contains(read_file(at("pinned.log")), warning));
  EXPECT_EQ(read_file(at("pinned.besd")), whole);

  // An allowance of about 0.7 MB holds about 150 variants at a time.
  RunResult sliced = run("svlm", "sliced", {"--trans", "--pthresh", "0.2", "--mem", "0.00068"});
  ASSERT_EQ(sliced.status, 0) << sliced.err;
  EXPECT_LT(load_len(sliced.out), 500) << sliced.out;
  EXPECT_TRUE(contains(sliced.out, "variant slice 0 to ")) << sliced.out;
  EXPECT_TRUE(contains(sliced.out, " to 500 was loaded.")) << sliced.out;
  EXPECT_EQ(read_file(at("sliced.besd")), whole);
  EXPECT_EQ(read_file(at("sliced.esi")), read_file(at("one.esi")));

  // With 67 descriptors the merge reads three slice files at a time, so the
  // slices of 0.64 MB (more than ten) are merged in passes first.
  std::vector<std::string> args = {"prlimit", "--nofile=67:67", varn_binary(), "--vqtl",
                                   "--vqtl-mtd", "svlm", "--geno", fixture("geno"), "--pheno-bod",
                                   fixture("expr"), "--out", "passes", "--trans", "--pthresh",
                                   "0.2", "--mem", "0.00064"};
  RunResult passes = run_program(args, dir_);
  if (passes.status == 127) GTEST_SKIP() << "prlimit is not installed";
  ASSERT_EQ(passes.status, 0) << passes.err;
  const int slices = (500 + load_len(passes.out) - 1) / load_len(passes.out);
  EXPECT_GT(slices, 3) << passes.out;
  EXPECT_TRUE(contains(passes.out, std::to_string(slices) + " tmp files are merged in passes of 3 files.\n"))
      << passes.out;
  EXPECT_EQ(read_file(at("passes.besd")), whole);
  EXPECT_TRUE(temp_dirs(dir_).empty());
}

TEST_F(VqtlModuleRun, a_task_writes_its_share_of_the_probes_under_its_own_name) {
  ASSERT_EQ(run("drm", "all", {}).status, 0);
  RunResult r = run("drm", "part", {"--task-num", "3", "--task-id", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "start probe offset: 7;\nend probe: 14;\n")) << r.out;
  // The progress of a slice: its heading, then one count per probe on its line.
  EXPECT_TRUE(contains(r.out, "progress by probe of this variant slice:         0/7         \n"))
      << r.out;
  EXPECT_FALSE(file_exists(at("part.besd")));
  const Besd all = read_besd(at("all.besd")), part = read_besd(at("part_3_2.besd"));
  ASSERT_EQ(part.header[3], 7);
  EXPECT_EQ(part.header[2], 500);  // every task lists all variants
  for (int k = 0; k < 7; ++k) {
    ASSERT_EQ(part.probes[k].size(), all.probes[7 + k].size()) << k;
    for (std::size_t j = 0; j < part.probes[k].size(); ++j) {
      EXPECT_EQ(part.probes[k][j].row, all.probes[7 + k][j].row);
      EXPECT_EQ(part.probes[k][j].beta, all.probes[7 + k][j].beta);
    }
  }
  const auto epi = read_lines(at("part_3_2.epi"));
  ASSERT_EQ(epi.size(), 7u);
  EXPECT_EQ(epi[0].substr(0, 10), "1\tcg00007\t");
  EXPECT_EQ(read_file(at("part_3_2.esi")), read_file(fixture("expected.esi")));
  // part_3_2.log is the run log, so the module's log is part_3_2.vqtl.log.
  EXPECT_TRUE(contains(read_file(at("part_3_2.vqtl.log")), "start probe offset: 7;"));
  EXPECT_FALSE(contains(read_file(at("part_3_2.log")), "start probe offset"));
}

TEST_F(VqtlModuleRun, failures_end_with_status_one_and_leave_nothing_behind) {
  // A .bim whose line 420 has a chromosome the reader does not know: the run
  // fails in the middle of its slices, after the temporary directory exists.
  std::vector<std::string> bim = read_lines(fixture("geno.bim"));
  bim[419] = "chr23" + bim[419].substr(2);
  std::string text;
  for (const std::string& line : bim) text += line + "\n";
  write_file(at("bad.bim"), text);
  write_file(at("bad.fam"), read_file(fixture("geno.fam")));
  write_file(at("bad.bed"), read_file(fixture("geno.bed")));
  RunResult bad = run("drm", "bad", {"--mem", "0.0007"}, at("bad"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(contains(bad.err, "chrom not reganized.\n")) << bad.err;
  EXPECT_TRUE(contains(bad.err, "reading line 420 of the bim file failed.\n")) << bad.err;
  EXPECT_TRUE(contains(bad.out, "temporary directory varntmp_")) << bad.out;
  EXPECT_TRUE(temp_dirs(dir_).empty());
  for (const char* suffix : {".epi", ".esi", ".besd"}) EXPECT_FALSE(file_exists(at("bad") + suffix));

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      // The program refuses these before the module runs.
      {{"--task-id", "2"}, "Error: --task-id 2 is above --task-num 1"},
      {{"--geno"}, "--geno need a argument.\n"},
      {{"--maf", "0.1"}, "option --maf not recgnized.\n"},
      {{"--mem", "-1"}, "Error: --mem should be a number of gigabytes above 0, not -1.\n"},
      {{"--mem", "0.0000001"}, "the memory allowance of 107 bytes is too small"},
  };
  for (const Case& c : cases) {
    RunResult r = run("svlm", "e", c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(contains(r.out + r.err, c.message)) << r.out << r.err;
  }
  // A genotype prefix with no files: the reader's line, then the file it
  // could not open.
  RunResult missing = run("drm", "missing", {}, at("nothing"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.err, "open fam file failed.\nError: can not open the file " +
                                        at("nothing") + ".fam to read (No such file or directory).\n"))
      << missing.err;
  // A .bed of another size than its .fam and .bim call for.
  write_file(at("short.fam"), read_file(fixture("geno.fam")));
  write_file(at("short.bim"), read_file(fixture("geno.bim")));
  write_file(at("short.bed"), read_file(fixture("geno.bed")).substr(0, 3000));
  RunResult r = run("svlm", "short", {}, at("short"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "bed file size 3000 does not match fam and bim")) << r.err;
  EXPECT_TRUE(temp_dirs(dir_).empty());
}

TEST_F(VqtlModuleRun, help_and_runs_that_do_not_ask_for_the_module) {
  // Without --pheno-bod the module shows its help and fails.
  RunResult help = run_varn({"--vqtl", "--vqtl-mtd", "drm", "--geno", fixture("geno")}, dir_);
  EXPECT_EQ(help.status, 1);
  EXPECT_TRUE(contains(help.out, "\nHelp:\n--help         flag, print this message and exit.\n"));
  // --vqtl-mtd drm without --vqtl: nothing runs and the run ends normally.
  RunResult none = run_varn({"--vqtl-mtd", "drm", "--geno", fixture("geno"), "--pheno-bod",
                             fixture("expr"), "--out", "none"},
                            dir_);
  EXPECT_EQ(none.status, 0) << none.out;
  EXPECT_FALSE(file_exists(at("none.besd")));
  EXPECT_FALSE(contains(none.out, "VQTL Module"));
}

TEST_F(VqtlModuleRun, module_log_never_shares_the_run_log) {
  // Without --out both logs would be varn.log: the module's becomes
  // varn.vqtl.log; the run log keeps only the program's own lines.
  RunResult r = run("drm", "", {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(at("out.besd")));
  const std::string run_log = read_file(at("varn.log"));
  const std::string module_log = read_file(at("varn.vqtl.log"));
  EXPECT_TRUE(contains(run_log, "Analysis finished"));
  EXPECT_FALSE(contains(run_log, "fam len: 310;"));
  EXPECT_TRUE(contains(module_log, "--vqtl\n--vqtl-mtd drm\n--geno "));
  EXPECT_TRUE(contains(module_log, "fam len: 310;\noii len: 306;\nvariant num: 500;\n"));
  EXPECT_TRUE(contains(module_log, "besd file was writen.\n"));
  // --out res: the module log is res.log beside the run log res_1_1.log.
  ASSERT_EQ(run("svlm", "res", {}).status, 0);
  EXPECT_TRUE(contains(read_file(at("res.log")), "fam and oii ids was aligned, alinged length: 299\n"));
  EXPECT_FALSE(contains(read_file(at("res_1_1.log")), "alinged length"));
}

// The banner lines carry colour codes on a terminal only: a screen written
// to a file (the captured output) holds plain text.
TEST_F(VqtlModuleRun, colour_codes_only_on_a_terminal) {
  RunResult plain = run("drm", "plain", {});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(contains(plain.out, "\n>>>VQTL Module DRM method Begin\n")) << plain.out;
  EXPECT_TRUE(contains(plain.out, "\n<<<VQTL Module DRM method End\n")) << plain.out;
  EXPECT_FALSE(contains(plain.out, "\33[")) << plain.out;

  // script(1) gives the run a pseudo-terminal as its screen.
  std::string command = "'" + varn_binary() + "'";
  for (const char* word : {"--vqtl", "--vqtl-mtd", "svlm", "--geno"}) command += std::string(" ") + word;
  command += " '" + fixture("geno") + "' --pheno-bod '" + fixture("expr") + "' --out tty";
  RunResult tty = run_program({"script", "-qec", command, "/dev/null"}, dir_);
  if (tty.status == 127) GTEST_SKIP() << "script is not installed";
  ASSERT_EQ(tty.status, 0) << tty.out << tty.err;
  EXPECT_TRUE(contains(tty.out, "\33[0;32m>>>VQTL Module SVLM method\33[0m Begin")) << tty.out;
  EXPECT_TRUE(contains(tty.out, "\33[0;32m<<<VQTL Module SVLM method\33[0m End")) << tty.out;
}

}  // namespace
