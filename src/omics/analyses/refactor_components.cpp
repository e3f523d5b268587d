// --refactor: ReFACTor components of a BOD data set: <out>.eigenval and
// <out>.eigenvec (tab-separated).
#include "omics/analyses/refactor_components.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include "base/log.h"
#include "base/parallel_errors.h"
#include "base/threads.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/principal_components.h"
#include "omics/data/covariates.h"
#include "omics/data/loading.h"
#include "omics/data/standardisation.h"

namespace EFILE {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// Columns of L formed and measured per block.
constexpr Index kDistanceBlock = 256;

// The lower triangle of A' A (transposed) or A A' (not), n x n.
MatrixXd gram_lower(const MatrixXd& A, bool transposed) {
  const Index order = transposed ? A.cols() : A.rows();
  const Index inner = transposed ? A.rows() : A.cols();
  MatrixXd G(order, order);
  // The zero factor on G means its uninitialised cells are not read. Only the lower triangle is
  // filled, so whatever takes G must not read the upper one.
  cblas_dsyrk(CblasColMajor, CblasLower, transposed ? CblasTrans : CblasNoTrans,
              static_cast<int>(order), static_cast<int>(inner), 1.0, A.data(),
              static_cast<int>(A.rows()), 0.0, G.data(), static_cast<int>(order));
  return G;
}

bool all_zero(const double* v, Index n) {
  for (Index i = 0; i < n; ++i)
    if (v[i] != 0.0) return false;
  return true;
}

}  // namespace

// Returns W (n x K) and Z (K x m), whose product is the rank-K approximation of X. The
// eigenproblem is solved on the smaller side: 200 individuals by 400000 probes need a 200 x 200
// matrix, not one of order 400000.
LowRankFactors low_rank_approximation(const MatrixXd& X, int K) {
  const Index n = X.rows(), m = X.cols();
  LowRankFactors f;
  if (n <= m) {
    MatrixXd G = gram_lower(X, false);
    f.W = leading_eigenpairs(G, K).vectors;
    // The columns of W are orthonormal, so W' X holds the coordinates of each probe in their span;
    // the other branch reaches the same product from the probe side as (X V) V'.
    f.Z.noalias() = f.W.transpose() * X;
  } else {
    MatrixXd G = gram_lower(X, true);
    const MatrixXd V = leading_eigenpairs(G, K).vectors;
    f.W.noalias() = X * V;
    f.Z = V.transpose();
  }
  return f;
}

// Squared distance of each column of X from the matching column of W Z, after that column is
// centred and scaled again. Infinity marks a probe without a defined distance. The full product is
// not formed: each thread holds at most 256 of its columns.
std::vector<double> site_distances(const MatrixXd& X, const LowRankFactors& L) {
  const Index n = X.rows(), m = X.cols();
  const double undefined = std::numeric_limits<double>::infinity();
  std::vector<double> distance(static_cast<std::size_t>(m), undefined);
  // Rounded up, so 600 probes make three blocks, the last 88 wide.
  const Index blocks = (m + kDistanceBlock - 1) / kDistanceBlock;
  ParallelErrors errors;
  {
    SingleThreadedAlgebra single;
#pragma omp parallel
    {
      MatrixXd Lb;
#pragma omp for schedule(static)
      for (Index b = 0; b < blocks; ++b) {
        // An exception must not leave an OpenMP region, and the loop cannot be broken out of. The
        // first failures are therefore recorded, later blocks are skipped, and the run ends after
        // the region.
        if (errors.failed()) continue;
        try {
          const Index j0 = b * kDistanceBlock, width = std::min(kDistanceBlock, m - j0);
          Lb.noalias() = L.W * L.Z.middleCols(j0, width);
          for (Index jj = 0; jj < width; ++jj) {
            const Index j = j0 + jj;
            if (all_zero(X.col(j).data(), n)) continue;
            double* l = Lb.col(jj).data();
            const uint64_t count = centre_entries(l, n, 1);
            // An approximated column without spread cannot be standardised, so its distance stays
            // infinite.
            if (scale_entries(l, n, 1, count) == 0.0) continue;
            double d = 0.0;
            for (Index i = 0; i < n; ++i) {
              const double r = X(i, j) - l[i];
              d += r * r;
            }
            distance[static_cast<std::size_t>(j)] = d;
          }
        } catch (const std::exception& error) {
          errors.record(std::string("Error: ") + error.what() + "\n");
        }
      }
    }
  }
  errors.terminate_if_failed();
  return distance;
}

