#include "reml/reml_iteration.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <Eigen/Eigenvalues>

#include "base/log.h"
#include "base/threads.h"
#include "reml/component_matrices.h"
#include "reml/reml_loop.h"
#include "reml/reml_outcome.h"
#include "reml/reml_update_rules.h"
#include "reml/variance_ratios.h"
#include "base/kernel_fatal.h"
#include "stats/matrix_inverse.h"

namespace EFILE {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

const char* const kMethodNames[] = {"AI-REML", "Fisher-scoring REML", "EM-REML"};

void append_format(std::string& text, const char* fmt, double value) {
  char piece[512];  // wide enough for any double in %f
  std::snprintf(piece, sizeof(piece), fmt, value);
  text += piece;
}

// V = v_0 I for a model of one component (the residual).
bool invert_residual_only(MatrixXd& Vi, Eigen::Index n, double v0, double& logdet) {
  Vi.setZero(n, n);
  if (!(v0 > 0)) return false;  // V = v_0 I is not positive definite
  Vi.diagonal().setConstant(1.0 / v0);
  logdet = static_cast<double>(n) * std::log(v0);
  return true;
}

// Vi := sum_j v_j A_j over the model's matrices.
void form_V(const ComponentMatrices& comps, const VectorXd& v, MatrixXd& Vi) {
  const Eigen::Index n = comps.order();
  Vi.setZero(n, n);
  for (int j = 0; j < comps.size(); ++j) comps.add_scaled(j, v[j], Vi);
}

// Bivariate model: Cholesky, or LU once Cholesky has failed; sets
// kRemlNotInvertible when neither inverts V.
void invert_bivariate_V(eInfo* info, MatrixXd& Vi, const VectorXd& v, double& logdet) {
  form_V(ComponentMatrices::sparse(info->sparse_a, info->reml_components), v, Vi);
  if (info->v_inverse_method == 0) {
    if (comput_inverse_logdet_LDLT_mkl_(Vi, logdet)) return;
    info->v_inverse_method = 1;
  }
  if (!comput_inverse_logdet_LU_mkl(Vi, logdet)) {
    logprintf("Error: the variance-covaraince matrix V is not invertible.\n");
    remlstatus = kRemlNotInvertible;
  }
}

// Within-family model: V is inverted block by block (family_breaks holds
// the last individual of every block but the final one).
void invert_family_V(eInfo* info, MatrixXd& Vi, const VectorXd& v, double& logdet) {
  const ComponentMatrices comps = ComponentMatrices::sparse(info->sparse_a, info->reml_components);
  const Eigen::Index n = comps.order();
  if (comps.size() == 1) {
    if (!invert_residual_only(Vi, n, v[0], logdet)) {
      logprintf("Error: V matrix is not positive-definite.\n");
      remlstatus = kRemlNotInvertible;
    }
    return;
  }
  form_V(comps, v, Vi);
  logdet = 0.0;
  Eigen::Index first = 0;
  const std::size_t blocks = info->family_breaks.size() + 1;
  for (std::size_t b = 0; b < blocks; ++b) {
    const bool last = b + 1 == blocks;
    const Eigen::Index size = last ? n - first : info->family_breaks[b] - first + 1;
    MatrixXd block = Vi.block(first, first, size, size);
    double block_logdet = 0.0;
    if (comput_inverse_logdet_LDLT_mkl_(block, block_logdet)) {
      logdet += block_logdet;
      Vi.block(first, first, size, size) = block;
    } else {
      logprintf("Error: the sub-matrix of V for the %d-th family is not invertible.\n",
                static_cast<int>(b + 1));
      remlstatus = kRemlNotInvertible;
    }
    if (!last) first = info->family_breaks[b] + 1;
  }
}

void constrain_group(double Vp, VectorXd& v, const std::vector<int>& members, int& count) {
  std::vector<bool> raised(members.size(), false);
  double total = 0.0;
  int group_count = 0;
  for (std::size_t m = 0; m < members.size(); ++m) {
    double& value = v[members[m]];
    if (value < 0) {
      total += Vp * 1e-6 - value;
      value = Vp * 1e-6;
      raised[m] = true;
      ++group_count;
    }
  }
  const double delta = total / static_cast<double>(members.size() - group_count);
  for (std::size_t m = 0; m < members.size(); ++m) {
    double& value = v[members[m]];
    if (!raised[m] && value > delta) value -= delta;
  }
  count += group_count;
}

}  // namespace

