#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bod_header.h"
#include "base/memory_budget.h"
#include "omics/data/bod_files.h"
#include "omics/data/einfo.h"
#include "omics_test_util.h"

using namespace EFILE;
using omics_test::InTempDir;
using omics_test::OmicsTest;
using testing_support::read_file;
using testing_support::read_lines;
using testing_support::test_data;
using testing_support::write_file;

namespace {

class BodFiles : public OmicsTest {};
using BodFilesDeathTest = BodFiles;

// Reads the three files of a BOD set after applying `select` to the tables.
void read_set(const std::string& prefix, eInfo* info, void (*select)(eInfo*) = nullptr) {
  init_einfo(info);
  read_eii((prefix + ".oii").c_str(), info);
  read_epi((prefix + ".opi").c_str(), info);
  if (select) select(info);
  read_beed((prefix + ".bod").c_str(), info);
}

std::vector<int32_t> iota(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  for (int32_t i = from; i < to; ++i) v.push_back(i);
  return v;
}

// Cells of the grid fixture: probe p, individual i hold p * 1000 + i.
std::vector<double> grid_cells(const std::vector<int32_t>& probes, const std::vector<int32_t>& indis) {
  std::vector<double> out;
  for (int32_t p : probes)
    for (int32_t i : indis) out.push_back(p * 1000.0 + i);
  return out;
}

// Grants of the Buffered strategy of a fixed size, for driving the chunked
// path and the one-row fallback with small buffers.
template <std::size_t Bytes>
std::size_t fixed_grant(char** buffer, std::size_t size) {
  const std::size_t granted = size < Bytes ? size : Bytes;
  *buffer = static_cast<char*>(std::calloc(granted > 0 ? granted : 1, 1));
  return granted;
}

}  // namespace

