#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "support/test_support.h"
#include "tables/text_lines.h"

using namespace EFILE;
using testing_support::make_temp_dir;
using testing_support::remove_tree;
using testing_support::write_file;

// The count is read in chunks: files that span several of them, with and
// without a line feed after the last line, count the lines next() reads,
// and reading resumes where the count began.
TEST(LineReader, CountOfRemainingLinesAcrossChunks) {
  const std::string dir = make_temp_dir("text_lines");
  for (const bool last_line_feed : {true, false}) {
    SCOPED_TRACE(last_line_feed);
    std::string text = "head\n";
    for (int k = 0; k < 30000; ++k) text += "line " + std::to_string(k) + "\n";
    if (!last_line_feed) text += "tail";
    const std::string path = dir + "/t.txt";
    write_file(path, text);
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    LineReader lines(f, Tbuf, MAX_LINE_BUF, path.c_str());
    ASSERT_TRUE(lines.next());
    const uint64_t counted = lines.count_remaining();
    uint64_t read = 0;
    ASSERT_TRUE(lines.next());
    EXPECT_STREQ(lines.line(), "line 0");
    ++read;
    while (lines.next()) ++read;
    std::fclose(f);
    EXPECT_EQ(counted, last_line_feed ? 30000u : 30001u);
    EXPECT_EQ(read, counted);
  }
  remove_tree(dir);
}
