// --query: the SNP-probe pairs of one BESD set that the selection keeps and
// whose p-value is at most the threshold, as a tab-separated table written
// to the --out path itself. Sparse sets and dense sets of fewer than 2^28
// pairs are read whole (only the included entries); larger dense sets are
// streamed probe by probe. The threshold applies on both paths.
#include "summary/query_besd.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/pvalues.h"
#include "summary/besd_format.h"
#include "summary/besd_reader.h"
#include "summary/drivers.h"
#include "summary/esi_epi_files.h"
#include "summary/summary_loading.h"

namespace QPX {

// The fourteen names stand in the order in which query_line appends its fields; a column added or
// moved in one must be changed in the other.
const char* const kQueryHeader =
    "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tSE\tp\n";

namespace {

constexpr OutputErrors kQueryErrors{"Error: can not open the file %s to save!\n",
                                    "ERROR: in writing file %s .\n"};

// The p-value of z = b/se, taken from z squared as a chi-square with one degree of freedom, so the
// sign of b does not matter. For b = 0.196 and se = 0.1, z squared is 3.8416 and p about 0.05.
double pair_p(float b, float se) {
  const double z = static_cast<double>(b) / static_cast<double>(se);
  return pchisq(z * z, 1);
}

// The longest finite %g text, such as -1.23457e-308, has 13 characters, so it fits the buffer and
// n is the true length to append.
void append_g(std::string& line, double v) {
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%g", v);
  line.append(buf, static_cast<std::size_t>(n));
}

// The distinct SNPs among the written pairs (a SNP of several probes has a
// line per probe), which the closing line counts.
class SnpCount {
 public:
  // There is one flag per row of the SNP table, so add must be given a table row, not a position
  // in the keep list.
  explicit SnpCount(uint64_t snps) : seen_(snps, false) {}
  void add(uint32_t snp) {
    if (seen_[snp]) return;
    seen_[snp] = true;
    ++count_;
  }
  long count() const { return count_; }