TEST_F(BodFiles, IndividualAndProbeTablesRoundTripWithTheirCodes) {
  InTempDir dir("bod_tables");
  write_file("in.oii", "F1 I1 0 0 1 extra\nF2\tI2\tP\tM\tna\nF3 I3 0 0 NA\n");
  write_file("in.opi",
             "x\tc1\tNA\tG1\tNA\n"
             "12 c2 500 NA na\n"
             "0 c3 7 G3 +\n"
             "25 c4 8 G4 -\n"
             "NA c5 9 na +\n");
  eInfo info;
  init_einfo(&info);
  testing::internal::CaptureStdout();
  read_eii("in.oii", &info);
  read_epi("in.opi", &info);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, ("WARNING: Line 0 has more than 5 items.\n"));
  EXPECT_CONTAINS(out, ("3 individuals to be included from  in.oii .\n"));
  EXPECT_CONTAINS(out, ("WARNING: unrecongized chromosome found. This chromosome is set to 0:\n"
                             "0 c3 7 G3 +\n"));
  EXPECT_CONTAINS(out, ("WARNING: abmormal chromosome found:\n25 c4 8 G4 -\n"));
  EXPECT_CONTAINS(out, ("WARNING: chromosome information of at least one probe is missing.\n"));
  EXPECT_CONTAINS(out, ("WARNING: at least one gene id is missing.\n"));
  EXPECT_CONTAINS(out, ("WARNING: At least one gene strand is missing.\n"));
  EXPECT_CONTAINS(out, ("5 probes to be included from  in.opi .\n"));

  EXPECT_EQ(info.indi_sex, (std::vector<int32_t>{1, -9, -9}));
  EXPECT_EQ(info.indi_pheno, (std::vector<double>{-9, -9, -9}));
  EXPECT_EQ(info.pheno_count, 1);
  EXPECT_EQ(info.probe_chr, (std::vector<int32_t>{23, 12, 0, 25, -9}));
  EXPECT_EQ(info.probe_strand, (std::vector<char>{'*', 'n', '+', '-', '+'}));
  EXPECT_EQ(info.probe_end, (std::vector<int32_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(info.probe_index.at("c4"), 3);

  write_eii("out", &info);
  write_epi("out", &info, false);
  write_epi("out", &info, true);
  EXPECT_EQ(read_file("out.oii"), "F1\tI1\t0\t0\t1\nF2\tI2\tP\tM\tNA\nF3\tI3\t0\t0\tNA\n");
  const std::string opi =
      "X\tc1\tNA\tG1\tNA\n12\tc2\t500\tNA\tn\n0\tc3\t7\tG3\t+\n25\tc4\t8\tG4\t-\nNA\tc5\t9\tna\t+\n";
  EXPECT_EQ(read_file("out.opi"), opi);
  EXPECT_EQ(read_file("out.ovi"), opi);
}

// The index of probe IDs holds every row under its ID, whatever the IDs
// share: 3,000 IDs, many with the same first eight bytes, some shorter.
TEST_F(BodFiles, ProbeIndexHoldsEveryRow) {
  InTempDir dir("bod_probe_index");
  std::vector<std::string> ids;
  std::string opi;
  for (int k = 0; k < 3000; ++k) {
    const int v = (k * 7919) % 3000;  // rows out of ID order
    ids.push_back(v % 3 == 0 ? "ILMN_" + std::to_string(1000000 + v) : v % 3 == 1 ? "cg" + std::to_string(v) : std::to_string(v));
    opi += "1 " + ids.back() + " " + std::to_string(k) + " G +\n";
  }
  write_file("many.opi", opi);
  eInfo info;
  testing::internal::CaptureStdout();
  read_epi("many.opi", &info);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(info.probe_index.size(), ids.size());
  for (int k = 0; k < 3000; ++k) EXPECT_EQ(info.probe_index.at(ids[k]), k) << ids[k];
  EXPECT_EQ(info.probe_id, ids);
}

// A repeated ID is found on the line that repeats it: after the errors of
// the lines before it, before those of the lines after.
TEST_F(BodFilesDeathTest, RepeatedProbeIdIsFoundOnItsLine) {
  InTempDir dir("bod_repeated_probe");
  write_file("later.opi", "1 a 1 G +\n1 b 2 G +\n1 c 3 G +\n1 b 4 G +\n1 a 5 G +\n1 d x G +\n");
  write_file("earlier.opi", "1 a 1 G +\n1 b y G +\n1 a 3 G +\n");
  eInfo info;
  VARN_EXPECT_FATAL(read_epi("later.opi", &info), "ERROR: Duplicate probe : b\\.");
  VARN_EXPECT_FATAL(read_epi("earlier.opi", &info), "ERROR: \"y\" in column 3 of line 2 of earlier\\.opi");
}

TEST_F(BodFilesDeathTest, TableErrors) {
  InTempDir dir("bod_table_errors");
  write_file("short.oii", "F1 I1 0 0 1\nF2 I2 0 0\n");
  write_file("blank.oii", "F1 I1 0 0 1\n\n");
  write_file("dup.oii", "F1 I1 0 0 1\nF1 I1 0 0 2\n");
  write_file("dup.opi", "1 a 1 G +\n1 a 2 G +\n");
  write_file("na.opi", "1 a 1 G +\n1 NA 2 G +\n");
  eInfo info;
  VARN_EXPECT_FATAL(read_eii("short.oii", &info), "ERROR: Line 1 has less than 5 items\\.");
  VARN_EXPECT_FATAL(read_eii("blank.oii", &info), "ERROR: Line 1 has less than 5 items\\.");
  VARN_EXPECT_FATAL(read_eii("dup.oii", &info), "ERROR: Duplicate individual with FID: F1 and IID I1\\.");
  VARN_EXPECT_FATAL(read_epi("dup.opi", &info), "ERROR: Duplicate probe : a\\.");
  VARN_EXPECT_FATAL(read_epi("na.opi", &info), "ERROR: NA probe ID found:\n1 NA 2 G \\+");
  VARN_EXPECT_FATAL(read_eii("missing.oii", &info), "Error: Failed to open missing\\.oii\\.");
}

// Fault mended: chromosome, position and sex codes were read with atoi, so
// "abc" became 0, "1.5e6" 1 and "99999999999" 1215752191 without a word;
// a directory and a byte-order mark were taken as data.
TEST_F(BodFilesDeathTest, RejectsTokensThatAreNotWholeIntegersAndUnreadableTables) {
  InTempDir dir("bod_strict");
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"chr.opi", "1 a 1 G +\nabc b 2 G +\n",
       "ERROR: \"abc\" in column 1 of line 2 of chr\\.opi is not an integer"},
      {"bp.opi", "1 a 1.5e6 G +\n", "ERROR: \"1\\.5e6\" in column 3 of line 1 of bp\\.opi"},
      {"big.opi", "1 a 99999999999 G +\n", "ERROR: \"99999999999\" in column 3 of line 1 of big\\.opi"},
      {"sex.oii", "F1 I1 0 0 M\n", "ERROR: \"M\" in column 5 of line 1 of sex\\.oii"},
      {"empty.oii", "\n", "ERROR: Line 0 has less than 5 items\\."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.name, c.text);
    eInfo info;
    const std::string name = c.name;
    if (name.find(".opi") != std::string::npos)
      VARN_EXPECT_FATAL(read_epi(c.name, &info), c.message);
    else
      VARN_EXPECT_FATAL(read_eii(c.name, &info), c.message);
  }
  ASSERT_EQ(::mkdir("folder.opi", 0700), 0);
  eInfo info;
  VARN_EXPECT_FATAL(read_epi("folder.opi", &info), "ERROR: File folder\\.opi read failed!");

  write_file("bom.oii", "\xEF\xBB\xBF" "F1 I1 0 0 1\nF2 I2 0 0 2\n");
  testing::internal::CaptureStdout();
  read_eii("bom.oii", &info);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(info.indi_fid, (std::vector<std::string>{"F1", "F2"}));
}

