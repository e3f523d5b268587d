// --vqtl: a test of equal variance across genotype groups for every probe-SNP
// pair, written as a BESD set (omics data) or as text tables (a trait from a
// phenotype file).
#include <cstdio>
#include <vector>

#include <Eigen/Dense>

#include "base/log.h"
#include "base/output_files.h"
#include "base/progress.h"
#include "genotype/snp_filters.h"
#include "omics/data/phenotypes.h"
#include "qtl/drivers.h"
#include "qtl/vqtl_outputs.h"
#include "qtl/vqtl_scan.h"
#include "qtl/qtl_scan_setup.h"
#include "qtl/qtl_workspace.h"

namespace VQTL {

namespace {

// Fills the dense BESD records wherever a pair has no result.
constexpr float kMissing = -9.0f;

// A method code other than the three named ones gets the Fligner-Killeen line.
const char* method_line(int method) {
  switch (method) {
    case kBartlett:
      return "\nPerforming vQTL analysis with Bartlett\u2019s test...\n";
    case kLeveneMean:
      return "\nPerforming vQTL analysis with Levene\u2019s test (mean)...\n";
    case kLeveneMedian:
      return "\nPerforming vQTL analysis with Levene\u2019s test (median)...\n";
    default:
      return "\nPerforming vQTL analysis with Fligner-Killeen test...\n";
  }
}

// The carriage return lets the next percentage overwrite this one. A total of 0 shows 100 and
// avoids a division by zero.
void show_progress(std::size_t done, std::size_t total) {
  progress_printf("%3.0f%%\r",
                  total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0);
}

// Records the outcome of one pair that is not a result: its list line and,
// where the pair was not testable at all, a warning on standard output.
// `probe_word` is "probe " in the probe-major and cis loops, "" in the
// SNP-major one.
void record_skip(VqtlOutputs& outputs, VqtlOutcome outcome, const std::string& snp,
                 const std::string& probe, const char* probe_word) {
  // The outcome goes to the lists in every case; the two branches below add a warning for some of
  // them.
  outputs.list(outcome, snp);
  if (outcome == VqtlOutcome::degenerate)
    screen_printf("WARNING: The number of allele categories equals the sample size of SNP %s. vQTL "
                "of %s%s and SNP %s is skipped.\n",
                snp.c_str(), probe_word, probe.c_str(), snp.c_str());
  else if (outcome == VqtlOutcome::not_finite)
    screen_printf("WARNING: The variance test of %s%s and SNP %s has no finite result. The pair is "
                "skipped.\n",
                probe_word, probe.c_str(), snp.c_str());
}

}  // namespace

// Loads and checks the data, then takes one of three routes by output format: SNP by SNP for text
// tables and the dense SNP-major layout, probe by probe for the other dense layout, and cis
// windows for the sparse one. The scans hand back outcomes per pair, and this function decides
// what is written, listed or warned about.
void V_QTL(const char* out, const char* efile, const char* befile, const char* pheno_file,
           const char* bfile, bool tefile, int data_type, ProbeSelection probes,
           IndividualLists indi, DataTypeSwitches types, ValueFilters filters,
           DetectionFilters detection, GenotypeFilters geno, TaskSplit task, int method,
           CovariateArgs covar, bool to_qpx, bool cis, int cis_wind) {
  const bool text_mode = pheno_file != nullptr;
  // A trait read from a phenotype file has no position and its results go
  // to text tables: the BESD layouts do not apply.
  if (text_mode && (cis || to_qpx))
    fatal("Error: --cis and --to-qpx apply to omics data (--befile, --efile, --tefile), not to a "
          "phenotype (--pheno).\n");
  const int32_t format = qtl_besd_format(cis, to_qpx);
  if (!text_mode && format == kSparseRows)
    fatal("Error: the vQTL analysis does not write the sparse BESD format of --cis with --to-qpx. "
          "Please use --cis alone.\n");

  EFILE::eInfo omics;
  BFILE::bInfo snps;
  EFILE::init_einfo(&omics);
  load_vqtl_workspace(&omics, &snps,
                      workspace_inputs(efile, befile, pheno_file, bfile, tefile, data_type, probes,
                                       indi, types, filters, detection, geno, task, covar));
  // Filtering comes before the outputs are set up and before S is taken, so both refer to the SNPs
  // that remain.
  if (geno.maf > 0) BFILE::filter_snp_maf(&snps, geno.maf);
  // A variance test compares the spread of at least two genotype groups,
  // one of them of two values or more: fewer than three individuals give no
  // statistic at any pair.
  constexpr long kFewestIndividuals = 3;
  if (text_mode) {
    // A trait without spread has no variance test at any SNP.
    std::vector<double> present;
    for (int32_t k : omics.indi_keep) {
      // Values are stored probe after probe: with 100 individuals, individual 5 of probe row 2 is
      // at 2 * 100 + 5 = 205. A trait file is read through its first kept probe.
      const double v = omics.values[static_cast<std::size_t>(omics.probe_keep[0]) * omics.indi_count + k];
      if (EFILE::is_present(v)) present.push_back(v);
    }
    EFILE::require_fittable_trait(
        Eigen::Map<const Eigen::VectorXd>(present.data(), static_cast<Eigen::Index>(present.size())),
        kFewestIndividuals, pheno_file, false);
  } else {
    // Counts individuals before missing values of single probes are considered; pairs that fall
    // short later are handled by their outcome.
    const long n = static_cast<long>(omics.indi_keep.size());
    if (n < kFewestIndividuals)
      fatal("Error: %ld individuals are in common; a variance test of two genotype groups needs at "
            "least %ld.\n",
            n, kFewestIndividuals);
    require_a_varying_probe(omics, "vQTL analysis");
  }

  const std::string prefix = task_file_prefix(out, task);
  logprintf("%s", method_line(method));
  if (covar.covar || covar.qcovar)
    logprintf("Note: the variance tests are not adjusted for covariates; the covariate files only "
              "leave out the individuals with a missing covariate.\n");
  VqtlOutputs outputs(prefix, omics, snps, text_mode, format, method);
  const std::size_t P = omics.probe_keep.size(), S = snps.snp_keep.size();
  auto probe_id = [&](std::size_t p) -> const std::string& {
    return omics.probe_id[omics.probe_keep[p]];
  };
  auto snp_id = [&](std::size_t s) -> const std::string& { return snps.snp_id[snps.snp_keep[s]]; };

  // Text output shares this route because it also goes SNP by SNP; it just skips the value buffer.
  if (text_mode || format == kDenseSnpMajor) {
    std::vector<float> rows;
    vqtl_snp_major(omics, snps, method,
                   [&](std::size_t first, std::size_t count, const std::vector<VqtlPair>& pairs) {
      // The whole block starts as missing, so skipped SNPs and pairs need no write of their own
      // and still take up their place in the layout.
      if (!text_mode) rows.assign(count * 2 * P, kMissing);
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t s = first + j;
        const double freq = snp_frequency(snps, s);
        // Such a SNP is listed once here. Going on to the probe loop would record it again for
        // each probe.
        if (freq == 0.0 || freq == 1.0) {
          outputs.list(VqtlOutcome::no_variation, snp_id(s));
          continue;
        }
        for (std::size_t p = 0; p < P; ++p) {
          const VqtlPair& pair = pairs[j * P + p];
          if (pair.outcome != VqtlOutcome::result) {
            record_skip(outputs, pair.outcome, snp_id(s), probe_id(p), "");
          } else if (text_mode) {
            outputs.text_result(snps, snps.snp_keep[s], pair);
          } else {
            // The two numbers of a pair lie side by side: with 100 probes, SNP 2 of the block and
            // probe 5 give pair 205, stored at 410 and 411.
            rows[(j * P + p) * 2] = static_cast<float>(pair.test[0]);
            rows[(j * P + p) * 2 + 1] = static_cast<float>(pair.test[1]);
          }
        }
      }
      // No position is passed along, so the place of a block in the file rests on the blocks
      // arriving in SNP order.
      if (!text_mode) outputs.besd().write_values(rows.data(), rows.size());
      show_progress(first + count, S);
    });
  } else if (format == kDenseProbeMajor) {
    std::vector<float> record(2 * S);
    vqtl_probe_major(omics, snps, method,
                     [&](std::size_t p0, std::size_t cp, const std::vector<VqtlPair>& pairs) {
      for (std::size_t q = 0; q < cp; ++q) {
        // The record is reused from probe to probe; without the refill a skipped pair would show
        // the value of the probe before.
        std::fill(record.begin(), record.end(), kMissing);
        for (std::size_t s = 0; s < S; ++s) {
          const VqtlPair& pair = pairs[q * S + s];
          if (pair.outcome != VqtlOutcome::result) {
            record_skip(outputs, pair.outcome, snp_id(s), probe_id(p0 + q), "probe ");
            continue;
          }
          // Here the first numbers of all SNPs come before the second ones: with 1000 SNPs, SNP 7
          // fills entries 7 and 1007.
          record[s] = static_cast<float>(pair.test[0]);
          record[S + s] = static_cast<float>(pair.test[1]);
        }
        outputs.besd().write_values(record.data(), record.size());
      }
      show_progress(p0 + cp, P);
    });
  } else {
    const CisWindows windows = cis_windows(omics, snps, cis_wind, WindowRule::Compact);
    // Runs before the scan, so a run without cis SNPs is dealt with before the tests are computed.
    require_cis_snps(windows, cis_wind);
    const std::vector<std::vector<CisVqtlPair>> pairs = vqtl_cis(omics, snps, method, windows);
    SparsePairs stored;
    std::vector<uint32_t> rows;
    std::vector<float> beta, se;
    for (std::size_t i = 0; i < P; ++i) {
      const int32_t row = omics.probe_keep[i];
      const int c = omics.probe_chr[row];
      const int lo = static_cast<int>(windows.lo[i]), hi = static_cast<int>(windows.hi[i]);
      const std::vector<uint32_t> positions = windows.positions(i);
      rows.clear();
      beta.clear();
      se.clear();
      if (positions.empty()) {
        logprintf("No SNP is included for the cis-region of probe %s [%d:%d,%d:%d].\n",
                  probe_id(i).c_str(), c, lo, c, hi);
      } else {
        logprintf("%ld SNPs are included for the cis-region of probe %s [%d:%d,%d:%d].\n",
                  static_cast<long>(positions.size()), probe_id(i).c_str(), c, lo, c, hi);
      }
      for (std::size_t k = 0; k < positions.size(); ++k) {
        // The results of probe i run parallel to windows.positions(i), so k indexes both.
        const CisVqtlPair& pair = pairs[i][k];
        if (pair.outcome != VqtlOutcome::result) {
          record_skip(outputs, pair.outcome, snp_id(positions[k]), probe_id(i), "probe ");
          // A skipped pair is left out of the sparse record altogether, whereas the dense layouts
          // keep a -9 in its place.
          continue;
        }
        // Entries count the kept SNPs, as snp_id does, not the rows of the full SNP table.
        rows.push_back(positions[k]);
        beta.push_back(pair.beta);
        se.push_back(pair.se);
      }
      // Called for a probe with no pairs too, with a count of 0, so that the n-th record still
      // belongs to the n-th kept probe.
      stored.add_probe(rows.data(), beta.data(), se.data(), rows.size());
    }
    // The sparse data is written in one go after the last probe, unlike the dense layouts, which
    // are written as the scan proceeds.
    outputs.besd().write_sparse(stored);
  }
  outputs.close(static_cast<long>(P), static_cast<long>(S));
}

}  // namespace VQTL
