// Text tables formatted on the OpenMP team: a run of lines to a piece of
// text, the pieces written in line order, so that the file is the same at
// any thread count. The pieces are formatted a batch at a time: the text
// held is that of one batch, not of the whole table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/output_files.h"

namespace EFILE {

constexpr int64_t kLinesPerPiece = 1024;
constexpr int64_t kPiecesPerBatch = 64;

// Formats lines 0 .. count-1 and hands each piece, in line order, to
// `sink(text, lines)`. `put(i, text)` appends line i (its line end
// included) to `text`; it runs on the team, so it reads shared data only and
// does not end the run. Before a batch is handed on, `file` is asked for
// the blocks of everything written so far and of the batch: blocks left to
// be allocated would be allocated while the rename of the file over an
// older one waits.
template <typename Put, typename Sink>
void format_lines_in_pieces(OutputFile& file, int64_t count, const Put& put, const Sink& sink) {
  constexpr int64_t kBatchLines = kLinesPerPiece * kPiecesPerBatch;
  std::vector<std::string> pieces;
  for (int64_t first = 0; first < count; first += kBatchLines) {
    const int64_t end = std::min(count, first + kBatchLines);
    const int64_t n = (end - first + kLinesPerPiece - 1) / kLinesPerPiece;
    pieces.assign(static_cast<std::size_t>(n), std::string());
#pragma omp parallel for schedule(static) if (n > 1)
    for (int64_t c = 0; c < n; ++c) {
      std::string& text = pieces[static_cast<std::size_t>(c)];
      const int64_t a = first + c * kLinesPerPiece, b = std::min(end, a + kLinesPerPiece);
      for (int64_t i = a; i < b; ++i) put(i, text);
    }
    const long at = file.stream() ? std::ftell(file.stream()) : -1;
    if (at >= 0) {
      uint64_t bytes = static_cast<uint64_t>(at);
      for (const std::string& text : pieces) bytes += text.size();
      file.reserve(bytes);
    }
    for (int64_t c = 0; c < n; ++c)
      sink(pieces[static_cast<std::size_t>(c)],
           static_cast<long>(std::min(kLinesPerPiece, end - first - c * kLinesPerPiece)));
  }
}

// The same written to `file`.
template <typename Put>
void write_lines_in_pieces(OutputFile& file, int64_t count, const Put& put) {
  format_lines_in_pieces(file, count, put, [&](const std::string& text, long) { file.write(text); });
}

// The same written to `table`, whose row count grows by the lines.
template <typename Put>
void write_lines_in_pieces(TableWriter& table, int64_t count, const Put& put) {
  format_lines_in_pieces(table.file(), count, put,
                         [&](const std::string& text, long lines) { table.write_lines(text, lines); });
}

}  // namespace EFILE
