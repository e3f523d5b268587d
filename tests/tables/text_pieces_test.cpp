#include <gtest/gtest.h>
#include <omp.h>

#include <string>

#include "support/test_support.h"
#include "tables/text_pieces.h"

using namespace EFILE;
using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::remove_tree;

namespace {

// Line i of the test tables: its number and a text whose length varies
// with it, so a piece out of place or cut short changes the file.
void put_line(int64_t i, std::string& text) {
  text += std::to_string(i);
  text += '\t';
  text.append(static_cast<std::size_t>(i % 7), 'x');
  text += '\n';
}

std::string lines_one_by_one(int64_t count) {
  std::string text;
  for (int64_t i = 0; i < count; ++i) put_line(i, text);
  return text;
}

}  // namespace

// Counts below a piece, at a piece's edge, over several pieces and over
// more than one batch of pieces: the file is the lines in order, and the
// table counts every line, on a team of several threads.
TEST(TextPieces, LinesInOrderAcrossPiecesAndBatches) {
  const std::string dir = make_temp_dir("text_pieces");
  const int before = omp_get_max_threads();
  omp_set_num_threads(4);
  const int64_t batch = kLinesPerPiece * kPiecesPerBatch;
  for (const int64_t count : {int64_t(0), int64_t(1), kLinesPerPiece, kLinesPerPiece + 1,
                              5 * kLinesPerPiece + 17, batch + kLinesPerPiece + 3}) {
    SCOPED_TRACE(count);
    const std::string path = dir + "/t" + std::to_string(count) + ".txt";
    {
      TableWriter table(path, "header\n");
      write_lines_in_pieces(table, count, put_line);
      EXPECT_EQ(table.rows(), count);
      table.commit();
    }
    EXPECT_EQ(read_file(path), "header\n" + lines_one_by_one(count));
  }
  omp_set_num_threads(before);
  remove_tree(dir);
}
