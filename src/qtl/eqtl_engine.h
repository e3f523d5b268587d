// The linear-regression engine of the QTL scans: every probe-SNP pair is
// the slope of a probe on a SNP's dosage after the covariates C (n x c, the
// intercept in column 0) are regressed out of both.
//
// The probes are residualised once and each block of SNPs once; the pair
// statistics of a block are one matrix product G = Yr' Xr of the residual
// probes by the residual SNPs. For a pair with residual sums of squares
// yy and xx and cross product g:
//   beta = g / xx,   se^2 = (yy / xx - beta^2) / (n - c - 1).
//
// Fast mode: a missing probe value is replaced by the mean of the probe's
// present values and a missing genotype by the SNP's mean dosage before
// residualising; every pair then uses all n individuals.
//
// Exact mode: each pair is the least-squares fit of the probe on C and the
// SNP over the individuals where both are present. The residual products of
// all n individuals (a missing value set to the mean of the present ones
// first) are the starting point; for a pair that must leave out a set M of individuals, the normal
// equations over the others are those of all individuals less the rows of M
// (a downdate of size |M|), so a pair costs one entry of G plus O(|M| c + c^2)
// (and, when the probe itself has missing values, a c x c factorisation).
// Without missing values exact and fast mode agree.
//
// A pair is untested (no beta, no se) when the probe's present values are
// all equal (or it has none), when the SNP does not vary among the
// individuals used (a frequency of 0 or 1), when its residual on C has no
// variance left (the SNP is collinear with the covariates), when no residual
// degree of freedom is left, or, in exact mode, when the covariates are
// collinear over the individuals used.
//
// The engine does no I/O; every member is safe to call from several threads
// at once (each thread with its own block and scratch).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "genotype/binfo.h"
#include "omics/data/einfo.h"

namespace VQTL {

enum class RegressionMode { Fast, Exact };

// The statistics of one pair.
struct PairStat {
  double beta = 0, se = 0;
  bool tested = false;
};

// One block of SNPs. Built by EqtlEngine::build_block. Its columns X are
// such that the residual probes times X give the pairs' cross products: the
// residuals on C in exact mode, the centred dosages in fast mode (the
// residual probes are orthogonal to C, so the two give the same products).
struct SnpBlock {
  std::vector<uint32_t> positions;  // keep positions of the columns
  Eigen::MatrixXd X;                // n x B
  Eigen::VectorXd xx;               // the SNPs' residual sums of squares on C
  std::vector<char> testable;       // the SNP varies and is not collinear with C
  // Fast mode: the SNP does not vary (one genotype, or a frequency of 0 or
  // 1). The dense layouts write its pairs as the slope of a constant
  // regressor, beta 0 and se -9; elsewhere they are untested like the rest.
  std::vector<char> monomorphic;

  // Exact mode, per column: the rows with a missing genotype, the sum and
  // the sum of squares of the present dosages, and (for a column with
  // missing rows) the downdated normal equations.
  std::vector<std::vector<int32_t>> missing;
  Eigen::VectorXd raw_sum, raw_squares;
  Eigen::MatrixXd raw;  // the present dosages, 0 where missing
  struct Downdate {
    Eigen::MatrixXd L;    // Cholesky factor of Q'Q over the present rows
    Eigen::VectorXd b;    // Q'x over the present rows (x residual)
    Eigen::VectorXd u;    // (Q'Q)^-1 b over the present rows
    double denom = 0;     // x'x - b'u over the present rows
    bool ok = false;      // the covariates are not collinear over the present rows
  };
  std::vector<Downdate> downdate;
};

// Scratch of the exact-mode pairs of one thread.
struct PairScratch {
  Eigen::MatrixXd A;
  Eigen::VectorXd e, b, v, u;
  Eigen::LLT<Eigen::MatrixXd> llt;
  std::vector<int32_t> rows;
};

class EqtlEngine {
 public:
  // `probe_rows`: table rows of the omics set's probes, in the order of the
  // engine's probe columns. C: the covariate design over the kept
  // individuals (of full column rank). The engine fits in an orthonormal
  // basis of C's columns, which spans the same covariate space, so CtC_inv
  // (the inverse of C'C) is not read. In fast mode the omics values must
  // already be mean-imputed and residualised (EFILE::fast_adjprobe, best
  // with orthonormal_basis(C) and the identity); in exact mode they are
  // used as read.
  EqtlEngine(const EFILE::eInfo& omics, BFILE::bInfo& geno, const Eigen::MatrixXd& C,
             const Eigen::MatrixXd& CtC_inv, RegressionMode mode,
             const std::vector<int32_t>& probe_rows);
  // The same over the columns of `values` (n x P, rows in the order of C's
  // rows, a value of 1e9 or more missing): probes that are not rows of an
  // omics set, such as permuted copies of some of its probes.
  EqtlEngine(Eigen::MatrixXd values, BFILE::bInfo& geno, const Eigen::MatrixXd& C,
             const Eigen::MatrixXd& CtC_inv, RegressionMode mode);