bool calcu_Vi(eInfo* info, MatrixXd& Vi, VectorXd& varcmp, double& logdet, int&,
              std::vector<MatrixXd>& A) {
  const ComponentMatrices comps = ComponentMatrices::dense(A, info->reml_components);
  if (comps.size() == 1) return invert_residual_only(Vi, comps.order(), varcmp[0], logdet);
  form_V(comps, varcmp, Vi);
  if (info->v_inverse_method == 0) {
    if (comput_inverse_logdet_LDLT_mkl_(Vi, logdet)) return true;
    if (!info->reml_settings.bendV) return false;
    logprintf("Warning: the variance-covaraince matrix V is non-positive definite.\n");
    logprintf(
        "\nSwitching to the \"bending\" approach to invert V. This method hasn't been tested. The "
        "results might not be reliable!\n");
    info->v_inverse_method = 1;
  }
  bend_V(Vi, &logdet);
  return true;
}

double calcu_P(MatrixXd& Vi, MatrixXd& ViX, MatrixXd& XtViX_inv, MatrixXd& P, MatrixXd& X) {
  ViX.noalias() = Vi * X;
  XtViX_inv.noalias() = X.transpose() * ViX;
  double logdet = 0.0;
  if (!comput_inverse_logdet_LU_mkl(XtViX_inv, logdet))
    kernel_fatal(
        "\nError: the X^t * V^-1 * X matrix is not invertible. Please check the covariate(s) "
        "and/or the environmental factor(s).\n");
  const MatrixXd B = ViX * XtViX_inv;  // n x c
  P = Vi;
  P.noalias() -= B * ViX.transpose();
  return logdet;
}

void bend_V(MatrixXd& V, double* logdet) {
  SerialAlgebraBelowOrder serial(static_cast<long>(V.rows()));
  Eigen::SelfAdjointEigenSolver<MatrixXd> eig(V);
  VectorXd e = eig.eigenvalues();
  bending_eigenval(e);
  if (logdet) *logdet = e.array().log().sum();
  e = e.cwiseInverse();
  const MatrixXd& U = eig.eigenvectors();
  const MatrixXd Ue = U * e.asDiagonal();
  V.noalias() = Ue * U.transpose();
}

int constrain_varcmp(double Vp, VectorXd& varcmp) {
  std::vector<int> all(varcmp.size());
  for (std::size_t j = 0; j < all.size(); ++j) all[j] = static_cast<int>(j);
  int count = 0;
  constrain_group(Vp, varcmp, all, count);
  return count;
}

int constrain_varcmp(eInfo* info, VectorXd& varcmp) {
  if (!info->bivariate) return constrain_varcmp(info->pheno_var1, varcmp);
  int count = 0;
  constrain_group(info->pheno_var1, varcmp, info->bivar_positions[0], count);
  constrain_group(info->pheno_var2, varcmp, info->bivar_positions[1], count);
  return count;
}

void calcu_Vi_bivar(eInfo* info, MatrixXd& Vi, VectorXd& v, double& logdet, int&) {
  logdet = 0.0;
  invert_bivariate_V(info, Vi, v, logdet);
}

bool calcu_Vi_within_family(eInfo* info, MatrixXd& Vi, VectorXd& v, double& logdet, int&) {
  invert_family_V(info, Vi, v, logdet);
  return true;
}

namespace {

// The model of a data set: the dense matrices A (or the data set's sparse
// matrices in a bivariate or within-family model) addressed through
// reml_components, with the data set's REML settings behind the hooks.
class DataSetModel {
 public:
  DataSetModel(eInfo* info, MatrixXd& ViX, MatrixXd& XtViX_inv, VectorXd& Py, bool priors_given,
               bool no_constrain, bool fix_rg, MatrixXd& Vi, std::vector<MatrixXd>& A,
               MatrixXd& X, VectorXd& y)
      : info_(info), ViX_(ViX), XtViX_inv_(XtViX_inv), Py_(Py), priors_given_(priors_given),
        no_constrain_(no_constrain), fix_rg_(fix_rg), Vi_(Vi), A_(A), X_(X), y_(y),
        chosen_method_(info->reml_settings.alg) {}

  Eigen::Index size() const { return y_.size(); }
  int components() const { return static_cast<int>(info_->reml_components.size()); }

  // Held correlations of a bivariate model, then iteration 0 (EM unless
  // starting values were given) and the header of iteration 1.
  void begin_iteration(int i, VectorXd& cur) {
    if (fix_rg_) update_A(info_, cur);
    if (i == 0) {
      if (!priors_given_) {
        info_->reml_settings.alg = 2;
        if (loud) logprintf("Calculating prior values of variance components by EM-REML ...\n");
      } else if (loud) {
        std::string row = info_->reml_settings.fixed_var ? "Variance components are fixed at: "
                                                : "Prior values of variance components: ";
        for (Eigen::Index j = 0; j < cur.size(); ++j) {
          if (j) row += " ";
          append_format(row, "%g", cur[j]);
        }
        std::printf("%s\n", row.c_str());
        std::fflush(stdout);
      }
    } else if (i == 1) {
      info_->reml_settings.alg = chosen_method_;
      if (loud) {
        std::string head = "Running ";
        head += chosen_method_ >= 0 && chosen_method_ <= 2 ? kMethodNames[chosen_method_] : "";
        head += " algorithm ...\nIter.\tlogL\t";
        for (int j = 0; j < components(); ++j)
          head += info_->var_names[info_->reml_components[j]] + "\t";
        head += "\n";
        logprint(head.c_str());
      }
    }
  }
  int update_rule(int) const { return info_->reml_settings.alg; }

