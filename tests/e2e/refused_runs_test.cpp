// Runs that must end with an error (status 1 and a message naming the cause)
// instead of leaving a partial, empty or degenerate result: each case sets
// up a small fixture in a fresh directory, runs varn there and checks that
// no output appears under its final name (nor any temporary).
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

struct RefusedCase {
  const char* name;
  // Files written in the run's directory before it starts; a content of
  // "->TARGET" makes the name a symbolic link to TARGET instead.
  std::vector<std::pair<std::string, std::string>> files;
  // The arguments; "@x" stands for the fixture tests/data/x.
  std::vector<std::string> args;
  // A text the run's messages must hold.
  std::string message;
  // Outputs that must not exist after the run.
  std::vector<std::string> absent;
};

std::string expand(const std::string& arg) {
  return !arg.empty() && arg[0] == '@' ? test_data(arg.substr(1)) : arg;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  return names;
}

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedRun : public ::testing::TestWithParam<RefusedCase> {};

// Z: the ZUR fixture with its trait and covariate.
const std::vector<std::string> kZur = {"--befile", "@zur/zur", "--pheno", "@zur/zur.phen",
                                       "--qcovar", "@zur/zur.qcovar"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const RefusedCase kCases[] = {
    // A set whose last member cannot be written leaves none of its members.
    {"BodSetWithAnUnwritableMember",
     {{"r.opi", "->/dev/full"}},
     {"--befile", "@omics/annot", "--make-bod", "--out", "r"},
     "ERROR: in writing file r.opi .\n",
     {"r.oii", "r.bod"}},
    {"BinaryOrmSetWithAnUnwritableIdFile",
     {{"r.orm.id", "->/dev/full"}},
     {"--befile", "@orm/expr", "--make-orm-bin", "--out", "r"},
     "Error: Fail to write file r.orm.id.\n",
     {"r.orm.bin", "r.orm.N.bin"}},
    {"GzipOrmSetWithAnUnwritableIdFile",
     {{"r.orm.id", "->/dev/full"}},
     {"--befile", "@orm/expr", "--make-orm-gz", "--out", "r"},
     "Error: Fail to write file r.orm.id.\n",
     {"r.orm.gz"}},
    {"ZurTableThatCannotBeWrittenTakesItsRsqWithIt",
     {{"r.zur", "->/dev/full"}},
     join(kZur, {"--zur", "--out", "r"}),
     "ERROR: in writing file r.zur .\n",
     {"r.rsq"}},
    {"TextLayoutOnAFullDisk",
     {{"r.txt", "->/dev/full"}},
     {"--befile", "@omics/annot", "--make-tefile", "--out", "r.txt"},
     "ERROR: in writing text file r.txt .\n",
     {}},
};

}  // namespace

TEST_P(RefusedRun, EndsWithAnErrorAndNoOutput) {
  const RefusedCase& c = GetParam();
  const std::string dir = make_temp_dir("e2e_refused");
  for (const auto& [name, content] : c.files) {
    const std::string path = dir + "/" + name;
    if (content.rfind("->", 0) == 0)
      ASSERT_EQ(symlink(content.substr(2).c_str(), path.c_str()), 0);
    else
      write_file(path, content);
  }
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(expand(a));
  const RunResult r = run_varn(args, dir);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(text_contains(r.out, c.message)) << r.out;
  EXPECT_FALSE(text_contains(r.out, "have been saved")) << r.out;
  for (const std::string& name : c.absent) EXPECT_FALSE(file_exists(dir + "/" + name)) << name;
  for (const std::string& name : names_in(dir)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  remove_tree(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           return std::string(info.param.name);
                         });