  // Fast mode, whose values arrive residualised: which probe columns vary
  // (from their values before the adjustment, probe_varies); the others'
  // pairs are untested. Exact mode finds them itself; without this call
  // every fast-mode probe counts as varying.
  void set_probe_variation(std::vector<char> varies);

  RegressionMode mode() const { return mode_; }
  Eigen::Index individuals() const { return Q_.rows(); }
  Eigen::Index probes() const { return Y_.cols(); }
  // Residual degrees of freedom of a pair over all individuals.
  Eigen::Index residual_df() const { return Q_.rows() - Q_.cols() - 1; }

  // The residual probes (n x P) and their sums of squares.
  const Eigen::MatrixXd& probe_residuals() const { return Y_; }
  const Eigen::VectorXd& probe_squares() const { return yy_; }

  // Decodes, imputes (fast mode) and residualises the SNPs at the given keep
  // positions.
  void build_block(const uint32_t* positions, std::size_t count, SnpBlock& block) const;

  // G = Yr[:, p0 .. p1)' X[:, j0 .. j1) of a block.
  void products(const SnpBlock& block, Eigen::Index p0, Eigen::Index p1, Eigen::Index j0,
                Eigen::Index j1, Eigen::MatrixXd& G) const;

  // The pair of probe column p and block column j, g its entry of G.
  PairStat stat(Eigen::Index p, const SnpBlock& block, Eigen::Index j, double g,
                PairScratch& scratch) const {
    PairStat s;
    if (!block.testable[j] || !varies_[p]) return s;
    if (mode_ == RegressionMode::Exact && (!probe_missing_[p].empty() || !block.missing[j].empty()))
      return exact_stat(p, block, j, g, scratch);
    const double xx = block.xx[j];
    s.beta = g / xx;
    const double se2 = (yy_[p] / xx - s.beta * s.beta) / static_cast<double>(residual_df());
    s.se = se2 > 0 ? std::sqrt(se2) : 0.0;
    s.tested = true;
    return s;
  }

 private:
  PairStat exact_stat(Eigen::Index p, const SnpBlock& block, Eigen::Index j, double g,
                      PairScratch& scratch) const;
  void build_exact_block(SnpBlock& block) const;
  // Residualises the raw probe columns in Y_ (exact mode: records their
  // missing rows and fills them with the mean of the present values first)
  // and sets yy_.
  void prepare_probes();

  BFILE::bInfo& geno_;
  RegressionMode mode_;
  // An orthonormal basis of C's columns (n x c). A pair's fit depends only
  // on the space C spans; in this basis the cross product over all rows is
  // the identity and a downdate by a few rows stays well conditioned,
  // however C's columns are scaled or correlated.
  Eigen::MatrixXd Q_;
  Eigen::MatrixXd Y_;
  Eigen::VectorXd yy_;
  // Exact mode: the rows where each probe is missing, and Q'Q over its
  // present rows for a probe with missing rows.
  std::vector<std::vector<int32_t>> probe_missing_;
  std::vector<Eigen::MatrixXd> probe_CtC_;
  // Per probe column: its present values are not all equal.
  std::vector<char> varies_;
};

// Whether the present values (below 1e9) of the n values at y, read at
// y[0], y[stride], ..., are not all equal.
bool probe_varies(const double* y, std::size_t n, std::size_t stride = 1);

// The covariate design of the omics set's covariates over the kept
// individuals and the inverse of its cross product; a singular C'C ends the
// run with "The matrix is not invertible. please check the correlation of
// the covariates.\n" (and a line saying so when there are fewer individuals
// than columns), leaving no matrix dump (.H.mat). Returns the column count c.
int covariate_design(EFILE::eInfo* omics, Eigen::MatrixXd& C, Eigen::MatrixXd& CtC_inv);

// An orthonormal basis of the columns of C (n x c, of full column rank),
// by Householder QR on one thread.
Eigen::MatrixXd orthonormal_basis(const Eigen::MatrixXd& C);

}  // namespace VQTL
