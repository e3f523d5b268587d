// --pca: principal components of the individuals from an omics relationship
// matrix, read from ORM files or built from omics data.
#include "omics/analyses/principal_components.h"

#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "base/threads.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/orm_run.h"
#include "omics/data/orm_files.h"

namespace EFILE {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

void check_lapack(const char* routine, lapack_int status) {
  if (status != 0)
    fatal("Error: the eigen-decomposition failed (LAPACK %s returned %d).\n", routine,
          static_cast<int>(status));
}

constexpr OutputErrors kEigenFileErrors{err_fopen, "ERROR: in writing file %s .\n"};

}  // namespace

LeadingEigenpairs leading_eigenpairs(MatrixXd& A, Index count) {
  const Index n = A.rows();
  count = std::clamp<Index>(count, 0, n);
  LeadingEigenpairs r;
  r.values.resize(n);
  r.vectors.resize(n, count);
  if (n == 0) return r;
  SerialAlgebraBelowOrder serial(n);

  const lapack_int order = static_cast<lapack_int>(n);
  const lapack_int lda = static_cast<lapack_int>(A.outerStride());
  // A = Q T Q' with T tridiagonal (diagonal d, off-diagonal e); Q is kept in
  // the lower triangle of A and tau.
  VectorXd d(n), e = VectorXd::Zero(n), tau = VectorXd::Zero(std::max<Index>(n - 1, 1));
  check_lapack("dsytrd", LAPACKE_dsytrd(LAPACK_COL_MAJOR, 'L', order, A.data(), lda, d.data(),
                                        e.data(), tau.data()));

  VectorXd w = d, off = e;
  check_lapack("dsterf", LAPACKE_dsterf(order, w.data(), off.data()));
  r.values = w.reverse();  // dsterf sorts ascending
  if (count == 0) return r;

  // The eigenvectors of T for the `count` largest eigenvalues (indices
  // n - count + 1 .. n in ascending order), then Q times them.
  VectorXd dz = d, ez = e, wz(n);
  MatrixXd Z(n, count);
  std::vector<lapack_int> support(static_cast<std::size_t>(2 * count));
  lapack_int found = 0;
  lapack_logical high_accuracy = 1;
  check_lapack("dstemr",
               LAPACKE_dstemr(LAPACK_COL_MAJOR, 'V', 'I', order, dz.data(), ez.data(), 0.0, 0.0,
                              static_cast<lapack_int>(n - count + 1), order, &found, wz.data(),
                              Z.data(), order, static_cast<lapack_int>(count), support.data(),
                              &high_accuracy));
  if (found != static_cast<lapack_int>(count))
    fatal("Error: the eigen-decomposition found %d of %ld eigenvectors.\n",
          static_cast<int>(found), static_cast<long>(count));
  check_lapack("dormtr", LAPACKE_dormtr(LAPACK_COL_MAJOR, 'L', 'L', 'N', order,
                                        static_cast<lapack_int>(count), A.data(), lda, tau.data(),
                                        Z.data(), order));
  r.vectors = Z.rowwise().reverse();
  // The sign of an eigenvector is arbitrary and may change with the
  // rounding of the reduction (the thread count, say): each is turned so
  // that its entry of largest magnitude (the first of equal ones) is
  // positive.
  for (Index c = 0; c < count; ++c) {
    Index top = 0;
    r.vectors.col(c).cwiseAbs().maxCoeff(&top);
    if (r.vectors(top, c) < 0) r.vectors.col(c) *= -1;
  }
  return r;
}

double eigenvalue_noise_level(const VectorXd& values) {
  if (values.size() == 0) return 0.0;
  return static_cast<double>(values.size()) * std::numeric_limits<double>::epsilon() *
         values.cwiseAbs().maxCoeff();
}

namespace {

void put_eigenval(OutputFile& file, const VectorXd& values) {
  const double cut = eigenvalue_noise_level(values);
  std::string text;
  for (Index k = 0; k < values.size(); ++k)
    text += (std::fabs(values[k]) <= cut ? std::string("0") : atos(values[k])) + "\n";
  file.write(text);
}

void put_eigenvec(OutputFile& file, const eInfo& info, const MatrixXd& vectors, char separator) {
  const std::string sep(1, separator);
  for (Index i = 0; i < vectors.rows(); ++i) {
    const int32_t row = info.indi_keep[static_cast<std::size_t>(i)];
    std::string line = info.indi_fid[row] + sep + info.indi_iid[row];
    for (Index c = 0; c < vectors.cols(); ++c) line += sep + atos(vectors(i, c));
    file.write(line + "\n");
  }
}

}  // namespace

void write_eigen_files(const std::string& prefix, const eInfo& info, const LeadingEigenpairs& pcs,
                       char separator) {
  OutputFile values(prefix + ".eigenval", kEigenFileErrors);
  put_eigenval(values, pcs.values);
  OutputFile vectors(prefix + ".eigenvec", kEigenFileErrors);
  put_eigenvec(vectors, info, pcs.vectors, separator);
  commit_together({&values, &vectors});
}

void write_eigenvec(const std::string& path, const eInfo& info, const MatrixXd& vectors,
                    char separator, const OutputErrors& errors) {
  OutputFile file(path, errors);
  put_eigenvec(file, info, vectors, separator);
  file.commit();
}

void pca(const char* out, const char* efile, const char* befile, const char* orm,
         ProbeSelection probes, IndividualLists indi, PhenotypeArgs pheno, bool orm_bin,
         int orm_alg, bool beta2m, bool m2beta, ValueFilters filters, bool tefile, int data_type,
         bool no_fid, int value_type, double orm_cutoff, bool orm_cutoff_2sides, bool multi_orm,
         int n_components) {
  eInfo info;
  init_einfo(&info);
  // A stored ORM takes precedence over data. An ORM of fewer than two
  // individuals, or one that is 0 for every pair, has no component to
  // find: refused before any file is written.
  if (orm) {
    manipulate_orm(&info, orm, indi.keep, indi.remove, nullptr, orm_cutoff, orm_cutoff_2sides,
                   -2.0, -2, multi_orm, true);
  } else {
    make_orm_from_data(&info, efile, befile, probes, indi, pheno, orm_alg, beta2m, m2beta, filters,
                       tefile, data_type, no_fid, value_type);
  }
  const Index n = info.orm.rows();
  if (n == 0)
    fatal("Error: no individual is left for the principal component analysis.\n");
  if (n == 1)
    fatal("Error: the principal component analysis needs at least two individuals; one is left "
          "(%s %s).\n",
          info.indi_fid[info.indi_keep[0]].c_str(), info.indi_iid[info.indi_keep[0]].c_str());
  require_nonzero_orm(info, orm_alg, orm);
  if (!orm) output_grm(&info, out, orm_bin);
  Eigen::MatrixXf().swap(info.orm_n);

  logprintf("\nPerforming principal component analysis ...\n");
  const Index written = std::min<Index>(std::max(n_components, 1), n);
  const LeadingEigenpairs pcs = leading_eigenpairs(info.orm, written);
  MatrixXd().swap(info.orm);

  const std::string prefix(out);
  write_eigen_files(prefix, info, pcs, ' ');
  logprintf("%d Eigenvalues of  individuals have been saved in %s.\n", static_cast<int>(n),
            (prefix + ".eigenval").c_str());
  logprintf("The first %d eigenvectors of %d individuals have been saved in %s.\n",
            static_cast<int>(written), static_cast<int>(n), (prefix + ".eigenvec").c_str());
}

}  // namespace EFILE
