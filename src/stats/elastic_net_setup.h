// Preparatory stages of an elastic-net regression of a Gaussian response on
// a dense predictor matrix: internal constants, the check for constant
// predictors, the weighting and standardisation of predictors and response,
// the rescaling of the bounds matrix and the input checks. No model is fitted
// here: the path fit (elnet1) and the cross-validation (cv_glmnet) are empty,
// and the entries return after their checks.
#pragma once

#include <string>

#include <Eigen/Dense>

namespace ELNET {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Eigen::VectorXi;

// Error code of elnetu when no variable is usable.
constexpr int kNoUsableVariable = 7777;

// The internal constants: 1e-5, 1e-6, 9.9e35, 5, 0.999, 1e-9, 250.
void get_int_parms(double& sml, double& eps, double& big, int& mnlam, double& rsqmax, double& pmin,
                   double& exmx);

// ju[j] = 1 when column j of the first `no` rows of x is not constant (a
// value that is not a number differs from everything), else 0.
void chkvars(int no, int ni, const MatrixXd& x, VectorXi& ju);

// Weights (normalised to sum 1) and standardises x and y in place for the
// usable variables ju, and writes the column means xm, scales xs, scaled
// sums of squares xv, the response mean ym and scale ys, and the inner
// products g of the standardised response with the standardised columns.
// isd: standardise the columns; intr: fit an intercept (centre). jerr is not
// written.
void standard(int no, int ni, MatrixXd& x, VectorXd& y, VectorXd& w, int isd, int intr,
              const VectorXi& ju, VectorXd& g, VectorXd& xm, VectorXd& xs, double& ym, double& ys,
              VectorXd& xv, int& jerr);

// Usable flags (constant columns and the exclusion list jd = {m, indices...}
// left out), jerr = 7777 when none is usable; otherwise standardises x, y and
// w, rescales the bounds cl (by 1/ys, and by xs per column when isd > 0) and
// calls elnet1. lmu .. nlp are not written.
void elnetu(double& parm, int& no, int& ni, MatrixXd& x, VectorXd& y, VectorXd& w, VectorXi& jd,
            VectorXd& vp, MatrixXd& cl, int& ne, int& nx, int& nlam, double& flmin, VectorXd& ulam,
            double& thr, int& isd, int& intr, int& maxit, int& lmu, VectorXd& a0, MatrixXd& ca,
            VectorXi& ia, VectorXi& nin, VectorXd& rsq, VectorXd& alm, int& nlp, int& jerr);

// The path fit: not built (empty).
void elnet1(double& beta, int& ni, VectorXi& ju, VectorXd& vp, MatrixXd& cl, VectorXd& g, int& no,
            int& ne, int& nx, MatrixXd& x, int& nlam, double& flmin, VectorXd& ulam, double& thr,
            int& maxit, VectorXd& xv, int& lmu, MatrixXd& ao, VectorXi& ia, VectorXi& kin,
            VectorXd& rsqo, VectorXd& almo, int& nlp, int& jerr);

// Entry with offsets: subtracts the offsets from the response and ends the
// run with "ERROR: y is constant.\n" when the response is empty or constant
// (weighted); otherwise returns without a fit.
void elnet(MatrixXd& x, VectorXd& y, VectorXd& w, VectorXd& offset, std::string& family,
           double& alpha, int& nlambda, int& dfmax, VectorXi& exclude, VectorXd& penalty,
           MatrixXd& limits, int& pmax, int& standardize, int& intercept, double& lambda_min_ratio,
           VectorXd& lambda, double& thresh, int& maxit, int& type_gaussian, std::string& type,
           int& nlp);

// Entry without offsets: ends the run when the row count of x differs from
// the length of y; otherwise returns without a fit.
void glmnet(MatrixXd& x, VectorXd& y, std::string& family, double& alpha, int& nlambda,
            bool standardize, bool intercept);

// Cross-validation: not built (empty).
void cv_glmnet(MatrixXd& x, VectorXd& y, std::string& family, VectorXd& weights, VectorXd& offset,
               int& nfolds, VectorXd& lambda, VectorXd& cvm, VectorXi& foldid, double& lambda_min,
               double& lambda_1se);

}  // namespace ELNET
