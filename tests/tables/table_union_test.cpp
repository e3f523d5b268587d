// The union of several files' tables by key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "tables/table_union.h"

namespace {

struct Entry {
  // The key's row in each file, indexed by file; -9 where the file does not have it.
  std::vector<int32_t> file_rows;
  std::string key;
  int32_t bp = 0;
  std::string first_file;  // which file made the record
};

// Enters each file's rows in order, as the callers do; entry "k@bp".
void add_file(EFILE::TableUnion<Entry>& u, std::size_t file, std::size_t files,
              const std::vector<std::pair<std::string, int32_t>>& rows) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int32_t row = static_cast<int32_t>(r);
    // The lambda describes a record for a new key only; for a key seen before, the existing record
    // keeps its fields and just gains this file's row.
    EFILE::add_probe(u, file, row, rows[r].first, rows[r].second, [&] {
      Entry e;
      e.file_rows.assign(files, -9);
      e.file_rows[file] = row;
      e.key = rows[r].first;
      e.bp = rows[r].second;
      e.first_file = "f" + std::to_string(file);
      return e;
    });
  }
}

TEST(TableUnion, RecordsComeInOrderOfFirstAppearanceWithEveryFilesRow) {
  std::vector<Entry> records;
  EFILE::TableUnion<Entry> u(&records);
  add_file(u, 0, 3, {{"b", 20}, {"a", 10}});
  add_file(u, 1, 3, {{"c", 30}, {"a", 10}});
  add_file(u, 2, 3, {{"a", 10}, {"b", 20}, {"d", 40}});
  ASSERT_EQ(records.size(), 4u);
  const std::vector<std::string> keys{records[0].key, records[1].key, records[2].key,
                                      records[3].key};
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c", "d"}));
  // "b" is row 0 of file 0, absent from file 1 and row 1 of file 2.
  EXPECT_EQ(records[0].file_rows, (std::vector<int32_t>{0, -9, 1}));
  EXPECT_EQ(records[1].file_rows, (std::vector<int32_t>{1, 1, 0}));
  EXPECT_EQ(records[2].file_rows, (std::vector<int32_t>{-9, 0, -9}));
  EXPECT_EQ(records[3].file_rows, (std::vector<int32_t>{-9, -9, 2}));
  // The fields stay those of the first file holding the key.
  EXPECT_EQ(records[1].first_file, "f0");
  EXPECT_EQ(records[2].first_file, "f1");
}

TEST(TableUnion, AddReturnsTheRecordOfAKeySeenBefore) {
  std::vector<Entry> records;
  EFILE::TableUnion<Entry> u(&records);
  auto make = [] { return Entry{{0, -9}, "x", 5, "f0"}; };
  // A null return means the key was new and its record was made from the callback.
  EXPECT_EQ(u.add(0, 0, "x", make), nullptr);
  const Entry* seen = u.add(1, 7, "x", make);
  ASSERT_NE(seen, nullptr);
  // The result points into the vector itself, so it must not be used after a later add makes the
  // vector grow. The second add turned {0, -9} into {0, 7}.
  EXPECT_EQ(seen, &records[0]);
  EXPECT_EQ(seen->file_rows, (std::vector<int32_t>{0, 7}));
  EXPECT_EQ(records.size(), 1u);
}

TEST(TableUnionDeathTest, AProbeAtTwoPositionsEndsTheRun) {
  std::vector<Entry> records;
  EFILE::TableUnion<Entry> u(&records);
  add_file(u, 0, 2, {{"cg1", 100}});
  // The first file is entered outside the macro, so only the second add_file, with position 101
  // against 100, can be what ends the child. The regex escapes the dot and keeps the message's
  // double space.
  VARN_EXPECT_FATAL(add_file(u, 1, 2, {{"cg1", 101}}),
                    "ERROR: inconsistent position for the probe cg1  in different \\.epi files");
}

}  // namespace
