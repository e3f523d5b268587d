/*
 * Combines several cohorts' effects of each SNP into one estimate that allows for errors
 * correlated between cohorts. R is obtained first, from a checked file or pair by pair from the
 * records, and written out; the records then go through a parallel pass in blocks, each using the
 * part of R for the cohorts that have the SNP. The order matters: the pass overwrites the standard
 * errors with -9 and leaves the result in entry 0, so R has to be estimated before it. Each thread
 * stores into its own record and outcome, and the log and index lists are filled between blocks.
 */
#include "summary/gwas_mecs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/matrix_utils.h"
#include "base/output_files.h"
#include "base/parallel_errors.h"
#include "base/pvalues.h"
#include "base/text_utils.h"
#include "base/threads.h"
#include "base/vector_utils.h"
#include "summary/meta_kernels.h"
#include "tables/text_lines.h"

namespace QPX {

namespace {

// The first text serves a file that can't be opened, the second a failed write, which names the
// path. The per-SNP dumps and the correlation matrix share both.
constexpr OutputErrors kDumpErrors{"error open file.\n", "ERROR: in writing file %s .\n"};

// Rows of a matrix, each entry in the stream's default text and a tab.
std::string matrix_text(const Eigen::MatrixXd& M) {
  // A tab follows each entry, the last of a row included, so a reader that splits strictly on
  // single tabs sees an empty final field.
  std::string text;
  for (Eigen::Index i = 0; i < M.rows(); ++i) {
    for (Eigen::Index j = 0; j < M.cols(); ++j) {
      text += atos(M(i, j));
      text += '\t';
    }
    text += '\n';
  }
  return text;
}

// A template because it prints the kept cohort numbers as well as the effects and standard errors.
template <typename Vec>
std::string column_text(const Vec& v) {
  std::string text;
  for (Eigen::Index i = 0; i < static_cast<Eigen::Index>(v.size()); ++i) {
    text += atos(v[i]);
    text += '\n';
  }
  return text;
}

// Writes and commits in one step, so the file stays in place even when the run ends later with an
// error, unlike the files handed over in SideOutputs.
void write_text_file(const std::string& path, const std::string& text) {
  OutputFile out(path, kDumpErrors);
  out.write(text);
  out.commit();
}

// The common SNPs of a pair of cohorts for the moment estimate: their
// squared standard errors and effects.
struct MomentSample {
  // Four parallel arrays: entry r of each belongs to the same SNP, which correlation() relies on
  // when it subtracts the effects. add() squares the standard errors as it stores them.
  std::vector<double> si2, sj2, bi, bj;

