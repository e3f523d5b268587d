/*
 * Checks the helpers a run uses before its real work: matching option prefixes, ending the run on
 * an input that cannot be opened, sizing memory and creating nested directories. Tests that touch
 * files work under a directory from make_temp_dir and remove it at the end. The umask belongs to
 * the whole process, so the test that changes it also puts it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "base/log.h"
#include "base/startup.h"
#include "support/test_support.h"

using namespace testing_support;

// Each row goes through both overloads, C string and std::string. An empty prefix matches any
// text, even an empty one; a text shorter than the prefix does not match.
TEST(Startup, HasPrefix) {
  struct Case {
    const char* text;
    const char* prefix;
    bool expect;
  };
  const Case cases[] = {
      {"--maf", "--", true}, {"-", "--", false},  {"-maf", "--", false}, {"--", "--", true},
      {"", "--", false},     {"anything", "", true}, {"", "", true},      {"--out", "--out", true},
      {"--ou", "--out", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_prefix(c.text, c.prefix), c.expect) << c.text << " / " << c.prefix;
    EXPECT_EQ(has_prefix(std::string(c.text), std::string(c.prefix)), c.expect) << c.text;
  }
}

TEST(Startup, FileExistEndsTheRunOnlyOnAMissingOrUnreadableFile) {
  std::string dir = make_temp_dir("fileexist");
  std::string missing = dir + "/missing.txt";
  write_file(dir + "/ok.txt", "x\n");
  // A readable file: FileExist returns quietly and the run goes on.
  VARN_EXPECT_FATAL(
      {
        FileExist((dir + "/ok.txt").c_str());
        fatal("went on\n");
      },
      "^went on\n$");
  // The message has no line end: it is the last thing on the screen.
  VARN_EXPECT_FATAL(FileExist(missing.c_str()),
                    "^Error: can not open the file " + missing + " to read\\.$");
  if (geteuid() != 0) {  // root reads files whatever their permission bits
    std::string locked = dir + "/locked.txt";
    write_file(locked, "x\n");
    // Takes read permission from the owner too. remove_tree can still delete the file, since
    // deletion depends on the directory's permissions.
    chmod(locked.c_str(), 0);
    VARN_EXPECT_FATAL(FileExist(locked.c_str()), "can not open the file .*locked\\.txt to read\\.$");
  }
  remove_tree(dir);
}

TEST(Startup, MemoryBudgetFromPhysicalMemory) {
  struct Case {
    uint64_t mib, budget;
  };
  // 0 stands for an unknown size and gets 2048. Below 128 the budget is 64; from there it is three
  // quarters, rounded down: 130 * 3 / 4 = 97. The last row would overflow signed 32-bit
  // arithmetic.
  const Case cases[] = {{0, 2048}, {1, 64}, {100, 64}, {127, 64}, {128, 96},
                        {129, 96}, {130, 97}, {16384, 12288}, {1ull << 30, 3ull << 28}};
  for (const Case& c : cases) EXPECT_EQ(getAllocMB_Plink(c.mib), c.budget) << c.mib;
}

TEST(Startup, PhysicalMemoryMatchesTheKernelsTotal) {
  // /proc/meminfo's MemTotal (kB) counts the same pages as sysconf does.
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  while (in >> key) {
    if (key == "MemTotal:") {
      in >> kb;
      break;
    }
    // Drops the rest of the line, so that the next read starts at a key and not at a value or
    // unit.
    in.ignore(1 << 20, '\n');
  }
  if (kb == 0) GTEST_SKIP() << "no MemTotal in /proc/meminfo";
  // kB to MiB. getMemorySize counts bytes, so below it is shifted down to kB instead.
  EXPECT_EQ(getMemSize_Plink(), kb >> 10);
  EXPECT_EQ(static_cast<uint64_t>(getMemorySize()) >> 10, kb);
}

namespace {
// Returns type and permission bits together, so callers mask with 07777 to compare permissions. A
// path that cannot be examined gives 0, which fails the S_ISDIR check.
mode_t mode_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;
}
}  // namespace

TEST(Startup, MkdirPCreatesMissingLevelsWithTheMode) {
  std::string dir = make_temp_dir("mkdirp");
  // mkdir strips the umask's bits, so the mask is pinned. 022 leaves 0700 and 0750 whole, whereas
  // an inherited 077 would turn 0750 into 0700.
  mode_t old_mask = umask(022);
  EXPECT_EQ(mkdir_p((dir + "/a/b/c").c_str(), 0700), 0);
  for (const char* level : {"/a", "/a/b", "/a/b/c"}) {
    mode_t m = mode_of(dir + level);
    EXPECT_TRUE(S_ISDIR(m)) << level;
    EXPECT_EQ(m & 07777, 0700u) << level;
  }
  // A trailing "/" is the same path; an existing directory is left as it is.
  EXPECT_EQ(mkdir_p((dir + "/a/b/d/").c_str(), 0750), 0);
  EXPECT_EQ(mode_of(dir + "/a/b/d") & 07777, 0750u);
  // Differs from the 0700 requested next, so a call that reset the mode would show.
  chmod((dir + "/a").c_str(), 0755);
  EXPECT_EQ(mkdir_p((dir + "/a").c_str(), 0700), 0);
  EXPECT_EQ(mode_of(dir + "/a") & 07777, 0755u);
  umask(old_mask);
  remove_tree(dir);
}

TEST(Startup, MkdirPRefusals) {
  std::string dir = make_temp_dir("mkdirp");
  write_file(dir + "/file", "x");
  EXPECT_EQ(mkdir_p((dir + "/file/sub").c_str(), 0700), -1);  // parent is a regular file
  EXPECT_EQ(mkdir_p((dir + "/file").c_str(), 0700), -1);      // the path itself is a file
  EXPECT_FALSE(file_exists(dir + "/file/sub"));
  EXPECT_EQ(mkdir_p("", 0700), -1);

  // 1024 characters is one too many; 1023 is still taken.
  std::string base = dir + "/";
  // A '/' goes in wherever the length is a multiple of 200, which keeps each name below the usual
  // 255-byte limit. The last character lands at index 1022, so it is an 'x'.
  std::string long_path = base;
  while (long_path.size() < 1023) long_path += (long_path.size() % 200 == 0) ? '/' : 'x';
  ASSERT_EQ(long_path.size(), 1023u);
  ASSERT_NE(long_path.back(), '/');
  EXPECT_EQ(mkdir_p((long_path + "y").c_str(), 0700), -1);
  EXPECT_FALSE(file_exists(long_path));
  EXPECT_EQ(mkdir_p(long_path.c_str(), 0700), 0);
  EXPECT_TRUE(S_ISDIR(mode_of(long_path)));
  remove_tree(dir);
}
