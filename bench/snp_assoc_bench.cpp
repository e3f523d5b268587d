// Times the marginal SNP scans (linear, logistic) and the SNP mixed-model
// statistics on a PLINK set with a trait and covariates, and writes the
// results for the reference run to compare.
// Usage: snp_assoc_bench prefix threads out-prefix
//   reads prefix.{fam,bim,bed}, prefix.phen, prefix.binphen, prefix.qcovar;
//   writes out-prefix.linear (testLinear's table), out-prefix.logistic, and
//   out-prefix.mlm (beta, se of the plain and covariate forms, one SNP a line)
//   under V = 0.5 GRM + 0.5 I.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/threads.h"
#include "genotype/allele_frequencies.h"
#include "genotype/binfo.h"
#include "genotype/genotype_traits.h"
#include "genotype/grm.h"
#include "genotype/plink_files.h"
#include "genotype/snp_assoc_tests.h"
#include "reml/snp_mixed_model_stats.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void load(BFILE::bInfo* info, const std::string& prefix, const std::string& phen) {
  BFILE::read_famfile(info, prefix + ".fam");
  BFILE::read_bimfile(info, prefix + ".bim");
  BFILE::read_phen(info, prefix + phen, nullptr, false);
  BFILE::read_cov(info, prefix + ".qcovar", true);
  BFILE::read_bedfile(info, prefix + ".bed");
  BFILE::calcu_mu(info);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s prefix threads out-prefix\n", argv[0]);
    return 2;
  }
  const std::string prefix = argv[1], out = argv[3];
  apply_thread_count(std::atoi(argv[2]));
  std::freopen("/dev/null", "w", stdout);  // the scans' messages and progress
  Eigen::MatrixXd none;

  BFILE::bInfo info;
  load(&info, prefix, ".phen");
  std::vector<BFILE::ASSOCRLT> results;
  auto t0 = Clock::now();
  BFILE::testLinear(results, out.c_str(), &info, none);
  auto t1 = Clock::now();
  BFILE::free_assoclist(results);

  BFILE::bInfo binary;
  load(&binary, prefix, ".binphen");
  auto t2 = Clock::now();
  BFILE::testLogit(results, out.c_str(), &binary, none);
  auto t3 = Clock::now();

  // V = 0.5 GRM + 0.5 I over the same individuals.
  BFILE::make_grm(&info, 0, false);
  const Eigen::Index n = info.grm.rows();
  Eigen::MatrixXd Vi = 0.5 * info.grm + 0.5 * Eigen::MatrixXd::Identity(n, n);
  Vi = Vi.ldlt().solve(Eigen::MatrixXd::Identity(n, n));
  Eigen::VectorXd y = BFILE::included_trait(info);
  std::vector<Eigen::MatrixXd> no_list;
  Eigen::MatrixXd C;
  BFILE::construct_X(&info, no_list, none, C);
  Eigen::VectorXd b, se, p, bc, sec, pc;
  auto t4 = Clock::now();
  BFILE::mlm_cal_stat(y, &info, Vi, b, se, p);
  auto t5 = Clock::now();
  BFILE::mlm_cal_stat_covar(y, &info, Vi, C, bc, sec, pc);
  auto t6 = Clock::now();

  FILE* f = std::fopen((out + ".mlm").c_str(), "w");
  if (!f) return 1;
  for (Eigen::Index j = 0; j < b.size(); ++j)
    std::fprintf(f, "%.10g %.10g %.10g %.10g\n", b(j), se(j), bc(j), sec(j));
  std::fclose(f);
  std::fprintf(stderr,
               "varn   linear %8.1f ms   logistic %8.1f ms   mixed plain %8.1f ms   mixed covar %8.1f ms\n",
               ms(t0, t1), ms(t2, t3), ms(t4, t5), ms(t5, t6));
  return 0;
}
