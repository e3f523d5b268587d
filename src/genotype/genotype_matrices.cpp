#include "genotype/genotype_matrices.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "base/large_buffer.h"
#include "genotype/allele_frequencies.h"
#include "genotype/dosage.h"

namespace BFILE {

namespace {

void ensure_frequencies(bInfo* info) {
  if (info->snp_mu.empty()) calcu_mu(info);
}

// SNP rows of the listed positions of snp_keep, or of a block of them.
std::vector<std::size_t> rows_of_list(const bInfo& info, const std::vector<uint32_t>& list) {
  std::vector<std::size_t> rows(list.size());
  for (std::size_t c = 0; c < list.size(); ++c) rows[c] = static_cast<std::size_t>(info.snp_keep[list[c]]);
  return rows;
}

std::vector<std::size_t> rows_of_block(const bInfo& info, int start, int count) {
  const long long available = static_cast<long long>(info.snp_keep.size()) - start;
  const long long n = std::max(0LL, std::min(static_cast<long long>(count), available));
  std::vector<std::size_t> rows(static_cast<std::size_t>(n));
  for (long long c = 0; c < n; ++c) rows[c] = static_cast<std::size_t>(info.snp_keep[start + c]);
  return rows;
}

// Centres a column of raw dosages (missing entries become 0) and, with
// `scale`, multiplies it by the SNP's scale factor.
void centre_column(double* x, std::size_t n, double mu, bool scale) {
  const double factor = scale ? snp_scale_factor(mu) : 1.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double d = geno_present(x[k]) ? x[k] - mu : 0.0;
    x[k] = scale ? d * factor : d;
  }
}

enum class ColumnForm { kRawSentinel, kRawMean, kCentred, kCentredScaled };

// One column per given SNP row, built in parallel over the columns.
bool fill_columns(bInfo* info, const std::vector<std::size_t>& rows, Eigen::MatrixXd& X,
                  ColumnForm form) {
  if (form != ColumnForm::kRawSentinel) ensure_frequencies(info);
  const bool centred = form == ColumnForm::kCentred || form == ColumnForm::kCentredScaled;
  const std::size_t n = info->indi_keep.size();
  X.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(rows.size()));
  const bool in_order = all_individuals_in_order(*info);
  const long long m = static_cast<long long>(rows.size());
  bool missing = false;
#pragma omp parallel for schedule(static) reduction(|| : missing)
  for (long long c = 0; c < m; ++c) {
    const std::size_t s = rows[c];
    double* x = X.col(c).data();
    const double fill = form == ColumnForm::kRawMean ? info->snp_mu[s] : GENO_MISSING;
    if (decode_dosages(*info, s, in_order, 0, n, fill, x)) missing = true;
    if (centred) centre_column(x, n, info->snp_mu[s], form == ColumnForm::kCentredScaled);
  }
  return missing;
}

ColumnForm raw_form(bool fill_mean) {
  return fill_mean ? ColumnForm::kRawMean : ColumnForm::kRawSentinel;
}
ColumnForm centred_form(bool scale) {
  return scale ? ColumnForm::kCentredScaled : ColumnForm::kCentred;
}

bool centred_vector(bInfo* info, std::size_t s, Eigen::VectorXd& x, bool scale) {
  ensure_frequencies(info);
  const std::size_t n = info->indi_keep.size();
  if (static_cast<std::size_t>(x.size()) != n) x.resize(static_cast<Eigen::Index>(n));
  const bool missing =
      decode_dosages(*info, s, all_individuals_in_order(*info), 0, n, GENO_MISSING, x.data());
  centre_column(x.data(), n, info->snp_mu[s], scale);
  return missing;
}

// Per SNP of snp_keep: its centre 2p, and its scale factor 1 / sqrt(2p(1 - p))
// with divide_by_sd, else its variance 2p(1 - p) (what std_XMat leaves in
// `sd`).
struct Standardisation {
  std::vector<double> centre;
  Eigen::VectorXd sd;
  bool divide_by_sd;
  bool missing_to_zero;
};

Standardisation standardisation(bInfo* info, bool missing_to_zero, bool divide_by_sd) {
  ensure_frequencies(info);
  const std::size_t m = info->snp_keep.size();
  Standardisation s{std::vector<double>(m), Eigen::VectorXd(static_cast<Eigen::Index>(m)),
                    divide_by_sd, missing_to_zero};
  for (std::size_t j = 0; j < m; ++j) {
    s.centre[j] = info->snp_mu[info->snp_keep[j]];
    s.sd[static_cast<Eigen::Index>(j)] =
        divide_by_sd ? snp_scale_factor(s.centre[j]) : snp_variance(s.centre[j]);
  }
  return s;
}

// Column j (of snp_keep) standardised in place.
void standardise_column(const Standardisation& s, std::size_t j, double* x, std::size_t n) {
  const double centre = s.centre[j];
  const double factor = s.sd[static_cast<Eigen::Index>(j)];
  for (std::size_t k = 0; k < n; ++k) {
    if (geno_present(x[k])) {
      x[k] -= centre;
      if (s.divide_by_sd) x[k] *= factor;
    } else if (s.missing_to_zero) {
      x[k] = 0.0;
    }
  }
}

