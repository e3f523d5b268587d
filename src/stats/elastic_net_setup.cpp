/*
 * Turns a weighted Gaussian regression into one where plain dot products already carry the
 * weights. elnetu runs the stages in order: chkvars flags usable columns, the exclusion list
 * clears more flags, standard transforms the data, and the bounds follow onto the same scale
 * before elnet1 is called. x, y, w and cl are overwritten in the caller's storage. elnet and
 * glmnet check their own inputs and call none of these stages.
 */
#include "stats/elastic_net_setup.h"

#include <cmath>
#include <vector>

#include "base/kernel_fatal.h"
#include "base/vector_utils.h"

namespace ELNET {

void get_int_parms(double& sml, double& eps, double& big, int& mnlam, double& rsqmax, double& pmin,
                   double& exmx) {
  sml = 1e-5;
  eps = 1e-6;
  big = 9.9e35;
  mnlam = 5;
  rsqmax = 0.999;
  pmin = 1e-9;
  exmx = 250.0;
}

void chkvars(int no, int ni, const MatrixXd& x, VectorXi& ju) {
  if (ju.size() != ni) ju.resize(ni);
  for (int j = 0; j < ni; ++j) {
    ju(j) = 0;
    const double first = x(0, j);
    for (int i = 1; i < no; ++i) {
      if (x(i, j) != first) {  // also true when either is not a number
        ju(j) = 1;
        break;
      }
    }
  }
}

namespace {
// A vector that already has the right length keeps its contents, which is how the ones elnetu puts
// in xs survive for columns that standard skips.
void size_to(VectorXd& v, int n) {
  if (v.size() != n) v = VectorXd::Zero(n);
}
}  // namespace

void standard(int no, int ni, MatrixXd& x, VectorXd& y, VectorXd& w, int isd, int intr,
              const VectorXi& ju, VectorXd& g, VectorXd& xm, VectorXd& xs, double& ym, double& ys,
              VectorXd& xv, int& jerr) {
  size_to(g, ni);
  size_to(xm, ni);
  size_to(xs, ni);
  size_to(xv, ni);
  auto wv = w.head(no);
  // wv is a view, so the caller's weights are normalised in place; their sum must not be 0. v is
  // taken afterwards because its squares have to add up to 1.
  wv /= wv.sum();
  const VectorXd v = wv.array().sqrt().matrix();
  auto yv = y.head(no);
  if (intr != 0) {
    for (int j = 0; j < ni; ++j) {
      if (ju(j) == 0) continue;
      auto col = x.col(j).head(no);
      xm(j) = wv.dot(col);
      // With the root of the weight in each value, a plain sum of squares is the weighted
      // variance. For equal weights, (1, 5) has mean 3, becomes about (-1.41, 1.41) and gives xv =
      // 4 and xs = 2.
      col = (v.array() * (col.array() - xm(j))).matrix();
      xv(j) = col.squaredNorm();
      if (isd > 0) xs(j) = std::sqrt(xv(j));
    }
    if (isd > 0) {
      for (int j = 0; j < ni; ++j) {
        // A constant column would have scale 0; its cleared flag keeps it out of this division.
        if (ju(j) != 0) x.col(j).head(no) /= xs(j);
      }
      xv.setOnes();
    } else {
      xs.setOnes();
    }
    ym = wv.dot(yv);
    yv = (v.array() * (yv.array() - ym)).matrix();
    ys = yv.norm();
    yv /= ys;
  } else {
    ym = 0.0;
    yv = (v.array() * yv.array()).matrix();
    // The squares of v are the weights, so s is the weighted mean: y is scaled by its spread about
    // that mean without being centred.
    const double s = v.dot(yv);
    ys = std::sqrt(yv.squaredNorm() - s * s);
    yv /= ys;
    for (int j = 0; j < ni; ++j) {
      if (ju(j) == 0) continue;
      auto col = x.col(j).head(no);
      xm(j) = 0.0;
      col = (v.array() * col.array()).matrix();
      xv(j) = col.squaredNorm();
      if (isd == 0) {
        xs(j) = 1.0;
      } else {
        const double vc = v.dot(col);
        const double bj = vc * vc;
        // Second moment less squared mean leaves the variance. For equal weights, (1, 5) gives xv
        // = 13, bj = 9 and cj = 4, so xs = 2 and the final xv is 1 + 9/4 = 3.25, the scaled
        // column's sum of squares.
        const double cj = xv(j) - bj;
        xs(j) = std::sqrt(cj);
        col /= xs(j);
        xv(j) = 1.0 + bj / cj;
      }
    }
  }
  g.setZero();
  for (int j = 0; j < ni; ++j) {
    if (ju(j) != 0) g(j) = yv.dot(x.col(j).head(no));
  }
}

void elnetu(double& parm, int& no, int& ni, MatrixXd& x, VectorXd& y, VectorXd& w, VectorXi& jd,
            VectorXd& vp, MatrixXd& cl, int& ne, int& nx, int& nlam, double& flmin, VectorXd& ulam,
            double& thr, int& isd, int& intr, int& maxit, int& lmu, VectorXd& a0, MatrixXd& ca,
            VectorXi& ia, VectorXi& nin, VectorXd& rsq, VectorXd& alm, int& nlp, int& jerr) {
  VectorXi ju(ni);
  chkvars(no, ni, x, ju);
  // Exclusion list: a count, then that many indices from 0. Only entries
  // that are present and name a variable are used.
  if (jd.size() > 0) {
    const int count = jd(0);
    for (int k = 1; k <= count && k < jd.size(); ++k) {
      const int j = jd(k);
      if (j >= 0 && j < ni) ju(j) = 0;
    }
  }
  if (ju.maxCoeff() <= 0) {
    jerr = kNoUsableVariable;
    return;
  }
  VectorXd g = VectorXd::Zero(ni), xm = VectorXd::Zero(ni), xv = VectorXd::Zero(ni);
  // Scales of unusable variables are never computed; 1 leaves their bounds
  // as they are.
  VectorXd xs = VectorXd::Ones(ni);
  double ym = 0.0, ys = 0.0;
  standard(no, ni, x, y, w, isd, intr, ju, g, xm, xs, ym, ys, xv, jerr);
  // A coefficient on the scaled data is the original times xs over ys, so its bounds move
  // likewise: with ys = 4 and xs = 2, a bound of 10 becomes 5.
  cl /= ys;
  if (isd > 0) {
    for (int j = 0; j < ni && j < cl.cols(); ++j) cl.col(j) *= xs(j);
  }
  elnet1(parm, ni, ju, vp, cl, g, no, ne, nx, x, nlam, flmin, ulam, thr, maxit, xv, lmu, ca, ia,
         nin, rsq, alm, nlp, jerr);
}

void elnet1(double&, int&, VectorXi&, VectorXd&, MatrixXd&, VectorXd&, int&, int&, int&, MatrixXd&,
            int&, double&, VectorXd&, double&, int&, VectorXd&, int&, MatrixXd&, VectorXi&,
            VectorXi&, VectorXd&, VectorXd&, int&, int&) {}

void elnet(MatrixXd& x, VectorXd& y, VectorXd& w, VectorXd& offset, std::string& family,
           double& alpha, int& nlambda, int& dfmax, VectorXi& exclude, VectorXd& penalty,
           MatrixXd& limits, int& pmax, int& standardize, int& intercept, double& lambda_min_ratio,
           VectorXd& lambda, double& thresh, int& maxit, int& type_gaussian, std::string& type,
           int& nlp) {
  // The offsets are subtracted where they exist: a shorter offsets vector
  // is never read past its end.
  const Eigen::Index common = std::min(y.size(), offset.size());
  if (offset.size() > 0) y.head(common) -= offset.head(common);
  std::vector<double> yy(y.data(), y.data() + y.size()), ww(w.data(), w.data() + w.size());
  const double ym = weight_mean(yy, ww);
  double spread = 0.0;
  // The spread is that of the response after the offsets: y = (3, 5) with offsets (1, 3) is (2, 2)
  // and counts as constant.
  for (Eigen::Index i = 0; i < y.size(); ++i) spread += w(i) * (y(i) - ym) * (y(i) - ym);
  if (y.size() == 0 || spread == 0.0) kernel_fatal("ERROR: y is constant.\n");
}

void glmnet(MatrixXd& x, VectorXd& y, std::string& family, double& alpha, int& nlambda,
            bool standardize, bool intercept) {
  if (x.rows() != y.size())
    kernel_fatalf("number of observations in y (%ld) not equal to the number of rows of x (%ld)",
                  static_cast<long>(y.size()), static_cast<long>(x.rows()));
}

void cv_glmnet(MatrixXd&, VectorXd&, std::string&, VectorXd&, VectorXd&, int&, VectorXd&, VectorXd&,
               VectorXi&, double&, double&) {}

}  // namespace ELNET
