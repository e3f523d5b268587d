#include "qtl/eqtl_engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/log.h"
#include "base/threads.h"
#include "genotype/genotype_matrices.h"
#include "omics/data/covariates.h"
#include "stats/eigen_inverse.h"

namespace VQTL {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// A SNP whose residual on C keeps less than this share of its variance
// about the mean is collinear with the covariates.
constexpr double kCollinear = 1e-8;

// Cholesky factor of a small symmetric matrix; false when it is not
// positive definite (up to rounding) or a diagonal entry is 0.
bool factor(const MatrixXd& A, Eigen::LLT<MatrixXd>& llt) {
  for (Index k = 0; k < A.rows(); ++k)
    if (!(A(k, k) > 0)) return false;
  llt.compute(A);
  if (llt.info() != Eigen::Success) return false;
  const MatrixXd& L = llt.matrixLLT();
  for (Index k = 0; k < A.rows(); ++k)
    if (!(L(k, k) * L(k, k) > 1e-10 * A(k, k))) return false;
  return true;
}

// Sets the missing rows of a column of n values to the mean of the present
// ones (`sum` their sum). The rows a pair leaves out are downdated, so any
// value would do; the mean keeps the residual sums of squares of all rows
// on the scale of the data's spread (a 0 in a probe of mean 1e6 would make
// them some 1e12 times larger than the sums a pair needs, and their
// difference pure rounding).
void fill_missing(double* v, const std::vector<int32_t>& rows, double sum, Index n) {
  const Index present = n - static_cast<Index>(rows.size());
  if (rows.empty() || present == 0) return;
  const double mean = sum / static_cast<double>(present);
  for (int32_t k : rows) v[k] = mean;
}

// A -= sum over rows k of c_k c_k'.
void downdate_cross_product(MatrixXd& A, const MatrixXd& C, const std::vector<int32_t>& rows) {
  for (int32_t k : rows) A.noalias() -= C.row(k).transpose() * C.row(k);
}

}  // namespace

int covariate_design(EFILE::eInfo* omics, MatrixXd& C, MatrixXd& CtC_inv) {
  const int c = static_cast<int>(EFILE::construct_X(omics, C));
  bool singular = false;
  {
    // On one thread: the library's threaded paths would make the last bits
    // of the inverse, and so every result, depend on the thread count.
    SerialAlgebra serial;
    CtC_inv = C.transpose() * C;
    // A failed run leaves nothing under the output prefix, the matrix dump
    // included.
    inverse_V_without_dump(CtC_inv, singular);
  }
  if (!singular) return c;
  const char* message = "The matrix is not invertible. please check the correlation of the covariates.\n";
  // Fewer individuals than columns make C'C singular whatever the
  // covariates are.
  if (C.rows() < C.cols())
    fatal("%sError: %ld individuals are left for %ld covariate columns (the mean included): the "
          "covariates can not be estimated from fewer individuals than columns.\n",
          message, static_cast<long>(C.rows()), static_cast<long>(C.cols()));
  fatal("%s", message);
}

bool probe_varies(const double* y, std::size_t n, std::size_t stride) {
  const double* first = nullptr;
  for (std::size_t k = 0; k < n; ++k) {
    const double* v = y + k * stride;
    if (!EFILE::is_present(*v)) continue;
    if (!first)
      first = v;
    else if (*v != *first)
      return true;
  }
  return false;
}

MatrixXd orthonormal_basis(const MatrixXd& C) {
  SerialAlgebra serial;
  return C.householderQr().householderQ() * MatrixXd::Identity(C.rows(), C.cols());
}

EqtlEngine::EqtlEngine(const EFILE::eInfo& omics, BFILE::bInfo& geno, const MatrixXd& C,
                       const MatrixXd&, RegressionMode mode,
                       const std::vector<int32_t>& probe_rows)
    : geno_(geno), mode_(mode), Q_(orthonormal_basis(C)) {
  const Index n = Q_.rows();
  const Index P = static_cast<Index>(probe_rows.size());
  if (static_cast<std::size_t>(n) != omics.indi_keep.size())
    fatal("Error: The row number of C and the length of y do not match.\n");
  Y_.resize(n, P);
  for (Index p = 0; p < P; ++p) {
    const double* row =
        omics.values.data() + static_cast<std::size_t>(probe_rows[p]) * omics.indi_count;
    double* y = Y_.col(p).data();
    for (Index k = 0; k < n; ++k) y[k] = row[omics.indi_keep[k]];
  }
  prepare_probes();
}

EqtlEngine::EqtlEngine(MatrixXd values, BFILE::bInfo& geno, const MatrixXd& C, const MatrixXd&,
                       RegressionMode mode)
    : geno_(geno), mode_(mode), Q_(orthonormal_basis(C)), Y_(std::move(values)) {
  if (Y_.rows() != Q_.rows())
    fatal("Error: The row number of C and the length of y do not match.\n");
  prepare_probes();
}

void EqtlEngine::set_probe_variation(std::vector<char> varies) {
  if (varies.size() != static_cast<std::size_t>(Y_.cols()))
    fatal("Error: %zu probe flags for %ld probes.\n", varies.size(), static_cast<long>(Y_.cols()));
  varies_ = std::move(varies);
}

