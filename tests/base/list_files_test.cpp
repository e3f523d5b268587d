/*
 * Checks reading and writing of plain name lists and the steps that apply them to a table.
 * read_msglist and read_indi_list turn a file into names or pair keys, update_map_kp and
 * update_map_rm then narrow an index from name to row, and match and match_only look up positions
 * in another list. The output vectors are filled beforehand in many tests, because these functions
 * must replace old contents, not append to them. Unreadable files and failed writes end the run.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/list_files.h"
#include "support/test_support.h"

using namespace testing_support;
using Words = std::vector<std::string>;
using Index = std::map<std::string, int>;

class ListFiles : public testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("lists"); }
  void TearDown() override { remove_tree(dir_); }
  // Writes a file into this test's own directory and returns its full path, which the expected log
  // lines need.
  std::string file(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    write_file(path, text);
    return path;
  }
  std::string dir_;
};

using ListFilesDeathTest = ListFiles;

TEST_F(ListFiles, ReadMsglistTakesTheFirstWordOfEachNonBlankLine) {
  std::string path = file("probes.txt",
                          "cg01 0.5 extra\n"
                          "\n"
                          "   \t\n"
                          "\t cg02\tx\r\n"
                          "cg03\r\n"
                          "\n\n"
                          "cg04");  // last line without a line feed
  // An old entry that must be gone after the read.
  Words out{"stale"};
  testing::internal::CaptureStdout();
  read_msglist(path, out, "probes");
  std::string screen = testing::internal::GetCapturedStdout();
  // Spaces, tabs and carriage returns all separate words, so "\t cg02\tx\r\n" gives cg02, and
  // "cg03\r\n" gives cg03 without a trailing carriage return.
  EXPECT_EQ(out, (Words{"cg01", "cg02", "cg03", "cg04"}));
  EXPECT_EQ(screen, "Reading a list of probes from " + path + " .\n");
}

TEST_F(ListFiles, ReadMsglistOfAnEmptyFileStillLogs) {
  std::string path = file("empty.txt", "");
  Words out{"stale"};
  testing::internal::CaptureStdout();
  read_msglist(path, out, "SNPs");
  std::string screen = testing::internal::GetCapturedStdout();
  // An empty file is a valid list of no names, not an error, and it still clears the old contents.
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(screen, "Reading a list of SNPs from " + path + " .\n");
}

TEST_F(ListFiles, ReadIndiListPairsTheFirstTwoWordsOfEachLine) {
  std::string path = file("keep.txt",
                          "F1 I1 extra words\n"
                          "\n"
                          "F2\tI2\r\n"
                          "  F3   I3");
  Words out{"stale"};
  testing::internal::CaptureStdout();
  read_indi_list(path, out);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing logged on success
  // The two words are joined with a colon into a single key; further words on the line are
  // ignored.
  EXPECT_EQ(out, (Words{"F1:I1", "F2:I2", "F3:I3"}));
}

TEST_F(ListFiles, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
  Words out;
  // The literal is split after the mark because a hex escape takes as many hex digits as follow:
  // written together, \xBF would swallow the F and the 1 of "F1".
  read_indi_list(file("bom.txt", "\xEF\xBB\xBF" "F1 I1\nF2 I2\n"), out);
  EXPECT_EQ(out, (Words{"F1:I1", "F2:I2"}));
  testing::internal::CaptureStdout();
  read_msglist(file("bom2.txt", "\xEF\xBB\xBF" "p1\np2\n"), out, "probes");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, (Words{"p1", "p2"}));
}

TEST_F(ListFilesDeathTest, ReadIndiListRejectsALineWithOneWordInsteadOfPairingAcrossLines) {
  // Words used to be paired across lines, giving F1:I1 here and shifting all
  // later keys; a one-word line is now an error naming the file and the line.
  std::string one_per_line = file("split.txt", "F1\nI1\n");
  Words out;
  VARN_EXPECT_FATAL(read_indi_list(one_per_line, out),
                    "ERROR: line 1 of the file .*split\\.txt holds only one word");
  std::string third = file("third.txt", "F1 I1\n\nF2\nF3 I3\n");
  VARN_EXPECT_FATAL(read_indi_list(third, out), "ERROR: line 3 of the file .*third\\.txt");
}

TEST_F(ListFilesDeathTest, UnreadableListsEndTheRun) {
  Words out;
  VARN_EXPECT_FATAL(read_msglist(dir_ + "/missing.txt", out, "probes"),
                    "Error: can not open the file .*missing\\.txt to read\\.");
  VARN_EXPECT_FATAL(read_indi_list(dir_ + "/missing.txt", out),
                    "ERROR: can not open the file .*missing\\.txt to read\\.");
  // A directory opens but cannot be read: not an empty list.
  VARN_EXPECT_FATAL(read_msglist(dir_, out, "probes"), "Error: can not open the file .* to read\\.");
  // Failing to notice the read error would look like an empty list, and an empty keep list removes
  // every row.
  VARN_EXPECT_FATAL(read_indi_list(dir_, out), "ERROR: can not open the file .* to read\\.");
}

TEST_F(ListFiles, WriteMsglistWritesOneNamePerLineAndReadsBack) {
  std::string path = dir_ + "/out.list";
  // The file exists with longer text first, so leftovers would show if the writer did not truncate
  // it.
  file("out.list", "old content that must go\n");
  write_msglist(path.c_str(), {"rs1", "rs2", "rs3"});
  EXPECT_EQ(read_file(path), "rs1\nrs2\nrs3\n");
  write_msglist(path.c_str(), {});
  EXPECT_EQ(read_file(path), "");
}

// Both ways to fail are covered: the open, and the write itself. A few short names may sit in a
// buffer until it is flushed, so an error can surface as late as the close.
TEST_F(ListFilesDeathTest, WriteMsglistFailuresEndTheRun) {
  std::string bad = dir_ + "/no/such/dir/out.list";
  VARN_EXPECT_FATAL(write_msglist(bad.c_str(), {"a"}), "Error: Failed to open .*out\\.list\\.");
  // /dev/full accepts the open but every write fails.
  VARN_EXPECT_FATAL(write_msglist("/dev/full", Words(10, "name")),
                    "ERROR: in writing file /dev/full \\.");
}

TEST(KeepRemoveMaps, KeepReturnsRemainingRowsAscending) {
  Index index{{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}, {"e", 4}};
  std::vector<int> rows{99};
  // Listed in reverse table order, one name twice, one name absent.
  update_map_kp({"e", "c", "zz", "b", "c"}, index, rows);
  // The index keeps the listed names with their old row numbers; nothing is renumbered. The rows
  // come back ascending and without repeats, whatever the order of the list: e, c, b, c gives 1,
  // 2, 4.
  EXPECT_EQ(index, (Index{{"b", 1}, {"c", 2}, {"e", 4}}));
  EXPECT_EQ(rows, (std::vector<int>{1, 2, 4}));

  // Rows ascend even where name order and row order differ.
  Index shuffled{{"x", 7}, {"y", 2}, {"z", 5}};
  update_map_kp({"z", "x", "y"}, shuffled, rows);
  // The index iterates by name as x, y, z, which would give 7, 2, 5, so the rows need a sort of
  // their own.
  EXPECT_EQ(rows, (std::vector<int>{2, 5, 7}));
}

TEST(KeepRemoveMaps, KeepWithNoMatchOrAnEmptyListEmptiesTheIndex) {
  Index index{{"a", 0}, {"b", 1}};
  std::vector<int> rows{1};
  update_map_kp({"q", "r"}, index, rows);
  EXPECT_TRUE(index.empty());
  EXPECT_TRUE(rows.empty());
  Index other{{"a", 0}};
  // An empty keep list means keep nothing, not keep everything.
  update_map_kp({}, other, rows);
  EXPECT_TRUE(other.empty());
}

TEST(KeepRemoveMaps, RemoveIgnoresAbsentAndRepeatedNames) {
  Index index{{"a", 3}, {"b", 0}, {"c", 1}, {"d", 2}};
  std::vector<int> rows;
  update_map_rm({"b", "b", "nope"}, index, rows);
  EXPECT_EQ(index, (Index{{"a", 3}, {"c", 1}, {"d", 2}}));
  // The rows are those that remain, not those removed, and a keeps row 3 although b at row 0 is
  // gone.
  EXPECT_EQ(rows, (std::vector<int>{1, 2, 3}));
  // Removing b again finds nothing, but the rows are still filled with what remains.
  update_map_rm({"b"}, index, rows);
  EXPECT_EQ(rows, (std::vector<int>{1, 2, 3}));
  update_map_rm({}, index, rows);
  EXPECT_EQ(index.size(), 3u);
}

TEST(MatchNames, MissingAsMinusNineOrSkipped) {
  std::vector<int> pos{42};
  match({"x", "b", "y"}, {"a", "b"}, pos);
  // match gives one entry per name asked for, with -9 where it is absent, so results line up with
  // the first list.
  EXPECT_EQ(pos, (std::vector<int>{-9, 1, -9}));
  match_only({"x", "b", "y"}, {"a", "b"}, pos);
  // match_only drops absent names, so its entries no longer line up with the first list.
  EXPECT_EQ(pos, (std::vector<int>{1}));
  // A name twice in the reference matches its first position.
  match({"d", "a"}, {"a", "d", "c", "d"}, pos);
  EXPECT_EQ(pos, (std::vector<int>{1, 0}));
  match_only({"d", "q", "a", "d"}, {"a", "d", "c", "d"}, pos);
  // A name asked for twice is answered twice: d gives 1 both times, q is dropped and a gives 0.
  EXPECT_EQ(pos, (std::vector<int>{1, 0, 1}));
  match({}, {"a"}, pos);
  EXPECT_TRUE(pos.empty());
}
