// --diff: checks that the second --befile set holds the same data as the
// first. Memory holds the two tables and one row of values of each set: the
// first .bod is read straight through, the second by one seek and one read
// per probe.
#include "omics/analyses/bod_diff.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/memory_budget.h"
#include "omics/analyses/drivers.h"
#include "omics/data/bod_files.h"
#include "omics/data/einfo.h"
#include "tables/text_lines.h"

namespace EFILE {

namespace {

// One side of the comparison: its tables and its open .bod file.
struct DiffSet {
  std::string prefix;
  std::string bod_path;
  eInfo tables;
  FILE* bod = nullptr;
  DiffSet() = default;
  DiffSet(const DiffSet&) = delete;
  DiffSet& operator=(const DiffSet&) = delete;
  ~DiffSet() {
    if (bod) std::fclose(bod);
  }
};

void open_set(DiffSet& set, const char* prefix) {
  set.prefix = prefix;
  read_eii((set.prefix + ".oii").c_str(), &set.tables);
  read_epi((set.prefix + ".opi").c_str(), &set.tables);
  set.bod_path = set.prefix + ".bod";
  set.bod = std::fopen(set.bod_path.c_str(), "rb");
  if (!set.bod) fatal("ERROR: Couldn't open file %s\n", set.bod_path.c_str());
}

BodHeader read_header(DiffSet& set) {
  unsigned char bytes[BOD_HEADER_BYTES];
  if (std::fread(bytes, 1, sizeof bytes, set.bod) != sizeof bytes)
    fatal("ERROR: File %s read failed!\n", set.prefix.c_str());
  return decode_bod_header(bytes);
}

// The header agrees with the set's own tables and the file holds exactly
// the cells it announces; otherwise rows would be compared out of step.
void check_consistent(DiffSet& set, const BodHeader& header) {
  const uint64_t n = header.indi_count, m = header.probe_count;
  if (n != set.tables.indi_count || m != set.tables.probe_count)
    fatal("ERROR: .oii or .opi file is not consistent with .bod file %s!\n", set.bod_path.c_str());
  const off_t here = ftello(set.bod);
  if (fseeko(set.bod, 0, SEEK_END) != 0 ||
      static_cast<uint64_t>(ftello(set.bod)) != BOD_HEADER_BYTES + n * m * sizeof(double) ||
      fseeko(set.bod, here, SEEK_SET) != 0)
    fatal("ERROR: File %s is broken!\n", set.bod_path.c_str());
}

void read_row(DiffSet& set, double* row, uint64_t n) {
  if (std::fread(row, sizeof(double), n, set.bod) != n)
    fatal("ERROR: File %s read failed!\n", set.prefix.c_str());
}

}  // namespace

bool values_differ(double a, double b) {
  const bool a_nan = std::isnan(a), b_nan = std::isnan(b);
  if (a_nan || b_nan) return a_nan != b_nan;
  return std::fabs(a - b) > kDiffTolerance;
}

void diff(const char* befile1, const char* befile2) {
  if (!befile1 || !befile2)
    fatal("please input gene expression / methylation data for diff by the flag --befile.\n");
  DiffSet first, second;
  open_set(first, befile1);
  open_set(second, befile2);
  const eInfo& a = first.tables;
  const eInfo& b = second.tables;
  if (a.indi_count == 0 || a.probe_count == 0)
    fatal("ERROR: .opi file or .oii file is empty. please check.\n");

  // Individuals: the same keys in the same rows. A second set with fewer
  // rows differs in its count.
  if (b.indi_count < a.indi_count) fatal("ERROR: no consistence in individual number.\n");
  for (uint64_t i = 0; i < a.indi_count; ++i)
    if (indi_key(a.indi_fid[i], a.indi_iid[i]) != indi_key(b.indi_fid[i], b.indi_iid[i]))
      fatal("ERROR: no consistence in .oii files.\n");

  // Probes: every probe of the first set in the second, in any order.
  std::vector<int32_t> second_row(a.probe_count);
  for (uint64_t p = 0; p < a.probe_count; ++p) {
    auto found = b.probe_index.find(a.probe_id[p]);
    if (found == b.probe_index.end())
      fatal("ERROR: can't find probe %s in file %s.\n", a.probe_id[p].c_str(),
            second.prefix.c_str());
    second_row[p] = found->second;
  }

  const uint64_t n = a.indi_count;
  // Two rows of n doubles against the memory budget.
  ReservedBuffer buffer_a(n * sizeof(double), "Reading Buffer");
  ReservedBuffer buffer_b(n * sizeof(double), "Reading Buffer");
  double* const row_a = reinterpret_cast<double*>(buffer_a.data());
  double* const row_b = reinterpret_cast<double*>(buffer_b.data());
  const BodHeader head_a = read_header(first);
  const BodHeader head_b = read_header(second);
  if (head_a.type_word != head_b.type_word) fatal("ERROR: no consistence in file type.\n");
  if (head_a.indi_count != head_b.indi_count) fatal("ERROR: no consistence in individual number.\n");
  if (head_a.probe_count != head_b.probe_count) fatal("ERROR: no consistence in probe number.\n");
  check_consistent(first, head_a);
  check_consistent(second, head_b);

  for (uint64_t p = 0; p < a.probe_count; ++p) {
    read_row(first, row_a, n);
    const uint64_t offset =
        BOD_HEADER_BYTES + static_cast<uint64_t>(second_row[p]) * n * sizeof(double);
    if (fseeko(second.bod, static_cast<off_t>(offset), SEEK_SET) != 0)
      fatal("ERROR: File %s read failed!\n", second.prefix.c_str());
    read_row(second, row_b, n);
    for (uint64_t i = 0; i < n; ++i)
      if (values_differ(row_a[i], row_b[i]))
        fatal("ERROR: no consistence in values of probe %s and individual %s.\n",
              a.probe_id[p].c_str(), indi_key(a.indi_fid[i], a.indi_iid[i]).c_str());
  }
  logprintf("PASSED: the files identify with each other.\n");
}

}  // namespace EFILE