  void clear() {
    si2.clear();
    sj2.clear();
    bi.clear();
    bj.clear();
  }
  void add(double si, double sj, double b1, double b2) {
    si2.push_back(si * si);
    sj2.push_back(sj * sj);
    bi.push_back(b1);
    bj.push_back(b2);
  }
  // Since cov(d, bi) - cov(d, bj) is the variance of d, the numerator is mi + mj - var(d), which
  // is twice the covariance of the two errors when the true effects agree. With mi = 0.01, mj =
  // 0.04 and var(d) = 0.03 the result is (0.05 - 0.03) / (2 x 0.02) = 0.5. An empty sample yields
  // no number, so callers have to test for that.
  double correlation() const {
    std::vector<double> d(bi.size());
    for (std::size_t r = 0; r < bi.size(); ++r) d[r] = bi[r] - bj[r];
    const double mi = mean(si2), mj = mean(sj2);
    return (mi + mj - cov(d, bi) + cov(d, bj)) / (2.0 * std::sqrt(mi * mj));
  }
};

// The names of dump files are built from SNP names: a name that could
// reach outside the output's directory is refused.
void check_dump_names(const std::vector<gwasinfo>& records) {
  for (const gwasinfo& r : records)
    if (r.snp_id.find('/') != std::string::npos || r.snp_id.find("..") != std::string::npos)
      fatal(
          "ERROR: --prt-mid names its files after the SNPs, and the name %s holds a path "
          "separator or \"..\". Please rename it or run without --prt-mid.\n",
          r.snp_id.c_str());
}

// What the pass made of one record, reported after its block in record order.
struct SnpOutcome {
  // Text is collected here instead of logged at once, because records of a block finish in no
  // fixed order across threads.
  std::string messages;
  bool non_invertible = false;
  bool negative = false;
};

// The MeCS of one record (cohorts' entries read and cleared, entry 0 set).
void mecs_record(gwasinfo& r, const Eigen::MatrixXd& R, long cohorts,
                 SnpOutcome& outcome) {
  std::vector<int> kept;
  std::vector<double> b, s;
  for (long k = 0; k < cohorts; ++k) {
    const double bk = r.cohort_beta[k], sk = r.cohort_se[k];
    // The standard error is cleared after it was copied and before the presence test, so entry 0
    // is already -9 if no cohort is usable, and no cohort's own value can later pass for the
    // result. The effects stay, but mean nothing beside a standard error of -9.
    r.cohort_se[k] = -9.0f;
    if (!besd_present(sk)) continue;
    kept.push_back(static_cast<int>(k));
    b.push_back(bk);
    s.push_back(sk);
  }
  const std::size_t I = kept.size();
  if (I == 0) return;
  // One cohort needs no weighting: its values move to entry 0 unchanged, even if they came from
  // cohort 3. No dump files are written for such a SNP.
  if (I == 1) {
    r.cohort_beta[0] = static_cast<float>(b[0]);
    r.cohort_se[0] = static_cast<float>(s[0]);
    return;
  }
  const bool dump = prt_mid_rlt;
  const std::string stem = dump ? std::string(outfileName) + "." + r.snp_id : std::string();
  auto note = [&](const std::string& text) { outcome.messages += text; };
  if (dump) {
    write_text_file(stem + ".keep", column_text(kept));
    note("These keep IDs are saved in the file " + stem + ".keep.\n");
  }
  Eigen::MatrixXd C;
  // C must have its rows in the order of b and s. With cohorts 0 and 2 kept out of three, it is
  // the 2 x 2 matrix with R(0, 2) off the diagonal; with all cohorts kept it is R itself.
  if (I == static_cast<std::size_t>(cohorts))
    C = R;
  else
    subMatrix_symm(C, R, kept);
  if (dump) {
    note("Saving the Cor matrix of SNP " + r.snp_id + "...\n");
    write_text_file(stem + ".cor.mat", matrix_text(C));
    note("The cor matrix is saved in the file " + stem + ".cor.mat.\n");
  }
  const Eigen::Map<const Eigen::VectorXd> bv(b.data(), static_cast<Eigen::Index>(I));
  const Eigen::Map<const Eigen::VectorXd> sv(s.data(), static_cast<Eigen::Index>(I));
  Eigen::MatrixXd S;
  // For R_12 = 0.5 and standard errors 0.1 and 0.2, S has 0.01 and 0.04 on the diagonal and 0.5 x
  // 0.1 x 0.2 = 0.01 off it.
  mecs_covariance(C, sv, S);
  if (dump) {
    note("Saving the S matrixn of SNP " + r.snp_id + "...\n");
    write_text_file(stem + ".S.mat", matrix_text(S));
    note("These S matrix is saved in the file " + stem + ".S.mat.\n");
  }
  // S holds its inverse after this call, so the dump of S has to come before it and the dump of
  // the inverse after it. For the S with 0.01, 0.04 and 0.01, the inverse sums to 100, giving se =
  // 0.1; its rows sum to 100 and 0, so the first cohort takes the whole weight.
  const GlsCombination g = gls_combine(S, bv);
  if (dump) {
    note("Saving the S inverse matrix of SNP " + r.snp_id + "...\n");
    write_text_file(stem + ".S.inv.mat", matrix_text(S));
    note("These inverse matrix is saved in the file " + stem + ".S.inv.mat.\n");
    note("Saving the  betas...\n");
    write_text_file(stem + ".beta", column_text(b));
    note("These betas is saved in the file " + stem + ".beta.\n");
    write_text_file(stem + ".se", column_text(s));
    note("These ses is saved in the file " + stem + ".se.\n");
  }
  // The singular case is tested first, as W has no meaning without an inverse. The next test is
  // written as !(W > 0) so that zero and a W that is not a number are turned away along with
  // negative sums; se would be 1/sqrt(W).
  if (g.singular) {
    note("WARING: matrix S of " + r.snp_id +
         " SNP is not invertible because at least one of the eigenvalues is 0.\n");
    outcome.non_invertible = true;
    r.cohort_beta[0] = r.cohort_se[0] = -9.0f;
  } else if (!(g.W > 0)) {
    char text[64];
    std::snprintf(text, sizeof text, "(%f)", g.W);
    note("WARING: the sum of the inverse matrix of SNP " + r.snp_id + " is negative " + text +
         ".\n");
    outcome.negative = true;
    r.cohort_beta[0] = r.cohort_se[0] = -9.0f;
  } else {
    r.cohort_beta[0] = static_cast<float>(g.beta);
    r.cohort_se[0] = static_cast<float>(g.se());
  }
}

// A correlation matrix of the cohorts' errors: symmetric, 1 on the
// diagonal and every entry within [-1, 1] (text rounding of 1e-6 allowed).
// Anything else (a covariance, a matrix of another order read row by row, a
// typing error) would weigh the cohorts by a matrix that is none, without a
// word.
void check_correlation_matrix(const Eigen::MatrixXd& R, const char* path) {
  constexpr double kSlack = 1e-6;
  const Eigen::Index m = R.rows();
  for (Eigen::Index i = 0; i < m; ++i) {
    // A covariance matrix is caught here: a variance of 0.04 on the diagonal is far from 1, while
    // a rounded 0.9999995 passes.
    if (std::fabs(R(i, i) - 1.0) > kSlack)
      fatal("ERROR: %s is not a correlation matrix: its diagonal entry of cohort %ld is %g, not 1 "
            "(cohort numbers start from 0).\n",
            path, static_cast<long>(i), R(i, i));
    for (Eigen::Index j = 0; j < m; ++j) {
      if (std::fabs(R(i, j)) > 1.0 + kSlack)
        fatal("ERROR: %s is not a correlation matrix: the entry of cohorts %ld and %ld is %g, "
              "outside [-1, 1] (cohort numbers start from 0).\n",
              path, static_cast<long>(i), static_cast<long>(j), R(i, j));
      // Each pair is compared once, from the upper triangle; the lower entry gets its own range
      // test when the loop reaches its row.
      if (j > i && std::fabs(R(i, j) - R(j, i)) > kSlack)
        fatal("ERROR: %s is not a correlation matrix: it is not symmetric, the entries of cohorts "
              "%ld and %ld are %g and %g (cohort numbers start from 0).\n",
              path, static_cast<long>(i), static_cast<long>(j), R(i, j), R(j, i));
    }
  }
}

// Records per block of the pass: the block's outcomes are reported, in
// record order, before the next block starts.
constexpr std::size_t kMecsBlock = 8192;

}  // namespace

// Sizes R itself, so the caller may pass a matrix of any shape. The row numbers in its messages
// count from 0, and the file is closed before each fatal exit inside the loop.
void read_cor_mat(Eigen::MatrixXd& R, const char* path, long cohorts) {
  logprintf("Reading the correlation matrix information from %s ...\n", path);
  FILE* file = nullptr;
  if (fopen_checked(&file, path, "r") != 0) fatal("ERROR: can't open file %s to read. \n", path);
  std::vector<char> buffer(MAX_LINE_BUF);
  EFILE::LineReader lines(file, buffer.data(), buffer.size(), path);
  std::vector<std::string_view> fields;
  R.setZero(cohorts, cohorts);
  long row = 0;
  while (lines.next()) {
    // Tested before anything is stored, since a surplus row would be written outside R.
    if (row >= cohorts) {
      std::fclose(file);
      fatal("ERROR: the file %s has more rows than the cohort number %ld.\n", path, cohorts);
    }
    EFILE::split_views(lines.line(), lines.length(), fields);
    if (static_cast<long>(fields.size()) != cohorts) {
      std::fclose(file);
      fatal("ERROR: the number of elemnets of Line %u is not equal the cohort number %ld.\n",
            static_cast<unsigned>(row), cohorts);
    }
    for (long j = 0; j < cohorts; ++j) {
      double v;
      if (!parse_finite_number(std::string(fields[j]), v)) {
        std::fclose(file);
        fatal("ERROR: \"%.*s\" in line %ld of %s is not a finite number.\n",
              static_cast<int>(fields[j].size()), fields[j].data(), row, path);
      }
      R(row, j) = v;
    }
    ++row;
  }
  std::fclose(file);
  if (row < cohorts)
    fatal("ERROR: the file %s has %ld rows, fewer than the cohort number %ld.\n", path, row,
          cohorts);
  // Runs once the whole matrix is filled, because the symmetry test compares entries of different
  // rows.
  check_correlation_matrix(R, path);
  logprintf(" The correlation matrix has been included from the file %s.\n", path);
}

void pcc(Eigen::MatrixXd& R, const std::vector<gwasinfo>& records, long cohorts, double pmecs,
         bool pcc_z) {
  logprintf(pcc_z ? "Using z score to calcualte the pearson correlation.\n"
                  : "Using beta to calcualte the pearson correlation.\n");
  // The quantile is a cut on z^2 that drops SNPs more significant than pmecs. At pmecs = 0.01 it
  // is about 6.63, so a SNP with z = 2 (4) stays and one with z = 3 (9) goes; real effects shared
  // by both cohorts would otherwise raise the correlation.
  const double t = qchisq(pmecs, 1);
  double sum = 0.0;
  long estimated = 0;
  std::vector<std::pair<long, long>> missing;
  std::vector<double> x, y;
  for (long i = 0; i < cohorts; ++i)
    for (long j = i + 1; j < cohorts; ++j) {
      x.clear();
      y.clear();
      for (const gwasinfo& r : records) {
        const double si = r.cohort_se[i], sj = r.cohort_se[j];
        if (!besd_present(si) || !besd_present(sj)) continue;
        const double bi = r.cohort_beta[i], bj = r.cohort_beta[j];
        const double zi = bi / si, zj = bj / sj;
        // Both cohorts have to be below the cut. The negated form also skips a z that is not a
        // number, as its comparison is false.
        if (!(zi * zi < t && zj * zj < t)) continue;
        x.push_back(pcc_z ? zi : bi);
        y.push_back(pcc_z ? zj : bj);
      }
      if (!x.empty()) {
        R(i, j) = R(j, i) = cor(x, y);
        sum += R(i, j);
        ++estimated;
      } else {
        logprintf(
            "WARNING: %ld SNPs in common between cohort %li and cohort %ld (cohort number starts "
            "form 0).\n",
            0L, i, j);
        logprintf(
            "The correlation value of cohort %ld and cohort %ld would be imputed with the mean of "
            "all the correlation values excluding the diagnoal.\n",
            i, j);
        missing.emplace_back(i, j);
        // Zero is a placeholder until the mean is known, which takes a full round over the pairs.
        // It is not added to sum.
        R(i, j) = R(j, i) = 0.0;
      }
    }
  if (!missing.empty()) {
    logprintf("WARNING: %ld cohort pairs didn't get enough common SNPs to calcualte the correlation.\n",
              static_cast<long>(missing.size()));
    if (estimated == 0)
      fatal(
          "ERROR: Every pair of cohort has not enough common SNPs to calcualte the "
          "correlation.\n");
    // The mean covers each estimated pair once, without the diagonal or the placeholders. If R(0,
    // 1) = 0.2 and R(0, 2) = 0.4 while cohorts 1 and 2 share no null SNP, R(1, 2) becomes 0.3.
    const double m = sum / static_cast<double>(estimated);
    logprintf("WARNING: These missing correlation values are imputed with the mean %f.\n", m);
    for (const auto& pair : missing) R(pair.first, pair.second) = R(pair.second, pair.first) = m;
  }
  for (long k = 0; k < cohorts; ++k) R(k, k) = 1.0;
}

// Takes all SNPs usable in both cohorts, significant ones included; a true effect that is equal in
// both cancels in the difference of the effects.
void est_cor(Eigen::MatrixXd& R, const std::vector<gwasinfo>& records, long cohorts, double) {
  R.setZero(cohorts, cohorts);
  MomentSample sample;
  for (long i = 0; i < cohorts; ++i)
    for (long j = i + 1; j < cohorts; ++j) {
      sample.clear();
      for (const gwasinfo& r : records) {
        const double si = r.cohort_se[i], sj = r.cohort_se[j];
        if (besd_present(si) && besd_present(sj))
          sample.add(si, sj, r.cohort_beta[i], r.cohort_beta[j]);
      }
      R(i, j) = R(j, i) = sample.correlation();
    }
  for (long k = 0; k < cohorts; ++k) R(k, k) = 1.0;
}

// Differs from the overload on records in that it drops significant SNPs. The arrays run cohort by
// cohort: with n = 1000, SNP 5 of cohort 2 is entry 2005.
void est_cor(Eigen::MatrixXd& R, const float* beta, const float* se, long n, long m,
             double threshold) {
  const double t = qchisq(threshold, 1);
  R.setZero(m, m);
  MomentSample sample;
  for (long i = 0; i < m; ++i)
    for (long j = i + 1; j < m; ++j) {
      sample.clear();
      for (long r = 0; r < n; ++r) {
        const double si = se[i * n + r], sj = se[j * n + r];
        if (!besd_present(si) || !besd_present(sj)) continue;
        const double b1 = beta[i * n + r], b2 = beta[j * n + r];
        if ((b1 / si) * (b1 / si) < t && (b2 / sj) * (b2 / sj) < t) sample.add(si, sj, b1, b2);
      }
      R(i, j) = R(j, i) = sample.correlation();
    }
  for (long k = 0; k < m; ++k) R(k, k) = 1.0;
}

void mecs_gwas_fun(std::vector<gwasinfo>& records, long cohorts, double pmecs,
                   std::vector<int>& non_invertible, std::vector<int>& negative, int method,
                   const char* cor_mat, bool pcc_z, SideOutputs* side) {
  non_invertible.clear();
  negative.clear();
  // pcc fills R without resizing it, so the size has to be right here; the other two sources set
  // it themselves.
  Eigen::MatrixXd R = Eigen::MatrixXd::Zero(cohorts, cohorts);
  if (cor_mat) {
    read_cor_mat(R, cor_mat, cohorts);
  } else {
    logprintf("Estimate the cohort correlation using the beta values of pairwised common SNPs.\n");
    if (method == 1) {
      logprintf("The correlation would be estimated.\n");
      est_cor(R, records, cohorts, pmecs);
      // A pair without common SNPs left a value that is not a number. It would spread through S
      // into each SNP that has both cohorts, so the run stops here.
      for (long i = 0; i < cohorts; ++i)
        for (long j = i + 1; j < cohorts; ++j)
          if (!std::isfinite(R(i, j)))
            fatal(
                "ERROR: the correlation of cohort %ld and cohort %ld can not be estimated: they "
                "share no SNP with a usable standard error (cohort number starts from 0).\n",
                i, j);
    } else {
      logprintf(
          "The correlation would be computed using Pearson Correlaton Coefficient method.\n");
      logprintf(
          "We exclude the significant common SNPs with a p-value threshold %e to estimate the "
          "correlation matrix.\n",
          pmecs);
      pcc(R, records, cohorts, pmecs, pcc_z);
    }
  }
  logprintf("Saving the correlation matrix...\n");
  const std::string cor_path = std::string(outfileName) + ".cor.mat";
  const std::string saved = "These correlation matrix is saved in the file " + cor_path + ".\n";
  // Written but left uncommitted: the caller decides when the file gets its name, and logs the
  // message afterwards.
  if (side) {
    side->files.emplace_back(new OutputFile(cor_path, kDumpErrors));
    side->files.back()->write(matrix_text(R));
    side->messages.push_back(saved);
  } else {
    write_text_file(cor_path, matrix_text(R));
    logprint(saved.c_str());
  }

  // Checked for all records before the parallel pass, so a bad name ends the run before any dump
  // file is written.
  if (prt_mid_rlt) check_dump_names(records);
  SingleThreadedAlgebra single_threaded;
  std::vector<SnpOutcome> outcomes;
  // Blocks bound the messages held in memory. 20000 records make three: 0 to 8191, 8192 to 16383
  // and 16384 to 19999.
  for (std::size_t start = 0; start < records.size(); start += kMecsBlock) {
    const std::size_t end = std::min(records.size(), start + kMecsBlock);
    outcomes.assign(end - start, SnpOutcome());
    // An exception may not leave an OpenMP loop, so it is caught inside, recorded, and ends the
    // run after the loop. The remaining iterations are skipped with continue, since such a loop
    // can't be broken out of.
    ParallelErrors errors;
#pragma omp parallel for schedule(static)
    for (std::size_t i = start; i < end; ++i) {
      if (errors.failed()) continue;
      try {
        mecs_record(records[i], R, cohorts, outcomes[i - start]);
      } catch (const std::exception& error) {
        errors.record(error.what());
      }
    }
    errors.terminate_if_failed();
    // Runs on one thread in ascending order, which keeps the log and both index lists in record
    // order whatever the thread count.
    for (std::size_t i = start; i < end; ++i) {
      const SnpOutcome& o = outcomes[i - start];
      if (!o.messages.empty()) logprint(o.messages.c_str());
      if (o.non_invertible) non_invertible.push_back(static_cast<int>(i));
      if (o.negative) negative.push_back(static_cast<int>(i));
    }
  }
}

}  // namespace QPX