// Indices of the t probes with the smallest finite distances, in ascending order, or of all finite
// ones when there are no more than t. Distances 4, infinity, 1, 1 with t = 1 give probe 2, because
// ties go to the lower index.
std::vector<int> select_sites(const std::vector<double>& distance, int t) {
  std::vector<int> sites;
  for (std::size_t j = 0; j < distance.size(); ++j)
    if (std::isfinite(distance[j])) sites.push_back(static_cast<int>(j));
  if (t < static_cast<int>(sites.size())) {
    const auto closer = [&](int a, int b) {
      return distance[a] < distance[b] || (distance[a] == distance[b] && a < b);
    };
    std::nth_element(sites.begin(), sites.begin() + t, sites.end(), closer);
    sites.resize(static_cast<std::size_t>(t));
    // nth_element leaves the chosen indices in no defined order; sorting fixes the column order of
    // the matrix built from them.
    std::sort(sites.begin(), sites.end());
  }
  return sites;
}

void getRefactor(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
                 CovariateArgs covar, int celltype_num, int dmr_num, int n_components) {
  if (!befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --befile.\n");
  if (celltype_num < 1)
    fatal("Error: please input the cell type number by the option --celltype-num.\n");
  if (dmr_num < 1) fatal("Error: please input the DMR number by the option --dmr-num.\n");
  if (n_components < 1) n_components = celltype_num;

  // The covariate files only narrow the individuals, before the values are
  // read; their values are not used.
  eInfo info;
  init_einfo(&info);
  OmicsInput input;
  input.befile = befile;
  load_omics_data(&info, input, probes, indi, DataTypeSwitches{}, [&](eInfo* data) {
    if (covar.covar) read_cov(data, covar.covar, false);
    if (covar.qcovar) read_cov(data, covar.qcovar, true);
  });
  const Index n = static_cast<Index>(info.indi_keep.size());
  const Index m = static_cast<Index>(info.probe_keep.size());
  // Checked after loading, when the selections have settled both counts. The smaller one is the
  // order of the Gram matrix, which has no more eigenvectors than that.
  if (celltype_num > std::min(n, m))
    fatal("Error: --celltype-num %d is above the number of individuals (%ld) or of probes (%ld).\n",
          celltype_num, static_cast<long>(n), static_cast<long>(m));

  logprintf("Centering and standardizing probes...\n");
  MatrixXd X;
  {
    PresenceBits present;
    std_probe(&info, present, true, X, false);
  }
  info.values.clear();

  logprintf("Generating low rank approximation matrix...\n");
  const LowRankFactors L = low_rank_approximation(X, celltype_num);
  logprintf("Centering and standardizing probes of rank approximation matrix...\n");
  logprintf("Caculating the distance between the raw matrix and the low rank approximation "
            "matrix...\n");
  const std::vector<double> distance = site_distances(X, L);
  const std::vector<int> sites = select_sites(distance, dmr_num);
  const long left_out = static_cast<long>(m) - static_cast<long>(
      std::count_if(distance.begin(), distance.end(), [](double d) { return std::isfinite(d); }));
  if (left_out > 0)
    logprintf("%ld probes without variation are left out of the site selection.\n", left_out);
  if (sites.empty()) fatal("Error: no probe varies among the included individuals.\n");
  logprintf("Getting the sparse matrix %ld by %ld...\n", static_cast<long>(n),
            static_cast<long>(sites.size()));

  MatrixXd M(n, static_cast<Index>(sites.size()));
  for (std::size_t k = 0; k < sites.size(); ++k) M.col(static_cast<Index>(k)) = X.col(sites[k]);
  // Swapping with an empty matrix frees X's storage before the next Gram matrix is allocated; the
  // chosen columns are already copied into M.
  MatrixXd().swap(X);
  logprintf("Computing the Refactor PCs...\n");
  // The product is taken over the sites, giving an n x n matrix whose eigenvectors have one entry
  // per individual.
  MatrixXd G = gram_lower(M, false);
  MatrixXd().swap(M);
  // The component count is capped by the individuals, not by the sites: with 50 individuals, a
  // request for 80 writes 50.
  const Index written = std::min<Index>(n_components, n);
  const LeadingEigenpairs pcs = leading_eigenpairs(G, written);

  const std::string prefix(out);
  write_eigen_files(prefix, info, pcs, '\t');
  logprintf("Eigenvalues of %llu  individuals have been saved in %s.\n",
            static_cast<unsigned long long>(n), (prefix + ".eigenval").c_str());
  logprintf("The first %d eigenvectors of %llu individuals have been saved in %s.\n",
            static_cast<int>(written), static_cast<unsigned long long>(n),
            (prefix + ".eigenvec").c_str());
}

}  // namespace EFILE