  // The bivariate and the family-block inverses, else the Cholesky inverse
  // of the dense V (or its bent form); a V that is not positive definite
  // falls back on the components of the previous iteration, whose V was
  // invertible, and ends the fit there: it has not converged.
  VStep invert_V(int i, VectorXd& cur, const VectorXd& prev, VectorXd& varcmp, MatrixXd& Hi,
                 double& logdet) {
    int unused = 0;
    if (info_->bivariate) {
      invert_bivariate_V(info_, Vi_, cur, logdet);
      return VStep::inverted;
    }
    if (info_->within_family) {
      invert_family_V(info_, Vi_, cur, logdet);
      return VStep::inverted;
    }
    if (calcu_Vi(info_, Vi_, cur, logdet, unused, A_)) return VStep::inverted;
    logprintf("Warning: V matrix is not positive-definite.\n");
    varcmp = prev;
    if (!calcu_Vi(info_, Vi_, varcmp, logdet, unused, A_)) {
      logprintf("Error: V matrix is not positive-definite.\n");
      remlstatus = kRemlNotInvertible;
    } else if (i > 0) {
      fisher_covariance(Hi);  // P, Py and the other products still belong to prev
    }
    return VStep::ended;
  }
  double project() { return calcu_P(Vi_, ViX_, XtViX_inv_, info_->reml_p, X_); }
  double y_P_y() const { return y_.dot(Py_); }
  void ai(MatrixXd& Hi, VectorXd& cur, VectorXd& varcmp, double dL) {
    ai_reml(info_, info_->reml_p, Hi, Py_, cur, varcmp, dL, y_, A_);
  }
  void fisher(MatrixXd& Hi, VectorXd& varcmp) {
    reml_equation(info_, info_->reml_p, Hi, Py_, varcmp, y_, A_);
  }
  void em(VectorXd& cur, VectorXd& varcmp) { em_reml(info_, info_->reml_p, Py_, cur, varcmp, y_, A_); }
  // Hi := 2 H^-1 at the P of the data set (the inverse Fisher information),
  // where the last update produced no information matrix of its own.
  void fisher_covariance(MatrixXd& Hi) {
    calcu_Hi(info_, info_->reml_p, Hi, A_);
    Hi *= 2.0;
  }
  bool stop_at_singular_information() const {
    return info_->reml_settings.force_converge && info_->ai_singular;
  }
  // The trait groups of a bivariate model are constrained apart; its genetic
  // correlations are kept within bounds unless bivar_no_rg_constrain.
  int constrain(VectorXd& varcmp) {
    const int constrained = no_constrain_ ? 0 : constrain_varcmp(info_, varcmp);
    if (info_->bivariate && !info_->bivar_no_rg_constrain) constrain_rg(info_, varcmp);
    return constrained;
  }
  bool fixed_variances() const { return info_->reml_settings.fixed_var; }
  bool accepts_no_convergence() const {
    return info_->reml_settings.force_converge || info_->reml_settings.allow_no_converge;
  }
  void report_too_many_constrained() const {
    logprintf(
        "Error: analysis stopped because more than half of the variance components are "
        "constrained. The result would be unreliable.\nPlease have a try to add the option "
        "--reml-no-constrain.\n");
  }

 private:
  eInfo* info_;
  MatrixXd& ViX_;
  MatrixXd& XtViX_inv_;
  VectorXd& Py_;
  const bool priors_given_;
  const bool no_constrain_;
  const bool fix_rg_;
  MatrixXd& Vi_;
  std::vector<MatrixXd>& A_;
  MatrixXd& X_;
  VectorXd& y_;
  const int chosen_method_;
};

}  // namespace

double reml_iteration(eInfo* info, MatrixXd& ViX, MatrixXd& XtViX_inv, MatrixXd& Hi,
                      VectorXd& Py, VectorXd& varcmp, bool priors_given, bool no_constrain,
                      bool fix_rg, MatrixXd& Vi, std::vector<MatrixXd>& A, MatrixXd& X,
                      VectorXd& y) {
  DataSetModel model(info, ViX, XtViX_inv, Py, priors_given, no_constrain, fix_rg, Vi, A, X, y);
  return reml_loop(model, varcmp, Hi, priors_given, info->reml_settings.maxit);
}

}  // namespace EFILE
