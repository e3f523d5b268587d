#include "genotype/snp_assoc_tests.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "base/log.h"
#include "base/output_files.h"
#include "base/p_value_order.h"
#include "base/parallel_errors.h"
#include "base/progress.h"
#include "base/pvalues.h"
#include "base/threads.h"
#include "base/text_utils.h"
#include "genotype/allele_frequencies.h"
#include "genotype/dosage.h"
#include "genotype/genotype_matrices.h"
#include "genotype/genotype_traits.h"
#include "stats/eigen_inverse.h"
#include "stats/logistic_regression.h"

namespace BFILE {

namespace {

// The result table of a scan, opened with its header (flushed at once, so
// that a header that cannot be written has its own message); without a name
// nothing is written.
constexpr OutputErrors kSnpTableErrors{"ERROR: open error %s\n", "ERROR: in writing file %s .\n",
                                       "ERROR: error in writing file %s .\n"};

std::unique_ptr<TableWriter> open_result_table(const char* out_name, const char* suffix) {
  if (!out_name) return nullptr;
  return std::make_unique<TableWriter>(std::string(out_name) + suffix,
                                       "Chr\tSNP\tbp\ta1\ta2\tb\tse\tp\tNMISS\n", kSnpTableErrors);
}

void write_snp_line(TableWriter& table, const bInfo& info, std::size_t s, const std::string& b,
                    const std::string& se, const std::string& p, double used) {
  table.write_line(std::to_string(info.snp_chr[s]) + "\t" + info.snp_id[s] + "\t" +
                   std::to_string(info.snp_bp[s]) + "\t" + info.snp_a1[s] + "\t" + info.snp_a2[s] +
                   "\t" + b + "\t" + se + "\t" + p + "\t" + atos(used) + "\n");
}

// The design of a scan (construct_X's columns, then those of `extra`), after
// which the scan is announced and the frequencies are made ready (the SNP
// loops only read the data set).
Eigen::MatrixXd scan_design(bInfo* info, Eigen::MatrixXd& extra, const char* kind) {
  std::vector<Eigen::MatrixXd> no_list;
  Eigen::MatrixXd no_extra;
  Eigen::MatrixXd X;
  construct_X(info, no_list, no_extra, X);
  if (extra.cols() > 0) {
    logprintf("Adding additional covariates...\n");
    if (extra.rows() != X.rows())
      fatal(
          "ERROR: the row number of the additional covariates matrix %ld is not identical with the "
          "individual number %ld.\n",
          static_cast<long>(extra.rows()), static_cast<long>(X.rows()));
    Eigen::MatrixXd joined(X.rows(), X.cols() + extra.cols());
    joined << X, extra;
    X.swap(joined);
  }
  logprintf("\nPerforming %s regression analysis...\n", kind);
  if (info->snp_mu.empty()) calcu_mu(info);
  return X;
}

ASSOCRLT make_record(const bInfo& info, std::size_t s) {
  ASSOCRLT r;
  strcpy2(&r.snp_id, info.snp_id[s]);
  strcpy2(&r.a1, info.snp_a1[s]);
  strcpy2(&r.a2, info.snp_a2[s]);
  r.freq = info.snp_mu[s] / 2.0;
  r.bp = info.snp_bp[s];
  r.chr = info.snp_chr[s];
  return r;
}

// Positions of the individuals with a genotype in a raw dosage column.
std::vector<Eigen::Index> present_rows(const double* raw, Eigen::Index n) {
  std::vector<Eigen::Index> rows;
  rows.reserve(static_cast<std::size_t>(n));
  for (Eigen::Index k = 0; k < n; ++k)
    if (geno_present(raw[k])) rows.push_back(k);
  return rows;
}

// b, se, p of the last column of Z = [X, x] from the cross-products
// Z'Z (full, symmetric), Z'y and y'y over `used` individuals: the least-squares
// coefficient through the pseudo-inverse of Z'Z, its standard error from the
// residual variance RSS / (used - columns) (-9 with p without residual
// degrees of freedom) and p = pchisq((b/se)^2, 1). Returns inverse_V's
// singularity flag.
bool fit_from_cross_products(const Eigen::MatrixXd& ZtZ, const Eigen::VectorXd& Zty, double yty,
                             Eigen::Index used, double& b, double& se, double& p) {
  const Eigen::Index q = ZtZ.rows();
  Eigen::MatrixXd A = ZtZ;
  bool singular = false;
  inverse_V(A, singular);
  const Eigen::VectorXd coef = A * Zty;
  const double rss = std::max(0.0, yty - 2.0 * coef.dot(Zty) + coef.dot(ZtZ * coef));
  b = coef(q - 1);
  se = -9.0;
  p = -9.0;
  if (used > q) {
    se = std::sqrt(A(q - 1, q - 1)) * std::sqrt(rss / static_cast<double>(used - q));
    const double t = b / se;
    p = pchisq(t * t, 1);
  }
  return singular;
}

// The p-value of a SNP the linear scan could not test (outside [0, 1]: it
// sorts before every tested SNP by descending p and takes no part in
// q-values).
constexpr double kUntestedSnpP = 2.0;

// SNPs per block of the linear scan: about four million dosages.
std::size_t linear_block(std::size_t n) {
  return std::min<std::size_t>(4096, std::max<std::size_t>(64, (std::size_t{1} << 22) / std::max<std::size_t>(n, 1)));
}

}  // namespace

Eigen::VectorXd included_trait(const bInfo& info) {
  Eigen::VectorXd y(static_cast<Eigen::Index>(info.indi_keep.size()));
  for (std::size_t k = 0; k < info.indi_keep.size(); ++k)
    y(static_cast<Eigen::Index>(k)) = info.indi_pheno[static_cast<std::size_t>(info.indi_keep[k])];
  return y;
}

int comp_assoc(const void* a, const void* b) {
  return three_way<ASSOCRLT, p_greater<ASSOCRLT>>(a, b);
}

void sort_assoc_descending(std::vector<ASSOCRLT>& list) {
  std::stable_sort(list.begin(), list.end(), p_greater<ASSOCRLT>);
}

void free_assoclist(std::vector<ASSOCRLT>& list) {
  for (ASSOCRLT& r : list) {
    delete[] r.snp_id;
    delete[] r.a1;
    delete[] r.a2;
    r.snp_id = r.a1 = r.a2 = nullptr;
  }
}

void testLinear(std::vector<ASSOCRLT>& results, const char* out_name, bInfo* data,
                Eigen::MatrixXd& extra_covariates) {
  const std::unique_ptr<TableWriter> table = open_result_table(out_name, ".linear");
  const Eigen::MatrixXd X = scan_design(data, extra_covariates, "linear");

  const Eigen::VectorXd y = included_trait(*data);
  const Eigen::Index n = X.rows(), c = X.cols();
  const std::size_t m = data->snp_keep.size();
  results.clear();
  results.reserve(m);

  // Cross-products of the design and the trait over everyone, shared by all
  // SNPs. A SNP's fit needs X'x, x'x and x'y (one product each for a whole
  // block of SNPs, x centred with 0 where the genotype is missing) and,
  // over the individuals it leaves out, X'X, X'y and y'y less the rows of
  // those individuals.
  // Every product runs on one thread (SerialAlgebra): the rounding of a
  // threaded product follows the thread count, and with it the order of
  // SNPs whose p-values are within a few units of the last digit (DAVARI
  // sorts its SNPs by these p-values and writes them in that order).
  Eigen::MatrixXd XtX;
  Eigen::VectorXd Xty;
  {
    SerialAlgebra serial;
    XtX = X.transpose() * X;
    Xty = X.transpose() * y;
  }
  const double yty = y.squaredNorm();
  Eigen::MatrixXd ZtZ(c + 1, c + 1);
  Eigen::VectorXd Zty(c + 1);

  const std::size_t block = linear_block(static_cast<std::size_t>(n));
  std::vector<uint32_t> list;
  Eigen::MatrixXd G, Xtg;
  Eigen::VectorXd gty, gtg;
  std::vector<std::vector<Eigen::Index>> missing;
  std::vector<char> varies;  // the SNP's genotype varies among those who have one
  double next = 0.0;
  for (std::size_t first = 0; first < m; first += block) {
    const std::size_t count = std::min(block, m - first);
    list.resize(count);
    for (std::size_t i = 0; i < count; ++i) list[i] = static_cast<uint32_t>(first + i);
    make_XMat(data, list, G, false);
    missing.assign(count, {});
    varies.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
      double* col = G.col(static_cast<Eigen::Index>(i)).data();
      const double mu = data->snp_mu[static_cast<std::size_t>(data->snp_keep[first + i])];
      double seen = 0.0;
      bool any = false;
      for (Eigen::Index k = 0; k < n; ++k) {
        if (geno_present(col[k])) {
          if (any && col[k] != seen) varies[i] = 1;
          seen = col[k];
          any = true;
          col[k] -= mu;
        } else {
          col[k] = 0.0;
          missing[i].push_back(k);
        }
      }
    }
    // The block's products and the per-SNP fits, which are small: threads
    // would only cost time there.
    SerialAlgebra serial;
    Xtg.noalias() = X.transpose() * G;
    gty.noalias() = G.transpose() * y;
    gtg = G.colwise().squaredNorm().transpose();
    for (std::size_t i = 0; i < count; ++i) {
      int j = static_cast<int>(first + i);
      progress(j, next, static_cast<int>(m));
      const std::size_t s = static_cast<std::size_t>(data->snp_keep[first + i]);
      const Eigen::Index col = static_cast<Eigen::Index>(i);
      const Eigen::Index used = n - static_cast<Eigen::Index>(missing[i].size());
      if (!varies[i]) {
        // A monomorphic SNP (or one without any genotype) has nothing to
        // test: it is reported untested and the scan goes on.
        if (table) write_snp_line(*table, *data, s, "NA", "NA", "NA", static_cast<double>(used));
        ASSOCRLT r = make_record(*data, s);
        r.se = -9;
        r.pval = kUntestedSnpP;
        r.nmiss = static_cast<double>(used);
        results.push_back(r);
        continue;
      }
      ZtZ.topLeftCorner(c, c) = XtX;
      Zty.head(c) = Xty;
      double yty_used = yty;
      for (Eigen::Index k : missing[i]) {
        ZtZ.topLeftCorner(c, c).noalias() -= X.row(k).transpose() * X.row(k);
        Zty.head(c) -= X.row(k).transpose() * y(k);
        yty_used -= y(k) * y(k);
      }
      ZtZ.topRightCorner(c, 1) = Xtg.col(col);
      ZtZ.bottomLeftCorner(1, c) = Xtg.col(col).transpose();
      ZtZ(c, c) = gtg(col);
      Zty(c) = gty(col);
      double b = 0, se = 0, p = 0;
      if (fit_from_cross_products(ZtZ, Zty, yty_used, used, b, se, p))
        fatal(
            "ERROR: The matrix for probe %s is not invertible. Maybe there are multicollinearity in "
            "the covariates.\n",
            data->snp_id[s].c_str());
      if (table) write_snp_line(*table, *data, s, atos(b), atos(se), dtos(p), static_cast<double>(used));
      ASSOCRLT r = make_record(*data, s);
      r.beta = b;
      r.se = se;
      r.pval = p;
      r.nmiss = static_cast<double>(used);
      results.push_back(r);
    }
  }

