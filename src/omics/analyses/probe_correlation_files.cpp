// --make-bld: probe-pair correlations of an omics data set in a binary .bld
// file (sparse above an r2 threshold, else dense with an r2 histogram), the
// probe table beside it (.ovi), split into tasks over the pairs.
#include "omics/analyses/probe_correlation_files.h"

#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/memory_budget.h"
#include "base/output_files.h"
#include "base/parallel_errors.h"
#include "base/progress.h"
#include "base/text_utils.h"
#include "base/threads.h"
#include "omics/analyses/drivers.h"
#include "omics/data/bod_files.h"
#include "omics/data/loading.h"
#include "omics/data/standardisation.h"

namespace EFILE {

// Splits the rows of the lower triangle among T tasks so that a task gets about P(P-1)/2/T pairs.
// The list holds the last row of each share, after a leading 0, so task t covers rows list[t-1]+1
// to list[t]. It can end with fewer than T+1 entries when the rounded-up shares use up the rows
// early: P = 3, T = 3 gives {0, 1, 2}, which leaves task 3 without rows.
void dispatch(std::vector<int>& list, int P, int T) {
  list.clear();
  const double b = std::ceil(P * 0.5 * (P - 1) / T);
  list.push_back(0);
  for (int t = 0; t < T; ++t) {
    const double x = list.back();
    // Row r has r pairs, so rows x+1 to y hold (y(y+1) - x(x+1))/2 of them; this is the smallest y
    // for which that reaches b. With P = 5 and T = 2, b is 5: x = 0 gives ceil(2.70) = 3 (6
    // pairs), then x = 3 gives 5, which is cut to the last row, 4 (4 pairs).
    const int next = static_cast<int>(std::ceil((std::sqrt(1 + 4 * (x * x + x + 2 * b)) - 1) / 2));
    if (next >= P - 1) {
      list.push_back(P - 1);
      return;
    }
    list.push_back(next);
  }
}

// Inverse of the pair numbering, in which row r starts at index r(r-1)/2 and its columns run from
// 0 to r-1. For g = 5 the root gives m = 2, so the row is 3 and the column 5 - 3 = 2.
PairPosition pair_position(int64_t g) {
  int64_t m = static_cast<int64_t>((std::sqrt(8.0 * static_cast<double>(g) + 1.0) - 1.0) / 2.0);
  // The square root in floating point may miss by one for large g.
  while (m * (m + 1) / 2 > g) --m;
  while ((m + 1) * (m + 2) / 2 <= g) ++m;
  return {m + 1, g - m * (m + 1) / 2};
}

// Takes the values out of the data set and returns them as n x P, one standardised column per kept
// probe. Afterwards info->values is empty, so whatever needs the raw values has to run before
// this; the probe and individual tables stay usable.
ValueMatrix standardised_probe_matrix(eInfo* info) {
  const uint64_t n = info->indi_keep.size(), P = info->probe_keep.size();
  const uint64_t stride = info->indi_count;
  ValueMatrix z = std::move(info->values);
  info->values.clear();
  // In place: the destination of a cell never lies after its source, so a
  // forward pass reads every source before it is overwritten.
  for (uint64_t j = 0; j < P; ++j) {
    const uint64_t source = static_cast<uint64_t>(info->probe_keep[j]) * stride;
    // The in-place copy relies on both keep lists being strictly ascending, which puts entry j at
    // row j or later. A reordered or repeated list could read cells that were already overwritten.
    for (uint64_t i = 0; i < n; ++i) z[j * n + i] = z[source + info->indi_keep[i]];
  }
  // The cut to n * P must wait until the copy is done, since the sources reach up to the end of
  // the full matrix.
  z.resize(n * P);
#pragma omp parallel for schedule(static)
  for (int64_t j = 0; j < static_cast<int64_t>(P); ++j) {
    double* column = z.data() + static_cast<uint64_t>(j) * n;
    // The result of centring is an argument of the scaling, so a column is centred first. Columns
    // do not overlap, which lets the threads work without locks.
    scale_entries(column, static_cast<int64_t>(n), 1, centre_entries(column, static_cast<int64_t>(n), 1));
  }
  return z;
}

// Computes the correlations of rows first_row to last_row with the columns before them, batch by
// batch in ascending row order, and hands them to the sink on the calling thread. The buffer must
// hold a batch of whole blocks, at least one, times up to P columns. In row k the sink may read
// columns 0 to k-1; later entries may be left over from an earlier batch.
void correlate_rows(const double* z, int64_t n, int64_t P, int64_t first_row, int64_t last_row,
                    int64_t batch_rows, double* buffer, const PairRowSink& sink,
                    const std::function<void(int64_t, int64_t)>& before_batch) {
  if (first_row > last_row) return;
  // Turns the cross product of two standardised columns into a correlation; n must be at least 2,
  // which make_bld checks.
  const double scale = 1.0 / static_cast<double>(n - 1);
  const int64_t blocks_per_batch = std::max<int64_t>(1, batch_rows / kPairRowBlock);
  const int64_t first_block = first_row / kPairRowBlock, last_block = last_row / kPairRowBlock;
  // The count is rounded up: blocks 2 to 9 taken 3 at a time give 7 / 3 + 1 = 3 batches, namely
  // 2-4, 5-7 and 8-9.
  const int64_t batches = (last_block - first_block) / blocks_per_batch + 1;

  struct Tile {
    int64_t row0, rows, col0, cols;
  };
  std::vector<Tile> tiles;
  for (int64_t batch = 0; batch < batches; ++batch) {
    if (before_batch) before_batch(batch, batches);
    const int64_t b0 = first_block + batch * blocks_per_batch;
    const int64_t b1 = std::min(b0 + blocks_per_batch, last_block + 1);
    const int64_t base = b0 * kPairRowBlock;
    const int64_t end = std::min(b1 * kPairRowBlock, P);  // rows base .. end - 1 are computed
    // The last row of the batch, end - 1, needs columns below end - 1, so a row length of end is
    // enough and the batch stays within rows times P.
    const int64_t ld = end;
    // Whole blocks of rows and fixed column tiles, whatever the task's range.
    tiles.clear();
    for (int64_t b = b0; b < b1; ++b) {
      const int64_t row0 = b * kPairRowBlock, row1 = std::min(row0 + kPairRowBlock, P);
      // Columns stop at row1 - 1 because the block's last row has no partner beyond row1 - 2. The
      // short rows of the block get some values on or past the diagonal as well, which the sinks
      // skip.
      for (int64_t col0 = 0; col0 < row1 - 1; col0 += kPairColumnTile)
        tiles.push_back({row0, row1 - row0, col0, std::min(col0 + kPairColumnTile, row1 - 1) - col0});
    }
    {
      // The parallelism is over the tiles, so the matrix library must not start threads of its own
      // inside them. Tiles differ in size, hence the dynamic schedule, and they write to disjoint
      // parts of the buffer.
      SingleThreadedAlgebra single;
#pragma omp parallel for schedule(dynamic)
      for (std::size_t t = 0; t < tiles.size(); ++t) {
        const Tile& tile = tiles[t];
        // (columns x rows) = z[:, cols]' z[:, rows], stored with row k's
        // values contiguous.
        cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, static_cast<int>(tile.cols),
                    static_cast<int>(tile.rows), static_cast<int>(n), scale, z + tile.col0 * n,
                    static_cast<int>(n), z + tile.row0 * n, static_cast<int>(n), 0.0,
                    buffer + (tile.row0 - base) * ld + tile.col0, static_cast<int>(ld));
      }
    }
    // Rows that were computed just to complete a block but lie outside the requested range are cut
    // off here, and the pointer is moved so that the sink finds row `first` at offset 0.
    const int64_t first = std::max(first_row, base), last = std::min(last_row + 1, end);
    if (first < last) sink(first, last, buffer + (first - base) * ld, ld);
  }
}