TEST_F(BodFiles, StrategyDependsOnTheShareOfProbesAndTheOrder) {
  using bod::ReadStrategy;
  const auto all7 = iota(0, 7);
  EXPECT_EQ(bod::choose_read_strategy(7, 100, iota(0, 100), all7), ReadStrategy::Whole);
  EXPECT_EQ(bod::choose_read_strategy(7, 100, iota(0, 49), all7), ReadStrategy::PerProbe);
  EXPECT_EQ(bod::choose_read_strategy(7, 100, iota(0, 50), all7), ReadStrategy::Buffered);
  EXPECT_EQ(bod::choose_read_strategy(7, 100, iota(0, 100), {0, 1, 2, 3, 4, 6, 5}), ReadStrategy::Buffered);
  std::vector<int32_t> reversed = iota(0, 100);
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(bod::choose_read_strategy(7, 100, reversed, all7), ReadStrategy::Buffered);
  EXPECT_EQ(bod::choose_read_strategy(7, 100, iota(0, 90), all7), ReadStrategy::Buffered);
}

TEST_F(BodFiles, EveryReadPathGivesTheSameCells) {
  // The grid fixture was written by tests/tools/make_omics_fixtures.py.
  const std::string bod = test_data("omics/grid.bod");
  const std::vector<int32_t> indis{0, 2, 5, 6};
  struct Case {
    const char* name;
    std::vector<int32_t> probes;
    std::vector<int32_t> indis;
    bod::IoBufferGrant grant;
  } cases[] = {
      {"whole", iota(0, 100), iota(0, 7), bod::reserve_io_buffer},
      {"per probe, 49 of 100", iota(20, 69), indis, bod::reserve_io_buffer},
      {"one piece, 50 of 100", iota(50, 100), indis, bod::reserve_io_buffer},
      {"complete but not ascending", {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                      18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                      34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49,
                                      50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65,
                                      66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81,
                                      82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97,
                                      98, 99},
       {6, 5, 4, 3, 2, 1, 0}, bod::reserve_io_buffer},
      // Chunks of 3 rows (168 bytes): probe 2 is the last row of the first
      // chunk, probe 99 the only row of the last.
      {"chunks of three rows", {2, 3, 5, 8, 11, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62,
                                63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
                                80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 99},
       indis, fixed_grant<168>},
      {"chunks of one row", iota(0, 60), {3}, fixed_grant<56>},
      // A grant smaller than one row of 7 doubles falls back to reading
      // each included probe on its own.
      {"grant below one row", iota(10, 70), indis, fixed_grant<40>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* f = std::fopen(bod.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<double> out(c.probes.size() * c.indis.size(), -1);
    ASSERT_TRUE(bod::read_cells(f, 7, 100, c.probes, c.indis, out.data(), c.grant));
    std::fclose(f);
    EXPECT_EQ(out, grid_cells(c.probes, c.indis));
  }
}

TEST_F(BodFiles, ReaderCompactsToTheSelectionAndTakesTheTypesFromTheHeader) {
  eInfo info;
  read_set(test_data("omics/grid"), &info, [](eInfo* e) {
    e->probe_keep = {3, 40, 41, 97};
    e->probe_index = {{"g003", 3}, {"g040", 40}, {"g041", 41}, {"g097", 97}};
    e->indi_keep = {1, 4};
    e->indi_index = {{"G1:J1", 1}, {"G4:J4", 4}};
  });
  EXPECT_EQ(info.file_type, 0);
  EXPECT_EQ(info.value_type, 2);
  EXPECT_EQ(info.probe_count, 4u);
  EXPECT_EQ(info.indi_count, 2u);
  EXPECT_EQ(info.probe_id, (std::vector<std::string>{"g003", "g040", "g041", "g097"}));
  EXPECT_EQ(info.indi_iid, (std::vector<std::string>{"J1", "J4"}));
  EXPECT_EQ(info.values, grid_cells({3, 40, 41, 97}, {1, 4}));
  EXPECT_EQ(info.probe_keep, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(info.probe_index.at("g041"), 2);
}

TEST_F(BodFiles, ColumnsGiveWhatTheLoaderStores) {
  // In file order (read straight into the column) and with individuals
  // left out and reordered (through the scratch row).
  const std::vector<int32_t> probes{3, 40, 41, 97};
  for (const std::vector<int32_t>& indis : {iota(0, 7), std::vector<int32_t>{4, 1, 6}}) {
    SCOPED_TRACE(indis.size());
    eInfo loaded, streamed;
    auto select = [&](eInfo* e) {
      e->probe_keep = probes;
      e->indi_keep = indis;
    };
    init_einfo(&loaded);
    read_eii(test_data("omics/grid.oii").c_str(), &loaded);
    read_epi(test_data("omics/grid.opi").c_str(), &loaded);
    streamed = loaded;
    select(&loaded);
    select(&streamed);
    read_beed(test_data("omics/grid.bod").c_str(), &loaded);
    const BodColumns columns(test_data("omics/grid.bod").c_str(), &streamed);
    EXPECT_EQ(streamed.values.size(), 0u);
    EXPECT_EQ(streamed.probe_id, loaded.probe_id);
    EXPECT_EQ(streamed.indi_iid, loaded.indi_iid);
    EXPECT_EQ(streamed.probe_keep, loaded.probe_keep);
    EXPECT_EQ(streamed.indi_keep, loaded.indi_keep);
    EXPECT_EQ(streamed.file_type, loaded.file_type);
    EXPECT_EQ(streamed.value_type, loaded.value_type);
    EXPECT_EQ(columns.row_scratch(), indis.size() == 7 ? 0u : 7u);
    std::vector<double> cells, row(columns.row_scratch()), column(indis.size());
    for (std::size_t j = 0; j < probes.size(); ++j) {
      int64_t where = -1;
      ASSERT_EQ(columns.read(static_cast<int64_t>(j), column.data(), row.data(), &where),
                BodColumns::Column::kRead);
      cells.insert(cells.end(), column.begin(), column.end());
    }
    EXPECT_EQ(cells, std::vector<double>(loaded.values.begin(), loaded.values.end()));
  }
}

// Minus infinity is found wherever it stands in a column read from the
// file, in the steps of eight values and in the tail after them (21
// individuals), and the first of two is named; NaN and plus infinity are
// not it.
TEST_F(BodFiles, ColumnsFindMinusInfinityAnywhere) {
  InTempDir dir("bod_minus_inf");
  const uint32_t n = 21;
  const std::vector<int64_t> places = {-1, 0, 7, 8, 15, 16, 20};  // -1: none
  std::string oii, opi;
  for (uint32_t i = 0; i < n; ++i) oii += "F" + std::to_string(i) + " I" + std::to_string(i) + " 0 0 1\n";
  for (std::size_t j = 0; j < places.size(); ++j) opi += "1 p" + std::to_string(j) + " 1 G +\n";
  unsigned char header[BOD_HEADER_BYTES];
  encode_bod_header({bod_type_word(0, 0), n, static_cast<uint32_t>(places.size())}, header);
  std::string bod(reinterpret_cast<const char*>(header), BOD_HEADER_BYTES);
  for (const int64_t place : places) {
    std::vector<double> column(n, 1.5);
    column[3] = std::nan("");
    column[5] = HUGE_VAL;
    if (place >= 0) column[static_cast<std::size_t>(place)] = -HUGE_VAL;
    if (place >= 0 && place + 2 < static_cast<int64_t>(n)) column[static_cast<std::size_t>(place + 2)] = -HUGE_VAL;
    bod.append(reinterpret_cast<const char*>(column.data()), n * sizeof(double));
  }
  write_file("m.oii", oii);
  write_file("m.opi", opi);
  write_file("m.bod", bod);
  eInfo info;
  init_einfo(&info);
  testing::internal::CaptureStdout();
  read_eii("m.oii", &info);
  read_epi("m.opi", &info);
  const BodColumns columns("m.bod", &info);
  testing::internal::GetCapturedStdout();
  std::vector<double> column(n);
  for (std::size_t j = 0; j < places.size(); ++j) {
    SCOPED_TRACE(places[j]);
    int64_t where = -1;
    const BodColumns::Column got = columns.read(static_cast<int64_t>(j), column.data(), nullptr, &where);
    if (places[j] < 0) {
      EXPECT_EQ(got, BodColumns::Column::kRead);
      continue;
    }
    EXPECT_EQ(got, BodColumns::Column::kMinusInfinity);
    EXPECT_EQ(where, places[j]);
  }
  // Runs of columns, read with one read, give the same values and name the
  // first column holding minus infinity.
  std::vector<double> run(n * places.size()), one(n);
  int64_t at = -1, where = -1;
  EXPECT_EQ(columns.read_run(0, 1, run.data(), nullptr, &at, &where), BodColumns::Column::kRead);
  EXPECT_EQ(columns.read_run(0, 4, run.data(), nullptr, &at, &where), BodColumns::Column::kMinusInfinity);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(where, 0);
  EXPECT_EQ(columns.read_run(3, 4, run.data(), nullptr, &at, &where), BodColumns::Column::kMinusInfinity);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(where, 8);
  for (int k = 0; k < 4; ++k) {
    columns.read(3 + k, one.data(), nullptr, &where);
    EXPECT_TRUE(std::equal(one.begin(), one.end(), run.begin() + k * n,
                           [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }));
  }
}

TEST_F(BodFilesDeathTest, ColumnsRefuseWhatTheLoaderRefuses) {
  InTempDir dir("bod_columns_refused");
  const std::string base = test_data("omics/grid");
  const std::string bod = read_file(base + ".bod");
  write_file("t.oii", read_file(base + ".oii"));
  write_file("t.opi", read_file(base + ".opi"));
  auto open_columns = [](eInfo* info) {
    init_einfo(info);
    read_eii("t.oii", info);
    read_epi("t.opi", info);
    return std::make_unique<BodColumns>("t.bod", info);
  };
  eInfo info;
  write_file("t.bod", bod.substr(0, bod.size() - 8));
  VARN_EXPECT_FATAL(open_columns(&info), "ERROR: File t\\.bod is broken!");

  // Minus infinity at probe 40, individual 4, is found where the column is
  // read and named as the loader names it.
  std::string with_inf = bod;
  const double minus_inf = -HUGE_VAL;
  std::memcpy(&with_inf[12 + (40 * 7 + 4) * 8], &minus_inf, 8);
  write_file("t.bod", with_inf);
  {
    const auto columns = open_columns(&info);
    std::vector<double> column(7);
    int64_t where = -1;
    EXPECT_EQ(columns->read(39, column.data(), nullptr, &where), BodColumns::Column::kRead);
    EXPECT_EQ(columns->read(40, column.data(), nullptr, &where), BodColumns::Column::kMinusInfinity);
    EXPECT_EQ(where, 4);
    VARN_EXPECT_FATAL(columns->refuse_minus_infinity(&info, 40, where),
                      "ERROR: Invalid value \"-inf\" found for probe g040 and individual G4:J4 in t\\.bod\\.");
  }

  // A file cut short after it was opened: the rows past the end are not
  // read, and the run ends with the loader's message.
  write_file("t.bod", bod);
  const auto columns = open_columns(&info);
  ASSERT_EQ(truncate("t.bod", 12 + 50 * 7 * 8), 0);
  std::vector<double> column(7);
  int64_t where = -1;
  EXPECT_EQ(columns->read(49, column.data(), nullptr, &where), BodColumns::Column::kRead);
  EXPECT_EQ(columns->read(50, column.data(), nullptr, &where), BodColumns::Column::kReadFailed);
  VARN_EXPECT_FATAL(columns->fail_read(), "ERROR: File t\\.bod read failed!");
}

TEST_F(BodFiles, WritingWhatWasReadIsByteIdentical) {
  InTempDir dir("bod_rewrite");
  eInfo info;
  read_set(test_data("omics/annot"), &info);
  write_eii("copy", &info);
  write_epi("copy", &info, false);
  write_beed("copy", &info);
  for (const char* ext : {".oii", ".opi", ".bod"})
    EXPECT_EQ(read_file(std::string("copy") + ext), read_file(test_data("omics/annot") + ext)) << ext;
}

TEST_F(BodFiles, SubsetIsWrittenInKeepOrder) {
  InTempDir dir("bod_subset");
  eInfo info;
  omics_test::make_tables(&info, 4, 3);
  info.file_type = 1;
  info.value_type = 1;
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 4; ++i) info.values.push_back(p * 10 + i);
  info.probe_keep = {2, 0};
  info.indi_keep = {3, 1};
  write_beed("sub", &info);
  std::string bytes = read_file("sub.bod");
  ASSERT_EQ(bytes.size(), 12u + 4 * 8);
  uint32_t header[3];
  std::memcpy(header, bytes.data(), 12);
  EXPECT_EQ(header[0], 0x101u);
  EXPECT_EQ(header[1], 2u);
  EXPECT_EQ(header[2], 2u);
  double cells[4];
  std::memcpy(cells, bytes.data() + 12, 32);
  EXPECT_EQ(std::vector<double>(cells, cells + 4), (std::vector<double>{23, 21, 3, 1}));
}

TEST_F(BodFilesDeathTest, BrokenSetsEndTheRun) {
  InTempDir dir("bod_broken");
  const std::string base = test_data("omics/grid");
  std::string bod = read_file(base + ".bod");
  write_file("t.oii", read_file(base + ".oii"));
  write_file("t.opi", read_file(base + ".opi"));
  write_file("t.bod", bod.substr(0, bod.size() - 8));
  eInfo info;
  VARN_EXPECT_FATAL(read_set("t", &info), "ERROR: File t\\.bod is broken!");

  std::string wider = bod;
  wider[4] = 8;  // eight individuals in the header, seven lines in the .oii
  write_file("t.bod", wider);
  VARN_EXPECT_FATAL(read_set("t", &info), "ERROR: \\.oii or \\.opi file is not consistent with \\.bod file t\\.bod!");

  write_file("t.bod", bod.substr(0, 5));
  VARN_EXPECT_FATAL(read_set("t", &info), "ERROR: File t\\.bod read failed!");

  // Minus infinity in an included cell (probe 40, individual 4) would be a
  // present value; plus infinity is at or above the missing-value code.
  std::string with_inf = bod;
  const double minus_inf = -HUGE_VAL, plus_inf = HUGE_VAL;
  std::memcpy(&with_inf[12 + (40 * 7 + 4) * 8], &minus_inf, 8);
  std::memcpy(&with_inf[12 + (41 * 7 + 4) * 8], &plus_inf, 8);
  write_file("t.bod", with_inf);
  VARN_EXPECT_FATAL(read_set("t", &info),
                    "ERROR: Invalid value \"-inf\" found for probe g040 and individual G4:J4 in t\\.bod\\.");
  read_set("t", &info, [](eInfo* e) {
    e->indi_keep = {0, 1, 2, 3, 5, 6};
    e->indi_index.erase("G4:J4");
  });
  EXPECT_EQ(info.indi_count, 6u);
}

TEST_F(BodFilesDeathTest, AFullDiskIsAnErrorNotASave) {
  InTempDir dir("bod_full");
  eInfo info;
  omics_test::make_tables(&info, 2, 2);
  info.values = {1, 2, 3, 4};
  for (const char* ext : {".bod", ".oii", ".opi"})
    ASSERT_EQ(symlink("/dev/full", (std::string("full") + ext).c_str()), 0);
  VARN_EXPECT_FATAL(write_beed("full", &info), "ERROR: in writing binary file full\\.bod \\.");
  info.probe_keep = {1};  // the gathering path
  VARN_EXPECT_FATAL(write_beed("full", &info), "ERROR: in writing binary file full\\.bod \\.");
  VARN_EXPECT_FATAL(write_eii("full", &info), "ERROR: in writing file full\\.oii \\.");
  VARN_EXPECT_FATAL(write_epi("full", &info, false), "ERROR: in writing file full\\.opi \\.");
}

namespace {

// The budget tests' set: 2500 probes of 2000 individuals (a 40 MB .bod
// file) whose cell (p, i) is p * 10000 + i, with the tables of its 2500 x
// 2000 cells and 3 probes of every 5 included (1500, which takes the
// buffered read).
constexpr uint32_t kBigN = 2000, kBigM = 2500;
double big_cell(uint32_t p, uint32_t i) { return p * 10000.0 + i; }

void make_big_set(eInfo* info) {
  omics_test::write_bod_pattern("big.bod", 0x002, kBigN, kBigM, big_cell);
  omics_test::make_tables(info, kBigN, kBigM);
  info->probe_keep.clear();
  info->probe_index.clear();
  for (uint32_t p = 0; p < kBigM; ++p)
    if (p % 5 != 1 && p % 5 != 3) {
      info->probe_keep.push_back(p);
      info->probe_index["P" + std::to_string(p)] = p;
    }
}

// The table row of the big set that probe row j of `info` came from.
uint32_t big_source(const eInfo& info, uint64_t j) {
  return static_cast<uint32_t>(std::stoul(info.probe_id[j].substr(1)));
}

// Whether `values` holds, for every probe row j of `info` and the
// individuals from `first` on, the big set's cells, probe-major.
bool holds_big_cells(const eInfo& info, const double* values, uint32_t first) {
  const uint64_t width = kBigN - first;
  for (uint64_t j = 0; j < info.probe_count; ++j)
    for (uint32_t i = first; i < kBigN; ++i)
      if (values[j * width + (i - first)] != big_cell(big_source(info, j), i)) {
        ADD_FAILURE() << "probe " << big_source(info, j) << " individual " << i;
        return false;
      }
  return true;
}

// The doubles of a .bod file after its header.
std::vector<double> bod_cells(const std::string& path, uint64_t expected_cells) {
  const std::string bytes = read_file(path);
  EXPECT_EQ(bytes.size(), 12u + expected_cells * 8);
  std::vector<double> cells(expected_cells);
  if (bytes.size() == 12u + expected_cells * 8) std::memcpy(cells.data(), bytes.data() + 12, cells.size() * 8);
  return cells;
}

// Runs `f` under a budget of `budget_mib`; returns what it printed.
template <typename F>
std::string under_budget(int64_t budget_mib, F f) {
  mem_left = budget_mib;
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

// A set larger than the I/O buffer the budget allows still converts: with a
// budget of 70 MiB, reading 60% of the probes of a 40 MB file charges 24 MB
// for the values and leaves a buffer cap of 32 MiB, so the file is streamed
// in chunks; writing a 40 MB subset under a 40 MiB budget goes through the
// same 32 MiB cap in two writes.
TEST_F(BodFiles, LoweredBudgetStreamsInChunks) {
  InTempDir dir("bod_budget");
  eInfo info;
  make_big_set(&info);
  std::string out = under_budget(70, [&] { read_beed("big.bod", &info); });
  EXPECT_CONTAINS(out, ("Reserving 31 MB memory for I/O buffer.\n"));
  ASSERT_EQ(info.probe_count, 1500u);
  EXPECT_TRUE(holds_big_cells(info, info.values.data(), 0));

  // Write all but the first individual of the whole 2500 x 2000 set: about
  // 40 MB through a buffer capped at 32 MiB, so in two writes.
  eInfo whole;
  omics_test::make_tables(&whole, kBigN, kBigM);
  whole.values.resize(uint64_t(kBigN) * kBigM);
  for (uint32_t p = 0; p < kBigM; ++p)
    for (uint32_t i = 0; i < kBigN; ++i) whole.values[uint64_t(p) * kBigN + i] = big_cell(p, i);
  whole.indi_keep.erase(whole.indi_keep.begin());
  out = under_budget(40, [&] { write_beed("sub", &whole); });
  EXPECT_CONTAINS(out, "Reserving 31 MB memory for I/O buffer.\n");
  EXPECT_TRUE(holds_big_cells(whole, bod_cells("sub.bod", uint64_t(kBigM) * (kBigN - 1)).data(), 1));
}

// A budget that the included cells leave too small for any I/O buffer (31
// MiB or less) still converts: reading goes probe by probe and writing a
// subset one probe row at a time, each row charged to the budget.
TEST_F(BodFiles, budget_too_small_for_an_io_buffer_reads_and_writes_row_by_row) {
  InTempDir dir("bod_small_budget");
  eInfo info;
  make_big_set(&info);
  // The 24 MB of values of the 1500 probes leave 26 MiB of a 50 MiB budget.
  std::string out = under_budget(50, [&] { read_beed("big.bod", &info); });
  EXPECT_EQ(out.find("I/O buffer"), std::string::npos) << out;
  ASSERT_EQ(info.probe_count, 1500u);
  EXPECT_TRUE(holds_big_cells(info, info.values.data(), 0));

  // Writing all but the first individual with 20 MiB left.
  info.indi_keep.erase(info.indi_keep.begin());
  out = under_budget(20, [&] { write_beed("sub", &info); });
  EXPECT_EQ(out.find("I/O buffer"), std::string::npos) << out;
  EXPECT_EQ(mem_left, 20);  // the row buffer is given back
  EXPECT_TRUE(holds_big_cells(info, bod_cells("sub.bod", uint64_t(1500) * (kBigN - 1)).data(), 1));
}