 private:
  std::vector<bool> seen_;
  long count_ = 0;
};

void report_done(const SnpCount& snps, long missing, const std::string& out) {
  if (missing > 0) logprintf("%d missing values found.\n", static_cast<int>(missing));
  logprintf("Extracted results of %ld SNPs have been saved in the file %s.\n", snps.count(),
            out.c_str());
}

}  // namespace

std::string query_line(const eqtlInfo& info, uint32_t snp, uint32_t probe, float b, float se,
                       double p) {
  std::string line;
  line.reserve(160);
  line += info.snp_id[snp];
  line += '\t';
  line += std::to_string(info.snp_chr[snp]);
  line += '\t';
  line += std::to_string(info.snp_bp[snp]);
  line += '\t';
  line += info.snp_a1[snp];
  line += '\t';
  line += info.snp_a2[snp];
  line += '\t';
  const double freq = info.snp_freq[snp];
  // The missing code -9 gives a sum of 0 and prints NA, while a frequency of 0.25 gives 9.25 and
  // is printed. The small margin avoids an exact comparison of a stored float.
  if (freq + 9 > 1e-6)
    append_g(line, freq);
  else
    line += "NA";
  line += '\t';
  line += info.probe_id[probe];
  line += '\t';
  line += std::to_string(info.probe_chr[probe]);
  line += '\t';
  line += std::to_string(info.probe_bp[probe]);
  line += '\t';
  line += info.probe_gene[probe];
  line += '\t';
  line += info.probe_strand[probe];
  line += '\t';
  append_g(line, b);
  line += '\t';
  append_g(line, se);
  line += '\t';
  append_g(line, p);
  line += '\n';
  return line;
}

void list_dense_probe_by_probe(const eqtlInfo& info, const char* besd_path, const std::string& out,
                               double threshold, std::size_t max_buffer_bytes) {
  FILE* file = nullptr;
  if (fopen_checked(&file, besd_path, "rb") != 0) TERMINATE();
  const BesdLayout layout = read_besd_layout(file, besd_path, info._probeNum, info._snpNum, false);
  if (!layout.dense()) refuse_besd_format(layout.format, besd_path);
  // The table is opened only after the file's layout has been read and found to be dense.
  TableWriter table(out, kQueryHeader, kQueryErrors);
  const std::size_t ns = info.snp_keep.size();
  long missing = 0;
  SnpCount snps(info._snpNum);
  for_each_dense_probe(
      file, besd_path, layout, info.probe_keep, info.snp_keep, false,
      [&](std::size_t j, const float* record) {
        // j counts the included probes, as k does the included SNPs; the keep lists turn both into
        // rows of the uncompacted tables, which query_line and SnpCount expect.
        const uint32_t probe = static_cast<uint32_t>(info.probe_keep[j]);
        for (std::size_t k = 0; k < ns; ++k) {
          // A record holds the effects of the included SNPs, then their standard errors in the
          // same order. With ns = 3 and k = 1, the effect is record[1] and the standard error
          // record[4].
          const float se = record[ns + k];
          if (!besd_present(se)) {
            ++missing;
            continue;
          }
          const double p = pair_p(record[k], se);
          // A p-value equal to the threshold is kept. Pairs dropped here do not count as missing.
          if (p > threshold) continue;
          const uint32_t snp = static_cast<uint32_t>(info.snp_keep[k]);
          table.write_line(query_line(info, snp, probe, record[k], se, p));
          snps.add(snp);
        }
      },
      max_buffer_bytes);
  std::fclose(file);
  table.commit();
  report_done(snps, missing, out);
}

void query_besd(SummaryQuery query) {
  const SummaryQuery q = without_conflicting_chr(query);
  logprintf("\nReading eQTL summary data...\n");
  if (!q.beqtl_summary)
    fatal(
        "Error: please input the eQTL summary information for the eQTL data files by the "
        "option --beqtl-summary.\n");
  eqtlInfo info;
  load_selected_tables(&info, q);
  const std::string besd = input_file(q, ".besd");
  const std::string out = q.out ? q.out : "varn";
  std::vector<int32_t> header;
  get_BesdHeaders(besd.c_str(), header);
  const int32_t format = header[0];
  if (!is_dense_format(format) && !is_sparse_format(format)) refuse_besd_format(format, besd.c_str());

  // The size test uses the whole tables, not the selection, so a few probes picked from a large
  // file are streamed too. For example, 5,000 probes by 100,000 SNPs make 500,000,000 pairs, above
  // the limit of 268,435,456.
  if (is_dense_format(format) && info._probeNum * info._snpNum >= kQueryWholeReadPairs) {
    logprintf("Loading the file %s probe by probe ...\n", q.beqtl_summary);
    logprintf("Only the Non-missing SNPs would be writen to the output file.\n");
    list_dense_probe_by_probe(info, besd.c_str(), out, q.pthresh);
    return;
  }

  logprintf("Loading the whole file %s into memory...\n", q.beqtl_summary);
  // This read leaves only the included entries in the tables, which is why the dense loop below
  // can run over full ranges without the keep lists.
  read_qpx_besdfile(&info, besd.c_str());
  if (info.sparse_rows.empty() && info.dense_beta.empty())
    fatal("No data included from %s under current condition.\n", q.beqtl_summary);
  if (info._valueNum != 0 && info.sparse_values.empty())
    fatal("Error: No data extracted from the input, please check.\n");
  // Lines go to the table's temporary as the pairs are examined (nothing
  // appears under the output name before the commit), so no list of pairs
  // is held beside the values.
  TableWriter table(out, kQueryHeader, kQueryErrors);
  long missing = 0;
  // Created after the read, so that _snpNum is the size of the table whose rows are counted.
  SnpCount snps(info._snpNum);
  // A nonzero _valueNum means the values are in the sparse arrays; zero means they are in
  // dense_beta and dense_se.
  if (info._valueNum != 0) {
    for (int32_t j : info.probe_keep) {
      const uint64_t a = info.sparse_offsets[j];
      // Offsets and lengths count values, two to a pair, so half the block length is the number of
      // pairs.
      const uint64_t m = sparse_block_length(info, static_cast<std::size_t>(j)) / 2;
      for (uint64_t k = 0; k < m; ++k) {
        const float b = info.sparse_values[a + k], se = info.sparse_values[a + m + k];
        const double p = pair_p(b, se);
        if (p > q.pthresh) continue;
        // sparse_rows has one entry per pair, hence the halved offset. A block at offset 10 with 6
        // values has m = 3: effects at 10 to 12, standard errors at 13 to 15 and SNP rows at 5 to
        // 7.
        const uint32_t snp = info.sparse_rows[a / 2 + k];
        table.write_line(query_line(info, snp, static_cast<uint32_t>(j), b, se, p));
        snps.add(snp);
      }
    }
  } else {
    for (uint64_t i = 0; i < info._probeNum; ++i)
      for (uint64_t s = 0; s < info._snpNum; ++s) {
        const float se = info.dense_se[i][s];
        // Dense storage has a place for every pair, so absent ones are skipped and counted here.
        // The sparse branch leaves the count at 0, and report_done then prints no line about
        // missing values.
        if (!besd_present(se)) {
          ++missing;
          continue;
        }
        const float b = info.dense_beta[i][s];
        const double p = pair_p(b, se);
        if (p > q.pthresh) continue;
        table.write_line(
            query_line(info, static_cast<uint32_t>(s), static_cast<uint32_t>(i), b, se, p));
        snps.add(static_cast<uint32_t>(s));
      }
  }
  // The commit comes before the report, so the closing message names a file that has already been
  // put in place.
  table.commit();
  report_done(snps, missing, out);
}

}  // namespace QPX