namespace {

constexpr OutputErrors kBldErrors{"Error: Failed to open file %s.\n",
                                  "ERROR: in writing binary file %s .\n"};
constexpr OutputErrors kTextErrors{"error open file.\n", "ERROR: in writing file %s .\n"};

// The 64-byte header: sixteen 32-bit words in the machine's order.
void write_header(OutputFile& file, int32_t layout, int64_t n, int64_t P, const TaskSplit& task,
                  bool save_r2, float threshold) {
  int32_t words[16];
  // Words that are not assigned below keep -9: word 3, words 9 to 15 and, in the dense layout,
  // word 8.
  std::fill(words, words + 16, -9);
  words[0] = layout;
  words[1] = static_cast<int32_t>(n);
  words[2] = static_cast<int32_t>(P);
  words[4] = 4;
  words[5] = task.task_num;
  words[6] = task.task_id;
  words[7] = save_r2 ? 1 : 0;
  // The threshold is stored as the raw bits of a float, not converted to an integer.
  if (layout == 2) std::memcpy(&words[8], &threshold, sizeof threshold);
  file.write(words, sizeof words);
}

// ID, chromosome and position of an included probe, tab-separated.
std::string probe_label(const eInfo& info, int64_t k) {
  const int32_t row = info.probe_keep[static_cast<std::size_t>(k)];
  return info.probe_id[row] + "\t" + atosm(info.probe_chr[row]) + "\t" + atosm(info.probe_bp[row]);
}

// Rows of a batch that fit in the budget: whole blocks of kPairRowBlock
// rows, at most 8 of them, each costing `bytes_per_row` per row.
int64_t batch_rows_for_budget(int64_t P, int64_t bytes_per_row_and_probe) {
  // mem_left counts MiB, and a quarter of it goes to one batch. An exhausted or negative budget
  // still yields one block, the least correlate_rows can work with. With 1024 left and blocks of
  // 50 MiB, 256 / 50 gives 5 blocks.
  const double budget = static_cast<double>(std::max<int64_t>(mem_left, 0)) * 1048576.0 / 4;
  const double block = static_cast<double>(kPairRowBlock * P * bytes_per_row_and_probe);
  const int64_t blocks = std::clamp<int64_t>(static_cast<int64_t>(budget / block), 1, 8);
  return blocks * kPairRowBlock;
}

// Borrows the objects of make_bld, so it must not outlive that call; `corr` is null without
// --loud.
struct BldRun {
  const eInfo& info;
  const ValueMatrix& z;
  int64_t n, P;
  bool save_r2;
  OutputFile* corr;  // with --loud
  OutputFile* ovi;   // the probe table, renamed into place with the values
  std::string prefix;
};

// Renames the files of the run into place together (the .ovi last), then
// reports the probe table as saved.
void commit_run_files(const BldRun& run, std::vector<OutputFile*> files) {
  if (run.corr) files.push_back(run.corr);
  files.push_back(run.ovi);
  commit_together(files);
  log_epi_saved(*run.ovi, &run.info);
}

inline float stored_value(double r, bool save_r2) {
  // The square is taken in double precision before narrowing to float; with save_r2 the sign of
  // the correlation is lost.
  return static_cast<float>(save_r2 ? r * r : r);
}

// Writes the task's pairs as a plain run of floats in pair order, without row or column numbers: a
// reader recovers the pair from the header's task numbers and the position. The share may begin
// and end in the middle of a row.
void dense_layout(const BldRun& run, const TaskSplit& task, int hist_bins, OutputFile& bld) {
  const int64_t Q = run.P * (run.P - 1) / 2;
  const int64_t C = (Q + task.task_num - 1) / task.task_num;
  // Pairs s to e, inclusive and counted from 0. Ten pairs in 3 tasks give C = 4 and the shares
  // 0-3, 4-7 and 8-9. make_bld uses the same formulas to turn away a task without pairs, so the
  // two must change together.
  const int64_t s = C * (task.task_id - 1), e = std::min(C * task.task_id - 1, Q - 1);
  const int64_t D = e - s + 1;

  write_header(bld, 0, run.n, run.P, task, run.save_r2, 0.0f);
  bld.write(&D, sizeof D);

  // 12 bytes per row and probe: 8 for the double product and 4 for the float to be stored.
  const int64_t batch_rows = batch_rows_for_budget(run.P, 12);
  ReservedBuffer products(static_cast<std::size_t>(batch_rows * run.P) * sizeof(double),
                          "pair correlations");
  ReservedBuffer stored(static_cast<std::size_t>(batch_rows * run.P) * sizeof(float),
                        "stored values");
  std::vector<int64_t> histogram(static_cast<std::size_t>(hist_bins), 0);
  const PairPosition from = pair_position(s), to = pair_position(e);
  double next_mark = 0.0;

  correlate_rows(
      run.z.data(), run.n, run.P, from.row, to.row, batch_rows, reinterpret_cast<double*>(products.data()),
      [&](int64_t first, int64_t last, const double* values, int64_t stride) {
        // Pairs s .. e of the rows first .. last - 1, in pair order.
        const int64_t g0 = std::max(s, first_pair_of_row(first));
        const int64_t g1 = std::min(e + 1, first_pair_of_row(last));
        float* out = reinterpret_cast<float*>(stored.data());
        // One histogram per thread, summed after the loop (integers: the sum
        // does not depend on the order).
        const int threads = omp_get_max_threads();
        std::vector<int64_t> per_thread(static_cast<std::size_t>(threads) * hist_bins, 0);
#pragma omp parallel num_threads(threads)
        {
          int64_t* counts = per_thread.data() + static_cast<std::size_t>(omp_get_thread_num()) * hist_bins;
#pragma omp for schedule(static)
          for (int64_t k = first; k < last; ++k) {
            const int64_t j0 = std::max<int64_t>(0, g0 - first_pair_of_row(k));
            const int64_t j1 = std::min<int64_t>(k, g1 - first_pair_of_row(k));
            const double* row = values + (k - first) * stride;
            for (int64_t j = j0; j < j1; ++j) {
              const double r = row[j];
              // The slot follows from the pair index alone, so threads write to separate places
              // and the output order does not depend on the schedule.
              out[first_pair_of_row(k) + j - g0] = stored_value(r, run.save_r2);
              const int64_t bin = static_cast<int64_t>(std::floor(r * r * hist_bins));
              // An r2 of 1, or slightly above through rounding, would fall one past the end and is
              // counted in the last bin: with 100 bins, r = 0.5 goes to bin 25 and r = 1 to bin 99
              // instead of 100.
              ++counts[std::min<int64_t>(bin, hist_bins - 1)];
            }
          }
        }
        for (int t = 0; t < threads; ++t)
          for (int b = 0; b < hist_bins; ++b) histogram[b] += per_thread[static_cast<std::size_t>(t) * hist_bins + b];
        // Batches arrive in ascending order and are written outside the parallel region, which
        // keeps the file in pair order.
        if (g1 > g0) bld.write(out, static_cast<std::size_t>(g1 - g0) * sizeof(float));
        if (run.corr) {
          std::string text;
          char value[32];
          for (int64_t g = g0; g < g1; ++g) {
            const PairPosition p = pair_position(g);
            std::snprintf(value, sizeof value, "%g", static_cast<double>(out[g - g0]));
            text += probe_label(run.info, p.row) + "\t" + probe_label(run.info, p.col) + "\t" +
                    value + "\n";
            // The text is flushed at about 1 MiB so that a large batch does not build one huge
            // string.
            if (text.size() > (1u << 20)) {
              run.corr->write(text);
              text.clear();
            }
          }
          run.corr->write(text);
        }
      },
      [&](int64_t batch, int64_t batches) {
        int j = static_cast<int>(batch);
        // The display divides by the count less one, so passing batches + 1 shows batch / batches
        // and avoids 0 / 0 when there is a single batch.
        progress(j, next_mark, static_cast<int>(batches) + 1);
      });

  OutputFile summary(run.prefix + ".summary.txt", kTextErrors);
  std::string text;
  // One line per bin: lower edge, upper edge, count. With 4 bins the second line covers 0.25 to
  // 0.5. The counts are those of this task's pairs, so the files of several tasks have to be added
  // up.
  for (int k = 0; k < hist_bins; ++k)
    text += atos(static_cast<double>(k) / hist_bins) + "\t" +
            atos(static_cast<double>(k + 1) / hist_bins) + "\t" + std::to_string(histogram[k]) +
            "\n";
  summary.write(text);
  commit_run_files(run, {&bld, &summary});
  logprintf("Total %ld correlation coefficients have been saved in the binary file %s.\n",
            static_cast<long>(D), bld.path().c_str());
}

// Writes the pairs above the threshold in compressed row form: the count S, the row offsets, the
// column numbers, then the values. Tasks get whole rows here, as split by dispatch, so no row is
// shared between two files.
void sparse_layout(const BldRun& run, const TaskSplit& task, const std::vector<int>& rows,
                   double threshold, OutputFile& bld) {
  const int64_t z_row = rows[task.task_id - 1] + 1, y_row = rows[task.task_id];
  write_header(bld, 2, run.n, run.P, task, run.save_r2, static_cast<float>(threshold));

  // Row z_row + i owns the entries offsets[i] to offsets[i+1] - 1, counted within this file. A row
  // without kept pairs still adds an offset, otherwise the rows after it would shift.
  std::vector<int64_t> offsets(1, 0);
  std::vector<uint32_t> columns;
  std::vector<float> kept;
  // The kept pairs are held until the end; the budget is charged as they
  // grow, a million pairs at a time.
  constexpr std::size_t kChargeStep = std::size_t(1) << 20;
  std::size_t charged = 0;
  const int64_t batch_rows = batch_rows_for_budget(run.P, 8);
  ReservedBuffer products(static_cast<std::size_t>(batch_rows * run.P) * sizeof(double),
                          "pair correlations");
  std::vector<std::vector<std::pair<uint32_t, float>>> per_row;

  correlate_rows(run.z.data(), run.n, run.P, z_row, y_row, batch_rows, reinterpret_cast<double*>(products.data()),
                 [&](int64_t first, int64_t last, const double* values, int64_t stride) {
                   // Threads fill a separate list per row, and the serial loop below joins them in
                   // row order, so the file does not depend on the thread count.
                   per_row.assign(static_cast<std::size_t>(last - first), {});
                   ParallelErrors errors;
#pragma omp parallel for schedule(static)
                   for (int64_t k = first; k < last; ++k) {
                     // A worksharing loop cannot be left early, so the remaining rows are skipped
                     // once a thread has failed. Exceptions must not leave the parallel region
                     // either; they are recorded and end the run after the loop.
                     if (errors.failed()) continue;
                     const double* row = values + (k - first) * stride;
                     auto& list = per_row[static_cast<std::size_t>(k - first)];
                     try {
                       // The test is strict and uses r2 in double precision, whether r or r2 is
                       // stored.
                       for (int64_t j = 0; j < k; ++j)
                         if (row[j] * row[j] > threshold)
                           list.emplace_back(static_cast<uint32_t>(j), stored_value(row[j], run.save_r2));
                     } catch (const std::exception& error) {
                       errors.record(std::string("Error: ") + error.what() + "\n");
                     }
                   }
                   errors.terminate_if_failed();
                   for (const auto& list : per_row) {
                     for (const auto& pair : list) {
                       columns.push_back(pair.first);
                       kept.push_back(pair.second);
                     }
                     offsets.push_back(static_cast<int64_t>(columns.size()));
                   }
                   // A pair costs 8 bytes, so a step is 8 MiB. Holding 1,500,000 pairs charges two
                   // steps, 16 MiB; sparse_layout gives the same amount back to mem_left at the
                   // end.
                   while (columns.size() > charged) {
                     if (!sudoAllocReserved(kChargeStep * (sizeof(uint32_t) + sizeof(float)),
                                            "the kept pairs"))
                       TERMINATE();
                     charged += kChargeStep;
                   }
                 });

  // The count is known only after the last batch, which is why the pairs are collected in memory
  // rather than written as they are found.
  const int64_t S = static_cast<int64_t>(columns.size());
  bld.write(&S, sizeof S);
  bld.write(offsets.data(), offsets.size() * sizeof(int64_t));
  bld.write(columns.data(), columns.size() * sizeof(uint32_t));
  bld.write(kept.data(), kept.size() * sizeof(float));
  commit_run_files(run, {&bld});
  mem_left += static_cast<int64_t>((charged * (sizeof(uint32_t) + sizeof(float))) >> 20);
  logprintf("Total %llu pairs ( r2 > %2.2f) have been saved in binary file %s.\n",
            static_cast<unsigned long long>(S), threshold, bld.path().c_str());
}

[[noreturn]] void task_not_needed(const TaskSplit& task) {
  fatal("The whole analysis can be accomplished by the tasks ahead. This task %d would be no more "
        "needed.\n",
        task.task_id);
}

}  // namespace