void EqtlEngine::prepare_probes() {
  const Index n = Q_.rows();
  const Index P = Y_.cols();
  varies_.assign(static_cast<std::size_t>(P), 1);
  // Fast mode probes are residuals already; exact mode residualises the
  // filled values over all individuals.
  if (mode_ == RegressionMode::Exact) {
    probe_missing_.assign(static_cast<std::size_t>(P), {});
    for (Index p = 0; p < P; ++p) {
      double* y = Y_.col(p).data();
      varies_[p] = probe_varies(y, static_cast<std::size_t>(n));
      double sum = 0;
      for (Index k = 0; k < n; ++k)
        if (!EFILE::is_present(y[k]))
          probe_missing_[p].push_back(static_cast<int32_t>(k));
        else
          sum += y[k];
      fill_missing(y, probe_missing_[p], sum, n);
    }
    Y_.noalias() -= Q_ * (Q_.transpose() * Y_);
    probe_CtC_.resize(static_cast<std::size_t>(P));
    for (Index p = 0; p < P; ++p)
      if (!probe_missing_[p].empty()) {
        probe_CtC_[p] = MatrixXd::Identity(Q_.cols(), Q_.cols());
        downdate_cross_product(probe_CtC_[p], Q_, probe_missing_[p]);
      }
  }
  yy_ = Y_.colwise().squaredNorm().transpose();
}

void EqtlEngine::build_block(const uint32_t* positions, std::size_t count, SnpBlock& block) const {
  const Index n = Q_.rows();
  const Index B = static_cast<Index>(count);
  block.positions.assign(positions, positions + count);
  block.testable.assign(count, 0);
  block.monomorphic.assign(count, 0);
  if (mode_ == RegressionMode::Exact) {
    build_exact_block(block);
    return;
  }
  // Fast mode: missing genotypes are the SNP's mean dosage. The residual
  // probes are orthogonal to C, so their products with the centred dosages
  // are those with the residual dosages; only the residual sums of squares
  // need C: xx = |x_c|^2 - |Q'x_c|^2, Q an orthonormal basis of C.
  BFILE::make_XMat(&geno_, block.positions, block.X, true);
  block.raw_sum = block.X.colwise().sum().transpose();
  block.raw_squares = block.X.colwise().squaredNorm().transpose();
  const Eigen::RowVectorXd mean = block.raw_sum.transpose() / static_cast<double>(n);
  block.X.rowwise() -= mean;
  const VectorXd centred = block.X.colwise().squaredNorm().transpose();
  block.xx = centred - (Q_.transpose() * block.X).colwise().squaredNorm().transpose();
  for (Index j = 0; j < B; ++j) {
    const double mu = geno_.snp_mu[geno_.snp_keep[block.positions[j]]];
    const bool varies = centred[j] > 1e-9 * std::max(block.raw_squares[j], 1.0) && mu != 0.0 &&
                        mu != 2.0;
    block.monomorphic[j] = !varies;
    block.testable[j] = varies && residual_df() > 0 && block.xx[j] > kCollinear * centred[j];
  }
}

void EqtlEngine::build_exact_block(SnpBlock& block) const {
  const Index n = Q_.rows();
  const Index c = Q_.cols();
  const Index B = static_cast<Index>(block.positions.size());
  BFILE::make_XMat(&geno_, block.positions, block.X, false);
  block.raw_sum.resize(B);
  block.raw_squares.resize(B);
  block.missing.assign(static_cast<std::size_t>(B), {});
  VectorXd centred(B);
  for (Index j = 0; j < B; ++j) {
    double* x = block.X.col(j).data();
    double sum = 0, squares = 0;
    Index present = n;
    for (Index k = 0; k < n; ++k) {
      if (!BFILE::geno_present(x[k])) {
        block.missing[j].push_back(static_cast<int32_t>(k));
        x[k] = 0.0;
        --present;
      }
      sum += x[k];
      squares += x[k] * x[k];
    }
    block.raw_sum[j] = sum;
    block.raw_squares[j] = squares;
    centred[j] = present > 0 ? squares - sum * sum / static_cast<double>(present) : 0.0;
  }
  // The present dosages serve the pairs whose probe has missing values.
  block.raw = block.X;
  for (Index j = 0; j < B; ++j)
    fill_missing(block.X.col(j).data(), block.missing[j], block.raw_sum[j], n);
  block.X.noalias() -= Q_ * (Q_.transpose() * block.X);
  block.xx = block.X.colwise().squaredNorm().transpose();
  block.downdate.assign(static_cast<std::size_t>(B), {});
  for (Index j = 0; j < B; ++j) {
    const double mu = geno_.snp_mu[geno_.snp_keep[block.positions[j]]];
    const bool varies = centred[j] > 1e-9 * std::max(block.raw_squares[j], 1.0) && mu != 0.0 &&
                        mu != 2.0;
    if (!varies) continue;
    const std::vector<int32_t>& M = block.missing[j];
    if (M.empty()) {
      block.testable[j] = residual_df() > 0 && block.xx[j] > kCollinear * centred[j];
      continue;
    }
    // The normal equations of the present rows of this SNP.
    if (n - static_cast<Index>(M.size()) - c - 1 <= 0) continue;
    SnpBlock::Downdate& d = block.downdate[j];
    MatrixXd A = MatrixXd::Identity(c, c);
    downdate_cross_product(A, Q_, M);
    Eigen::LLT<MatrixXd> llt;
    if (!factor(A, llt)) continue;
    d.L = llt.matrixL();
    d.b = VectorXd::Zero(c);
    double dprime = block.xx[j];
    for (int32_t k : M) {
      d.b.noalias() -= Q_.row(k).transpose() * block.X(k, j);
      dprime -= block.X(k, j) * block.X(k, j);
    }
    d.u = llt.solve(d.b);
    d.denom = dprime - d.b.dot(d.u);
    d.ok = d.denom > kCollinear * centred[j];
    block.testable[j] = d.ok;
  }
}

