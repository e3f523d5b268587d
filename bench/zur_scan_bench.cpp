// Times the parts of a ZUR scan on a generated data set of n individuals and
// m probes (a few latent factors, 1 % missing values) with T threads:
//   ORM    make_erm (algorithm 1): the n x m by m x n product and the counts
//   REML   one AI-REML fit of V(O) and V(e), intercept only
//   probes mlma_calcu_stat over every probe, V^-1 in single precision
//   sgemm  one bare single-precision product V^-1 (n x n) times all probes
//          (n x m), multi-threaded OpenBLAS: the same shape as the probe loop
//
//   zur_scan_bench n m threads
#include <cblas.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/log.h"
#include "base/threads.h"
#include "omics/data/einfo.h"
#include "omics/data/orm.h"
#include "reml/probe_mixed_model_stats.h"
#include "reml/reml_on_omics.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void generate(EFILE::eInfo* info, int n, int m) {
  EFILE::init_einfo(info);
  std::mt19937_64 rng(12345);
  std::normal_distribution<double> g;
  std::uniform_real_distribution<double> u;
  const int K = 4;
  Eigen::MatrixXd F(n, K), L(K, m);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < K; ++k) F(i, k) = g(rng);
  for (int k = 0; k < K; ++k)
    for (int j = 0; j < m; ++j) L(k, j) = 0.8 * g(rng);
  info->indi_count = n;
  info->probe_count = m;
  for (int i = 0; i < n; ++i) {
    info->indi_fid.push_back("F" + std::to_string(i));
    info->indi_iid.push_back("I" + std::to_string(i));
    info->indi_keep.push_back(i);
    info->indi_index[info->indi_fid[i] + ":" + info->indi_iid[i]] = i;
  }
  for (int j = 0; j < m; ++j) {
    info->probe_id.push_back("p" + std::to_string(j));
    info->probe_keep.push_back(j);
  }
  info->values.resize(static_cast<std::size_t>(n) * m);
  for (int j = 0; j < m; ++j) {
    const Eigen::VectorXd col = F * L.col(j);
    for (int i = 0; i < n; ++i)
      info->values[static_cast<std::size_t>(j) * n + i] =
          u(rng) < 0.01 ? EFILE::MISSING_VALUE : 5.0 + col(i) + g(rng);
  }
  info->indi_pheno.resize(n);
  for (int i = 0; i < n; ++i) info->indi_pheno[i] = g(rng);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int m = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 4;
  thread_num = threads;
  apply_thread_count(threads);
  mem_left = 1 << 20;

  EFILE::eInfo info;
  generate(&info, n, m);
  std::FILE* screen = stdout;
  std::FILE* quiet = std::fopen("/dev/null", "w");

  auto t0 = std::chrono::steady_clock::now();
  stdout = quiet;
  EFILE::make_erm(&info, 0, true, nullptr, false, false);
  stdout = screen;
  const double t_orm = seconds_since(t0);

  std::vector<Eigen::MatrixXd> A(2);
  A[0] = info.orm;
  A[1] = Eigen::MatrixXd::Identity(n, n);
  info.orm.resize(0, 0);
  info.orm_n.resize(0, 0);
  info.reml_components = {0, 1};
  info.var_names = {"V(O)", "V(e)"};
  info.hsq_names = {"V(O)/Vp"};
  Eigen::VectorXd y = Eigen::Map<Eigen::VectorXd>(info.indi_pheno.data(), n);
  Eigen::MatrixXd X = Eigen::MatrixXd::Ones(n, 1), Vi;
  std::vector<double> priors, priors_var;
  const std::string out = "/tmp/zur_scan_bench_" + std::to_string(getpid());
  t0 = std::chrono::steady_clock::now();
  stdout = quiet;
  remlstatus = 0;
  EFILE::reml(&info, false, true, priors, priors_var, -2, -2, false, true, true, 1, X, y, A, Vi, out);
  stdout = screen;
  const double t_reml = seconds_since(t0);
  std::remove((out + ".rsq").c_str());
  if (remlstatus != 0 && remlstatus != -3 && remlstatus != -5)
    std::printf("note: REML outcome %d\n", remlstatus);

  Eigen::MatrixXd().swap(info.reml_p);
  std::vector<Eigen::MatrixXd>().swap(A);
  const Eigen::VectorXd y_adj = y - X * info.fixed_effects;
  Eigen::VectorXd beta, se, p;
  t0 = std::chrono::steady_clock::now();
  stdout = quiet;
  EFILE::mlma_calcu_stat(y_adj, &info, Vi, beta, se, p);
  stdout = screen;
  const double t_probes = seconds_since(t0);

  // The bare product of the same shape, on the whole team.
  Eigen::MatrixXf vif = Vi.cast<float>();
  Eigen::MatrixXf xf(n, m), wf(n, m);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) xf(i, j) = static_cast<float>(info.values[static_cast<std::size_t>(j) * n + i]);
  t0 = std::chrono::steady_clock::now();
  cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, m, n, 1.0f, vif.data(), n, xf.data(), n,
              0.0f, wf.data(), n);
  const double t_sgemm = seconds_since(t0);

  std::printf("n %d  m %d  threads %d\n", n, m, threads);
  std::printf("  ORM (make_erm)        %8.3f s\n", t_orm);
  std::printf("  REML fit              %8.3f s\n", t_reml);
  std::printf("  probe statistics      %8.3f s\n", t_probes);
  std::printf("  bare sgemm Vi * X     %8.3f s\n", t_sgemm);
  std::printf("  probes / sgemm        %8.2f\n", t_probes / t_sgemm);
  std::printf("  probes / ORM          %8.2f\n", t_probes / t_orm);
  std::fclose(quiet);
  return 0;
}