// Loads and filters the data, works out the task's share, standardises the probes and passes them
// to one of the two layouts. The value filters run before the beta/M conversion, so they see the
// values on the scale they had before it.
void make_bld(const char* out, OmicsInput input, ProbeSelection probes, IndividualLists indi,
              DataTypeSwitches types, ValueFilters filters, DetectionFilters detection,
              double missing_ratio_indi, TaskSplit task, bool save_r2, double r2_thresh,
              int hist_break_num) {
  eInfo info;
  init_einfo(&info);
  if (!input.efile && !input.befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --efile or "
          "--befile.\n");
  const std::string prefix = task_file_prefix(out, task);

  load_omics_data(&info, input, probes, indi, types);
  filter_by_detection(&info, detection, types.no_fid);
  filter_by_values(&info, filters);
  filter_by_missingness(&info, detection.missing_ratio_probe, missing_ratio_indi);
  convert_methylation_values(&info, types.beta2m, types.m2beta);

  const int64_t P = static_cast<int64_t>(info.probe_keep.size());
  const int64_t n = static_cast<int64_t>(info.indi_keep.size());
  if (P < 2) fatal("Error: at least two probes are needed for probe correlations (%ld left).\n", static_cast<long>(P));
  if (n < 2)
    fatal("Error: at least two individuals are needed for probe correlations (%ld left).\n",
          static_cast<long>(n));
  // The sparse layout stores column numbers in 32 bits.
  if (P > static_cast<int64_t>(UINT32_MAX))
    fatal("Error: too many probes for a .bld file (%ld).\n", static_cast<long>(P));
  if (hist_break_num < 1) fatal("Error: the number of histogram bins should be 1 or more.\n");

  // The task's share of the pairs, known before anything is written, so
  // that a task with nothing to do leaves no file behind.
  const bool sparse = r2_thresh > 0;
  std::vector<int> rows;
  if (sparse) {
    dispatch(rows, static_cast<int>(P), task.task_num);
    // The list has one entry more than there are shares, so valid task numbers are 1 to size - 1.
    if (task.task_id >= static_cast<int>(rows.size())) task_not_needed(task);
    const long z_row = rows[task.task_id - 1] + 1, y_row = rows[task.task_id];
    logprintf("The %ldth row to the %ldth row (%ld rows) of total %ld rows are extracted from this "
              "sub-task.\n",
              z_row, y_row, y_row - z_row + 1, static_cast<long>(P));
    // Pairs up to row y_row less those before z_row: rows 4 to 4 give 10 - 6 = 4.
    logprintf("Total %ld pairs would be test in this sub-task.\n",
              y_row * (y_row + 1) / 2 - (z_row - 1) * z_row / 2);
  } else {
    const int64_t Q = P * (P - 1) / 2;
    const int64_t C = (Q + task.task_num - 1) / task.task_num;
    const int64_t s = C * (task.task_id - 1), e = std::min(C * task.task_id - 1, Q - 1);
    // Rounding the share up can use up the pairs early: 10 pairs in 8 tasks give C = 2, so task 6
    // would start at pair 10 and has nothing to do.
    if (s >= Q) task_not_needed(task);
    logprintf("The %ldth pair to the %ldth pair of total %ld pairs are extracted from this "
              "sub-task.\n",
              static_cast<long>(s + 1), static_cast<long>(e + 1), static_cast<long>(Q));
  }

  const ValueMatrix z = standardised_probe_matrix(&info);
  std::unique_ptr<OutputFile> corr;
  if (loud) corr = std::make_unique<OutputFile>(prefix + ".corr.txt", kTextErrors);
  // The probe table is committed with the values it describes, so that a
  // run that fails leaves no new table beside an earlier run's values.
  const std::unique_ptr<OutputFile> ovi = write_epi_uncommitted(prefix + ".ovi", &info);
  OutputFile bld(prefix + ".bld", kBldErrors);
  const BldRun run{info, z, n, P, save_r2, corr.get(), ovi.get(), prefix};
  if (sparse)
    sparse_layout(run, task, rows, r2_thresh, bld);
  else
    dense_layout(run, task, hist_break_num, bld);
}

void calcu_r_rsq(const char* out, OmicsInput input, ProbeSelection probes, IndividualLists indi,
                 DataTypeSwitches types, ValueFilters filters, DetectionFilters detection,
                 int autosome_num) {
  eInfo info;
  init_einfo(&info);
  load_workspace(&info, input, probes, indi, types, filters, detection, autosome_num);
  // The unsigned comparison also refuses negative chromosome codes, which wrap to very large
  // numbers; a code of 0 passes.
  for (int32_t row : info.probe_keep)
    if (static_cast<uint32_t>(info.probe_chr[row]) > static_cast<uint32_t>(info.autosome_num))
      fatal("Error: this option is for the autosomal probes only. Please check the option "
            "--autosome.\n");
  const std::string prefix(out);
  const std::unique_ptr<OutputFile> opi = write_epi_uncommitted(prefix + ".opi", &info);
  OutputFile bcor(prefix + ".bcor", kBldErrors);
  commit_together({opi.get(), &bcor});
  log_epi_saved(*opi, &info);
}

}  // namespace EFILE