void EqtlEngine::products(const SnpBlock& block, Index p0, Index p1, Index j0, Index j1,
                          MatrixXd& G) const {
  G.noalias() = Y_.middleCols(p0, p1 - p0).transpose() * block.X.middleCols(j0, j1 - j0);
}

PairStat EqtlEngine::exact_stat(Index p, const SnpBlock& block, Index j, double g,
                                PairScratch& s) const {
  PairStat out;
  const Index n = Q_.rows();
  const Index c = Q_.cols();
  const double* yr = Y_.col(p).data();
  const double* xr = block.X.col(j).data();
  const std::vector<int32_t>& My = probe_missing_[p];
  const std::vector<int32_t>& Mx = block.missing[j];

  if (My.empty()) {
    // Only the SNP's missing rows leave: its downdate serves every probe.
    const SnpBlock::Downdate& d = block.downdate[j];
    s.e = VectorXd::Zero(c);
    double f = g, gg = yy_[p];
    for (int32_t k : Mx) {
      s.e.noalias() -= Q_.row(k).transpose() * yr[k];
      f -= xr[k] * yr[k];
      gg -= yr[k] * yr[k];
    }
    s.v = d.L.triangularView<Eigen::Lower>().solve(s.e);
    d.L.transpose().triangularView<Eigen::Upper>().solveInPlace(s.v);
    out.beta = (f - d.u.dot(s.e)) / d.denom;
    const double rss = gg - s.e.dot(s.v) - out.beta * out.beta * d.denom;
    const double df = static_cast<double>(n - static_cast<Index>(Mx.size()) - c - 1);
    out.se = rss > 0 ? std::sqrt(rss / df / d.denom) : 0.0;
    out.tested = true;
    return out;
  }

  // Rows left out: the union of the probe's and the SNP's missing rows;
  // A starts from Q'Q over the probe's present rows.
  s.rows.clear();
  std::set_union(My.begin(), My.end(), Mx.begin(), Mx.end(), std::back_inserter(s.rows));
  const Index nS = n - static_cast<Index>(s.rows.size());
  if (nS - c - 1 <= 0) return out;
  s.A = probe_CtC_[p];
  double raw_sum = block.raw_sum[j], raw_squares = block.raw_squares[j];
  {
    std::size_t a = 0;
    for (int32_t k : Mx) {
      while (a < My.size() && My[a] < k) ++a;
      if (a < My.size() && My[a] == k) continue;
      s.A.noalias() -= Q_.row(k).transpose() * Q_.row(k);
    }
    std::size_t b = 0;
    for (int32_t k : My) {
      while (b < Mx.size() && Mx[b] < k) ++b;
      if (b < Mx.size() && Mx[b] == k) continue;
      const double x = block.raw(k, j);
      raw_sum -= x;
      raw_squares -= x * x;
    }
  }
  const double centred = raw_squares - raw_sum * raw_sum / static_cast<double>(nS);
  if (!(centred > 1e-9 * std::max(raw_squares, 1.0))) return out;
  s.e = VectorXd::Zero(c);
  s.b = VectorXd::Zero(c);
  double f = g, dd = block.xx[j], gg = yy_[p];
  for (int32_t k : s.rows) {
    s.e.noalias() -= Q_.row(k).transpose() * yr[k];
    s.b.noalias() -= Q_.row(k).transpose() * xr[k];
    f -= xr[k] * yr[k];
    dd -= xr[k] * xr[k];
    gg -= yr[k] * yr[k];
  }
  if (!factor(s.A, s.llt)) return out;
  s.u = s.llt.solve(s.b);
  s.v = s.llt.solve(s.e);
  const double denom = dd - s.b.dot(s.u);
  if (!(denom > kCollinear * centred)) return out;
  out.beta = (f - s.u.dot(s.e)) / denom;
  const double rss = gg - s.e.dot(s.v) - out.beta * out.beta * denom;
  out.se = rss > 0 ? std::sqrt(rss / static_cast<double>(nS - c - 1) / denom) : 0.0;
  out.tested = true;
  return out;
}

}  // namespace VQTL