  if (table) {
    table->commit();
    logprintf("Results of %ld SNPs have been saved in file %s.\n", table->rows(), table->path().c_str());
  } else {
    logprintf("Results of %ld SNPs have been returned.\n", static_cast<long>(results.size()));
  }
}

void testLogit(std::vector<ASSOCRLT>& results, const char* out_name, bInfo* data,
               Eigen::MatrixXd& extra_covariates) {
  const std::unique_ptr<TableWriter> table = open_result_table(out_name, ".logistic");
  const Eigen::MatrixXd X = scan_design(data, extra_covariates, "logistic");

  const Eigen::VectorXd trait = included_trait(*data);
  const Eigen::Index n = X.rows(), c = X.cols();
  Eigen::VectorXi outcome(n);
  for (Eigen::Index k = 0; k < n; ++k) outcome(k) = static_cast<int>(trait(k));  // toward zero
  const std::size_t m = data->snp_keep.size();
  std::vector<double> coef(m, 0.0), coef_se(m, 0.0), used(m, 0.0);
  std::vector<char> untested(m, 0);  // genotype constant among those who have one
  const bool in_order = all_individuals_in_order(*data);

  ParallelErrors errors;
  std::vector<long> unsettled(static_cast<std::size_t>(omp_get_max_threads()), 0);
  {
    SingleThreadedAlgebra single;
#pragma omp parallel
    {
      std::vector<double> raw(static_cast<std::size_t>(n));
      int shown = -1;
#pragma omp for schedule(static)
      for (long long j = 0; j < static_cast<long long>(m); ++j) {
        if (errors.failed()) continue;
        if (omp_get_thread_num() == 0) {
          const int percent = static_cast<int>(100.0 * static_cast<double>(j) / static_cast<double>(m));
          if (percent != shown) {
            progress_printf("%3.0f%%\r", static_cast<double>(percent));
            shown = percent;
          }
        }
        try {
          const std::size_t s = static_cast<std::size_t>(data->snp_keep[static_cast<std::size_t>(j)]);
          decode_dosages(*data, s, in_order, 0, static_cast<std::size_t>(n), GENO_MISSING, raw.data());
          const std::vector<Eigen::Index> rows = present_rows(raw.data(), n);
          const Eigen::Index r = static_cast<Eigen::Index>(rows.size());
          Eigen::MatrixXd Z(r, c + 1);
          Eigen::VectorXi yr(r);
          const double mu = data->snp_mu[s];
          for (Eigen::Index k = 0; k < r; ++k) {
            const Eigen::Index row = rows[static_cast<std::size_t>(k)];
            Z.row(k).head(c) = X.row(row);
            Z(k, c) = raw[static_cast<std::size_t>(row)] - mu;
            yr(k) = outcome(row);
          }
          used[static_cast<std::size_t>(j)] = static_cast<double>(r);
          // A monomorphic SNP (or one nobody has a genotype for) has nothing
          // to test; its fit would "converge" on a zero column with se 0.
          bool varies = false;
          for (Eigen::Index k = 1; k < r && !varies; ++k) varies = Z(k, c) != Z(0, c);
          if (!varies) {
            untested[static_cast<std::size_t>(j)] = 1;
            coef_se[static_cast<std::size_t>(j)] = -9;
            continue;
          }
          double b = 0, se = 0, p = 0;
          // A fit that separates the classes, or does not settle in its
          // steps, has no finite odds ratio: the SNP is left untested like
          // a failed fit.
          if (logistic_fit(yr, Z, b, se, p) != LogisticOutcome::converged) {
            if (se >= 0) ++unsettled[static_cast<std::size_t>(omp_get_thread_num())];
            b = 0;
            se = -9;
          }
          coef[static_cast<std::size_t>(j)] = b;
          coef_se[static_cast<std::size_t>(j)] = se;
        } catch (const std::exception& e) {
          errors.record(e.what());
        }
      }
    }
  }
  errors.terminate_if_failed();
  long separated = 0;
  for (long count : unsettled) separated += count;
  if (separated > 0)
    logprintf("Warning: the logistic fit of %ld SNP(s) separates the cases from the controls or "
              "does not converge; they are left untested (NA).\n",
              separated);

  if (table) {
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t s = static_cast<std::size_t>(data->snp_keep[j]);
      const double b = coef[j], se = coef_se[j];
      if (se < 0) {
        write_snp_line(*table, *data, s, "NA", "NA", "NA", used[j]);
      } else {
        const double t = b / se;
        write_snp_line(*table, *data, s, atos(std::exp(b)), atos(se), dtos(pchisq(t * t, 1)), used[j]);
      }
    }
    table->commit();
    logprintf("Results of %ld probes have been saved in file %s.\n", table->rows(), table->path().c_str());
    return;
  }
  results.clear();
  results.reserve(m);
  for (std::size_t j = 0; j < m; ++j) {
    const std::size_t s = static_cast<std::size_t>(data->snp_keep[j]);
    ASSOCRLT r = make_record(*data, s);
    const double t = coef[j] / coef_se[j];
    r.beta = std::exp(coef[j]);
    r.se = coef_se[j];
    r.pval = untested[j] ? kUntestedSnpP : pchisq(t * t, 1);
    r.nmiss = used[j];
    results.push_back(r);
  }
  logprintf("Results of %ld probes have been returned.\n", static_cast<long>(results.size()));
}

}  // namespace BFILE
