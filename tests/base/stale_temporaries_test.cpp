// Temporaries left by a killed run: their names, and which of them a later
// run removes (only those of its own output names that a process of this
// host left and that no longer runs).
#include "base/stale_temporaries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/output_files.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string temp_of(const std::string& final_name, long pid, const std::string& host) {
  return final_name + ".tmp" + std::to_string(pid) + ".0" + (host.empty() ? "" : "." + host);
}

TEST(StaleTemporaries, NamesCarryTheProcessAndTheHost) {
  ASSERT_FALSE(temporary_host_tag().empty());
  const std::string made = new_temporary_path("d/r.zur");
  TemporaryName parts;
  ASSERT_TRUE(parse_temporary_name(made.substr(2), parts)) << made;
  EXPECT_EQ(parts.final_name, "r.zur");
  EXPECT_EQ(parts.pid, static_cast<long>(getpid()));
  EXPECT_EQ(parts.host, temporary_host_tag());

  struct Case {
    const char* name;
    bool parsed;
    const char* final_name;
    long pid;
    const char* host;
  };
  const Case cases[] = {
      {"r.zur.tmp123.4.node-7.example.org", true, "r.zur", 123, "node-7.example.org"},
      {"r.zur.tmp123.4", true, "r.zur", 123, ""},
      // The output's own name may hold ".tmp": the last one that fits counts.
      {"a.tmp5.zur.tmp123.4.h", true, "a.tmp5.zur", 123, "h"},
      {"r.zur.tmp123", false, "", 0, ""},     // the module's old form: no count
      {"r.zur.tmp12x.4.h", false, "", 0, ""},
      {"r.zur.tmp123..h", false, "", 0, ""},
      {"r.zur.tmp1.4.h", false, "", 0, ""},   // no process leaves pid 1
      {"r.zur.tmp123.4.h/x", false, "", 0, ""},
      {"r.zur", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    TemporaryName p;
    EXPECT_EQ(parse_temporary_name(c.name, p), c.parsed) << c.name;
    if (!c.parsed) continue;
    EXPECT_EQ(p.final_name, c.final_name) << c.name;
    EXPECT_EQ(p.pid, c.pid) << c.name;
    EXPECT_EQ(p.host, c.host) << c.name;
  }
  EXPECT_TRUE(process_is_running(static_cast<long>(getpid())));
  EXPECT_TRUE(process_is_running(static_cast<long>(getppid())));
  EXPECT_FALSE(process_is_running(ended_process_id()));
}

TEST(StaleTemporaries, ARunRemovesOnlyWhatADeadProcessOfItsHostLeftForItsNames) {
  const std::string dir = make_temp_dir("stale_temps");
  const std::string host = temporary_host_tag();
  const long dead = ended_process_id();
  const long live = static_cast<long>(getppid());
  const std::vector<std::string> removed_names = {
      temp_of("r.zur", dead, host), temp_of("r", dead, host), temp_of("r.orm.N.bin", dead, host),
      temp_of("rpermutation.txt", dead, host)};
  const std::vector<std::string> kept_names = {
      temp_of("r.zur", live, host),              // its process runs
      temp_of("r.rsq", getpid(), host),          // this process's own
      temp_of("r.zur", dead, "another-host"),    // the pid means nothing here
      temp_of("r.zur", dead, ""),                // no host to tell
      temp_of("other.zur", dead, host),          // another output name
      temp_of("r2.zur", dead, host),
      temp_of("r_3_2.zur", dead, host),          // a task of a split of r
      "r.zur",                                   // an output
      "r.zur.tmp" + std::to_string(dead),        // another form
  };
  for (const std::string& name : removed_names) write_file(dir + "/" + name, "half");
  for (const std::string& name : kept_names) write_file(dir + "/" + name, "kept");
  // A directory of a temporary's name is not a temporary.
  const std::string folder = temp_of("r.dir", dead, host);
  ASSERT_EQ(mkdir((dir + "/" + folder).c_str(), 0700), 0);

  std::vector<std::string> removed;
  for (const RemovedTemporary& t : remove_stale_temporaries(dir + "/r")) {
    EXPECT_EQ(t.pid, dead) << t.path;
    removed.push_back(t.path.substr(dir.size() + 1));
  }
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected = removed_names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  std::vector<std::string> left = directory_entries(dir);
  std::vector<std::string> kept = kept_names;
  kept.push_back(folder);
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
  // A split's task removes its own.
  ASSERT_EQ(remove_stale_temporaries(dir + "/r_3_2").size(), 1u);
  EXPECT_FALSE(file_exists(dir + "/" + temp_of("r_3_2.zur", dead, host)));
  remove_tree(dir);
}

TEST(StaleTemporaries, ScratchDirectoriesGoByTheirOwnerFile) {
  const std::string dir = make_temp_dir("stale_dirs");
  const long dead = ended_process_id();
  const std::string host = temporary_host_tag();
  auto scratch = [&](const std::string& name, const std::string& owner_text) {
    ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0700), 0);
    write_file(dir + "/" + name + "/tmp_0_10_0_5", "slice");
    if (!owner_text.empty()) write_file(dir + "/" + name + "/owner", owner_text);
  };
  auto owner = [&](long pid, const std::string& h, const std::string& out) {
    return "host=" + h + "\npid=" + std::to_string(pid) + "\nowner=" + out + "\n";
  };
  scratch("varntmp_dead0001", owner(dead, host, "res"));
  scratch("varntmp_live0002", owner(getppid(), host, "res"));
  scratch("varntmp_othr0003", owner(dead, host, "other"));
  scratch("varntmp_host0004", owner(dead, "another-host", "res"));
  scratch("varntmp_none0005", "");
  scratch("keep_dead0006", owner(dead, host, "res"));
  // The owner file a run writes for its own directory names it.
  ASSERT_EQ(mkdir((dir + "/varntmp_mine0007").c_str(), 0700), 0);
  ASSERT_TRUE(mark_scratch_directory(dir + "/varntmp_mine0007", "res"));
  EXPECT_EQ(read_file(dir + "/varntmp_mine0007/owner"), owner(getpid(), host, "res"));

  const std::vector<RemovedTemporary> removed = remove_stale_scratch_directories(dir, "varntmp_", "res");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].path, dir + "/varntmp_dead0001");
  EXPECT_EQ(removed[0].pid, dead);
  std::vector<std::string> left = directory_entries(dir);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"keep_dead0006", "varntmp_host0004", "varntmp_live0002",
                                            "varntmp_mine0007", "varntmp_none0005",
                                            "varntmp_othr0003"}));
  remove_tree(dir);
}

}  // namespace