// Raw dosages of the included SNPs [first, first + count) into the columns
// of X (n rows, leading dimension n), each column standardised by `s` as
// soon as it is decoded when `s` is given. By columns: each thread fills
// its own run of whole SNP columns, so that the threads first touch (and
// fault in) disjoint stretches of the matrix rather than contending for the
// same pages, and finish each column while it is in cache.
bool decode_columns(const bInfo& info, const Standardisation* s, std::size_t first,
                    std::size_t count, double* X) {
  const std::size_t n = info.indi_keep.size();
  const bool in_order = all_individuals_in_order(info);
  bool missing = false;
  const long long columns = static_cast<long long>(count);
#pragma omp parallel for schedule(static) reduction(|| : missing)
  for (long long c = 0; c < columns; ++c) {
    const std::size_t j = first + static_cast<std::size_t>(c);
    const std::size_t s_row = static_cast<std::size_t>(info.snp_keep[j]);
    double* x = X + static_cast<std::size_t>(c) * n;
    if (decode_dosages(info, s_row, in_order, 0, n, GENO_MISSING, x)) missing = true;
    if (s) standardise_column(*s, j, x, n);
  }
  return missing;
}

// Raw dosages of all included SNPs.
bool decode_all(bInfo* info, Eigen::MatrixXd& X) {
  ensure_frequencies(info);
  std::fputs("Recoding genotypes (individual major mode) ...\n", stdout);
  const std::size_t n = info->indi_keep.size();
  const std::size_t m = info->snp_keep.size();
  X.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(m));
  // The whole matrix of a large set is hundreds of megabytes: by 2 MiB pages
  // it faults in on the threads below and is released at once, where 4 KiB
  // pages would cost a walk over every page when it is freed.
  advise_huge_pages(X.data(), n * m * sizeof(double));
  return decode_columns(*info, nullptr, 0, m, X.data());
}

}  // namespace

struct StandardisedColumns::Scales : Standardisation {
  explicit Scales(Standardisation s) : Standardisation(std::move(s)) {}
};

StandardisedColumns::StandardisedColumns(bInfo* info, bool divide_by_sd)
    : info_(info),
      scales_(std::make_unique<Scales>(standardisation(info, false, divide_by_sd))) {}

StandardisedColumns::~StandardisedColumns() = default;

bool StandardisedColumns::fill(std::size_t first, std::size_t count, double* X) const {
  return decode_columns(*info_, scales_.get(), first, count, X);
}

const Eigen::VectorXd& StandardisedColumns::sd() const { return scales_->sd; }

bool make_XMat(bInfo* info, Eigen::MatrixXd& X) { return decode_all(info, X); }

bool make_XMat(bInfo* info, std::vector<uint32_t>& list, Eigen::MatrixXd& X, bool fill_mean) {
  return fill_columns(info, rows_of_list(*info, list), X, raw_form(fill_mean));
}

bool make_XMat(bInfo* info, int start, int count, Eigen::MatrixXd& X, bool fill_mean) {
  return fill_columns(info, rows_of_block(*info, start, count), X, raw_form(fill_mean));
}

bool make_XMat_subset(bInfo* info, std::vector<uint32_t>& list, Eigen::MatrixXd& X, bool scale) {
  return fill_columns(info, rows_of_list(*info, list), X, centred_form(scale));
}

bool make_XMat_subset(bInfo* info, int start, int count, Eigen::MatrixXd& X, bool scale) {
  return fill_columns(info, rows_of_block(*info, start, count), X, centred_form(scale));
}

bool make_Xvec_subset(bInfo* info, uint32_t& pos, Eigen::VectorXd& x, bool scale) {
  return centred_vector(info, static_cast<std::size_t>(info->snp_keep[pos]), x, scale);
}

bool make_Xvec_subset(bInfo* info, int& row, Eigen::VectorXd& x, bool scale) {
  return centred_vector(info, static_cast<std::size_t>(row), x, scale);
}

void std_XMat(bInfo* info, Eigen::MatrixXd& X, Eigen::VectorXd& sd, bool missing_to_zero,
              bool divide_by_sd) {
  const Standardisation s = standardisation(info, missing_to_zero, divide_by_sd);
  const std::size_t n = info->indi_keep.size();
  const long long columns = static_cast<long long>(info->snp_keep.size());
#pragma omp parallel for schedule(static)
  for (long long j = 0; j < columns; ++j)
    standardise_column(s, static_cast<std::size_t>(j), X.col(static_cast<Eigen::Index>(j)).data(), n);
  sd = s.sd;
}

void std_XMat_(bInfo* info, Eigen::MatrixXd& X, Eigen::VectorXd& sd, bool missing_to_zero,
               bool divide_by_sd) {
  const std::size_t m = info->snp_keep.size();
  const std::size_t n = info->indi_keep.size();
  if (divide_by_sd) sd = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(m));
  for (std::size_t j = 0; j < m; ++j) {
    double* x = X.col(static_cast<Eigen::Index>(j)).data();
    std::size_t present = 0;
    double sum = 0;
    for (std::size_t k = 0; k < n; ++k)
      if (geno_present(x[k])) {
        ++present;
        sum += x[k];
      }
    if (present > 0) {
      const double mean = sum / static_cast<double>(present);
      for (std::size_t k = 0; k < n; ++k) {
        if (geno_present(x[k]))
          x[k] -= mean;
        else if (missing_to_zero)
          x[k] = 0.0;
      }
    }
    if (divide_by_sd && present > 1) {
      double squares = 0;
      for (std::size_t k = 0; k < n; ++k)
        if (geno_present(x[k])) squares += x[k] * x[k];
      const double s = std::sqrt(squares / static_cast<double>(present - 1));
      if (s > 1e-30) {
        sd[static_cast<Eigen::Index>(j)] = 1.0 / s;
        for (std::size_t k = 0; k < n; ++k)
          if (geno_present(x[k])) x[k] /= s;
      } else {
        sd[static_cast<Eigen::Index>(j)] = 0.0;
      }
    }
  }
}

}  // namespace BFILE
