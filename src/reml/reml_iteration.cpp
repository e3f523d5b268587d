#include "reml/reml_iteration.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <Eigen/Eigenvalues>

#include "base/log.h"
#include "reml/component_matrices.h"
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
// remlstatus -1 when neither inverts V.
void invert_bivariate_V(eInfo* info, MatrixXd& Vi, const VectorXd& v, double& logdet) {
  form_V(ComponentMatrices::sparse(info->sparse_a, info->reml_components), v, Vi);
  if (info->v_inverse_method == 0) {
    if (comput_inverse_logdet_LDLT_mkl_(Vi, logdet)) return;
    info->v_inverse_method = 1;
  }
  if (!comput_inverse_logdet_LU_mkl(Vi, logdet)) {
    logprintf("Error: the variance-covaraince matrix V is not invertible.\n");
    remlstatus = -1;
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
      remlstatus = -1;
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
      remlstatus = -1;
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

// Hi := 2 H^-1 at the P of the data set (the inverse Fisher information);
// used where the last update produced no information matrix of its own.
void fisher_covariance(eInfo* info, MatrixXd& Hi, std::vector<MatrixXd>& A) {
  calcu_Hi(info, info->reml_p, Hi, A);
  Hi *= 2.0;
}

void report_iteration(int i, double L, const VectorXd& varcmp, int constrained,
                      bool priors_given) {
  std::string line;
  if (i >= 1) {
    char head[64];
    std::snprintf(head, sizeof(head), "%d\t%.2f\t", i, L);
    line = head;
    for (Eigen::Index j = 0; j < varcmp.size(); ++j) append_format(line, "%.5f\t", varcmp[j]);
    if (constrained > 0)
      line += "(" + std::to_string(constrained) + " component(s) constrained)\n";
    else
      line += "\n";
  } else {
    if (!priors_given) {
      line = "Updated prior values: ";
      for (Eigen::Index j = 0; j < varcmp.size(); ++j) append_format(line, "%f\t", varcmp[j]);
      line += "\n";
    }
    append_format(line, "logL: %.3f\n", L);
  }
  logprint(line.c_str());
}

const char* const kFixedWarning =
    "Warning: the model is evaluated at fixed variance components. The likelihood might not be "
    "maximised.\n";
const char* const kNotConvergedWarning =
    "Warning: Log-likelihood not converged. Results are not reliable.\n";

}  // namespace

bool calcu_Vi(eInfo* info, MatrixXd& Vi, VectorXd& varcmp, double& logdet, int&,
              std::vector<MatrixXd>& A) {
  const ComponentMatrices comps = ComponentMatrices::dense(A, info->reml_components);
  if (comps.size() == 1) return invert_residual_only(Vi, comps.order(), varcmp[0], logdet);
  form_V(comps, varcmp, Vi);
  if (info->v_inverse_method == 0) {
    if (comput_inverse_logdet_LDLT_mkl_(Vi, logdet)) return true;
    if (!info->reml_bend_v) return false;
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

void report_reml_iteration(int i, double L, const VectorXd& varcmp, int constrained,
                           bool priors_given) {
  report_iteration(i, L, varcmp, constrained, priors_given);
}

bool reml_converged(const VectorXd& varcmp, const VectorXd& cur, double dL) {
  const double change = (varcmp - cur).squaredNorm() / varcmp.squaredNorm();
  return change < 1e-8 && (std::fabs(dL) < 1e-4 || (std::fabs(dL) < 1e-2 && dL < 0));
}

void set_converged_outcome(const VectorXd& varcmp, int constrained) {
  const Eigen::Index k = varcmp.size();
  bool boundary = false;
  for (Eigen::Index j = 0; j < k; ++j)
    if (varcmp[j] < 1e-6) boundary = true;
  const double s = varcmp.sum();
  if (std::fabs(s) < 1e-6) {
    boundary = true;
  } else if (k > 1) {
    for (Eigen::Index j = 0; j < k - 1; ++j)
      if (varcmp[j] / s > 0.999999) boundary = true;
  }
  if (boundary) remlstatus = -3;
  if (constrained > 0) remlstatus = -5;
}

void calcu_Vi_bivar(eInfo* info, MatrixXd& Vi, VectorXd& v, double& logdet, int&) {
  logdet = 0.0;
  invert_bivariate_V(info, Vi, v, logdet);
}

bool calcu_Vi_within_family(eInfo* info, MatrixXd& Vi, VectorXd& v, double& logdet, int&) {
  invert_family_V(info, Vi, v, logdet);
  return true;
}

double reml_iteration(eInfo* info, MatrixXd& ViX, MatrixXd& XtViX_inv, MatrixXd& Hi,
                      VectorXd& Py, VectorXd& varcmp, bool priors_given, bool no_constrain,
                      bool fix_rg, MatrixXd& Vi, std::vector<MatrixXd>& A, MatrixXd& X,
                      VectorXd& y) {
  const int chosen_method = info->reml_method;
  const int k = static_cast<int>(info->reml_components.size());
  VectorXd cur = varcmp, prev = varcmp;
  const VectorXd start = varcmp;
  double prevL = -1e20, dL = 1000;
  int constrained = 0;
  int unused = 0;
  int i = 0;

  while (i < info->reml_max_iter) {
    if (fix_rg) update_A(info, cur);
    if (i == 0) {
      cur = start;
      if (!priors_given) {
        info->reml_method = 2;
        if (loud) logprintf("Calculating prior values of variance components by EM-REML ...\n");
      } else if (loud) {
        std::string row = info->reml_fixed_var ? "Variance components are fixed at: "
                                               : "Prior values of variance components: ";
        for (Eigen::Index j = 0; j < cur.size(); ++j) {
          if (j) row += " ";
          append_format(row, "%g", cur[j]);
        }
        std::printf("%s\n", row.c_str());
        std::fflush(stdout);
      }
    } else if (i == 1) {
      info->reml_method = chosen_method;
      if (loud) {
        std::string head = "Running ";
        head += chosen_method >= 0 && chosen_method <= 2 ? kMethodNames[chosen_method] : "";
        head += " algorithm ...\nIter.\tlogL\t";
        for (int j = 0; j < k; ++j) head += info->var_names[info->reml_components[j]] + "\t";
        head += "\n";
        logprint(head.c_str());
      }
    }

    // V^-1 and log|V| at cur.
    double logdet = 0.0;
    if (info->bivariate) {
      invert_bivariate_V(info, Vi, cur, logdet);
    } else if (info->within_family) {
      invert_family_V(info, Vi, cur, logdet);
    } else if (!calcu_Vi(info, Vi, cur, logdet, unused, A)) {
      // Fall back to the components of the previous iteration, whose V was
      // invertible, and stop there: the fit has not converged.
      logprintf("Warning: V matrix is not positive-definite.\n");
      varcmp = prev;
      if (!calcu_Vi(info, Vi, varcmp, logdet, unused, A)) {
        logprintf("Error: V matrix is not positive-definite.\n");
        remlstatus = -1;
      } else if (i > 0) {
        // P, Py and the other products still belong to prev.
        fisher_covariance(info, Hi, A);
      }
      break;
    }
    if (remlstatus == -1) return prevL;

    const double logdet_XVX = calcu_P(Vi, ViX, XtViX_inv, info->reml_p, X);
    if (remlstatus == -1) return prevL;

    switch (info->reml_method) {
      case 0: ai_reml(info, info->reml_p, Hi, Py, cur, varcmp, dL, y, A); break;
      case 1: reml_equation(info, info->reml_p, Hi, Py, varcmp, y, A); break;
      case 2: em_reml(info, info->reml_p, Py, cur, varcmp, y, A); break;
      default: break;
    }
    const double L = -0.5 * (logdet + logdet_XVX + y.dot(Py));
    if (remlstatus == -1) return L;

    if (info->reml_force_converge && info->ai_singular) {
      if (info->reml_fixed_var)
        logprint(kFixedWarning);
      else if (loud)
        logprint(kNotConvergedWarning);
      return L;
    }

    if (!no_constrain) constrained = constrain_varcmp(info, varcmp);
    if (info->bivariate && !info->bivar_no_rg_constrain) constrain_rg(info, varcmp);

    if (loud) report_iteration(i, L, varcmp, constrained, priors_given);

    if (info->reml_fixed_var) {
      varcmp = cur;
      logprint(kFixedWarning);
      return L;
    }
    if (2 * constrained > k) {
      logprintf(
          "Error: analysis stopped because more than half of the variance components are "
          "constrained. The result would be unreliable.\nPlease have a try to add the option "
          "--reml-no-constrain.\n");
      remlstatus = -2;
      return L;
    }
    if ((info->reml_force_converge || info->reml_allow_no_converge) && L < prevL) {
      varcmp = cur;
      fisher_covariance(info, Hi, A);
      if (loud) logprint(kNotConvergedWarning);
      return L;
    }

    dL = L - prevL;
    if (reml_converged(varcmp, cur, dL)) {
      set_converged_outcome(varcmp, constrained);
      if (info->reml_method == 2) fisher_covariance(info, Hi, A);
      if (info->reml_fixed_var)
        logprint(kFixedWarning);
      else if (loud)
        logprint("Log-likelihood ratio converged.\n");
      return L;
    }

    prev = cur;
    cur = varcmp;
    prevL = L;
    ++i;
  }

  // The loop ended without meeting the convergence rule.
  if (info->reml_fixed_var) logprint(kFixedWarning);
  if (!info->reml_force_converge && !info->reml_allow_no_converge) {
    if (remlstatus != -1) {
      logprintf(
          "Error: Log-likelihood not converged (stop after %d iteractions). \nYou can specify the "
          "option --reml-maxit to allow for more iterations.\n",
          i);
      remlstatus = -4;
    }
  } else if (loud && !info->reml_fixed_var) {
    logprint(kNotConvergedWarning);
  }
  return prevL;
}

}  // namespace EFILE
