/*
 * Edits the matrices in info->orm and info->orm_n for the individuals listed in info->indi_keep.
 * The merge fills both from files; pruning then only shortens indi_keep, while the sampling-error
 * and dosage steps scale entries in place at the table rows that indi_keep names. The shrink comes
 * last: it makes matrix positions equal positions in indi_keep, the form output_grm writes, but
 * leaves indi_keep's row numbers as they were. The row-indexed edits therefore have to run before
 * it.
 */
#include "omics/data/orm_adjust.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "base/list_files.h"
#include "base/log.h"
#include "omics/data/orm.h"
#include "omics/data/orm_files.h"

namespace EFILE {

namespace {

template <typename Matrix>
Matrix shrink(const Matrix& M, const std::vector<int32_t>& keep) {
  const int64_t n = static_cast<int64_t>(keep.size());
  Matrix out(n, n);
  for (int64_t r = 0; r < n; ++r)
    for (int64_t c = r; c < n; ++c) {
      // Read the old lower triangle: the larger table row first.
      const int32_t a = keep[c], b = keep[r];
      // Swapping the indices keeps the read in the lower triangle even if keep is not ascending.
      // With keep = {4, 1}, out(1, 0) has a = 1 and b = 4, so it reads M(4, 1).
      out(c, r) = a >= b ? M(a, b) : M(b, a);
    }
  // The upper triangle of out is uninitialised up to here, as the loops fill only c >= r.
  mirror_lower(out);
  return out;
}

}  // namespace

void merge_grm(eInfo* info, std::string list_file) {
  std::vector<std::string> prefixes;
  read_msglist(list_file, prefixes, "ORM file");
  std::vector<std::string> ids;
  // First pass, IDs only: the first file defines the individual table and each later file narrows
  // indi_keep, so what remains is common to all files.
  for (const std::string& prefix : prefixes) read_grm(info, prefix, ids, false, true, false, true);

  std::vector<std::string> common;
  for (int32_t r : info->indi_keep) common.push_back(indi_key(info->indi_fid[r], info->indi_iid[r]));
  if (common.empty() && prefixes.empty())
    fatal("ERROR: no individual is in common among the input files.\nError: the list %s names no "
          "ORM file (it is empty).\n",
          list_file.c_str());
  if (common.empty()) fatal("ERROR: no individual is in common among the input files.\n");
  logprintf("%d individuals are in common in the input files.\n", static_cast<int>(common.size()));

  const int64_t n = static_cast<int64_t>(common.size());
  // Sums are kept in double and indexed by position in common, because info->orm and info->orm_n
  // are overwritten by each file read below.
  Eigen::MatrixXd weighted = Eigen::MatrixXd::Zero(n, n);  // sum of A N
  Eigen::MatrixXd total = Eigen::MatrixXd::Zero(n, n);     // sum of N
  std::vector<int> rows;
  for (std::size_t f = 0; f < prefixes.size(); ++f) {
    logprintf("Reading the ORM from the %dth file ...\n", static_cast<int>(f + 1));
    // Second pass, now with the matrices. The IDs are applied again, which removes nobody further,
    // since the common individuals are in every file.
    read_grm(info, prefixes[f], ids, true, false, false, true);
    match(common, ids, rows);
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t i = j; i < n; ++i) {
        // Files may order individuals differently, so the larger file row goes first to stay in
        // the lower triangle.
        const int a = rows[i] >= rows[j] ? rows[i] : rows[j];
        const int b = rows[i] >= rows[j] ? rows[j] : rows[i];
        const double N = info->orm_n(a, b);
        weighted(i, j) += info->orm(a, b) * N;
        total(i, j) += N;
      }
    }
  }

  info->orm.resize(n, n);
  info->orm_n.resize(n, n);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = j; i < n; ++i) {
      // An average weighted by probe count: 0.1 over 100 probes and 0.4 over 300 give (10 + 120) /
      // 400 = 0.325.
      info->orm(i, j) = total(i, j) != 0 ? weighted(i, j) / total(i, j) : 0.0;
      info->orm_n(i, j) = static_cast<float>(total(i, j));
    }
  mirror_lower(info->orm);
  mirror_lower(info->orm_n);
  // The matrices now follow the common individuals; make the individual
  // table the same, so that table rows and matrix positions agree for the
  // edits that follow (keep and remove lists, pruning, adjustments).
  update_eii(info);
  logprintf("\n%ld ORMs have been merged together.\n", static_cast<long>(prefixes.size()));
}

void rm_cor_indi(eInfo* info, double cutoff, bool two_sided) {
  if (two_sided)
    logprintf("Pruning the ORM with a cutoff of %f and %f...\n", cutoff, -cutoff);
  else
    logprintf("Pruning the ORM with a cutoff of %f...\n", cutoff);
  const std::vector<int32_t>& keep = info->indi_keep;
  const int64_t n = static_cast<int64_t>(keep.size());
  // Exceeding pairs as (later, earlier) positions in indi_keep.
  std::vector<std::pair<int64_t, int64_t>> pairs;
  // Counts cover all exceeding pairs and are not lowered as members are chosen. For the chain 0-1,
  // 1-2, 2-3 they are 1, 2, 2, 1, and positions 1 and 2 are removed.
  std::vector<int64_t> count(static_cast<std::size_t>(n), 0);
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t i = j + 1; i < n; ++i) {
      const double a = info->orm(keep[i], keep[j]);
      if (a > cutoff || (two_sided && std::fabs(a) > cutoff)) {
        pairs.emplace_back(i, j);
        ++count[i];
        ++count[j];
      }
    }
  }
  // A set, because one individual can be chosen through several pairs but must be removed and
  // reported once.
  std::set<int64_t> chosen;
  for (const auto& [later, earlier] : pairs)
    chosen.insert(count[earlier] > count[later] ? earlier : later);
  std::vector<std::string> removed;
  // keep refers to indi_keep itself, so the keys have to be collected before update_map_rm changes
  // it.
  for (int64_t p : chosen) removed.push_back(indi_key(info->indi_fid[keep[p]], info->indi_iid[keep[p]]));
  update_map_rm(removed, info->indi_index, info->indi_keep);
  std::printf("After pruning the ORM, there are %ld individuals (%ld individuals removed).\n",
              static_cast<long>(info->indi_keep.size()), static_cast<long>(removed.size()));
  std::fflush(stdout);
}

void adj_grm(eInfo* info, double c) {
  const std::vector<int32_t>& keep = info->indi_keep;
  const int64_t n = static_cast<int64_t>(keep.size());
  // orm_n can be absent or of another size when the ORM was read without its N; the loops below
  // index both matrices with the same rows.
  if (info->orm_n.rows() != info->orm.rows() || info->orm_n.cols() != info->orm.cols())
    fatal("Error: the ORM can not be adjusted for sampling errors without the numbers of probes "
          "per pair of individuals (.orm.N.bin).\n");
  // The variances below divide by n - 1 and n(n-1)/2 - 1.
  if (n < 3)
    fatal("Error: at least 3 individuals are needed to adjust the ORM for sampling errors; %ld "
          "are included.\n",
          static_cast<long>(n));
  std::printf("Adjusting the ORM for sampling errors ...\n");
  std::fflush(stdout);
  Eigen::MatrixXd& A = info->orm;
  const Eigen::MatrixXf& N = info->orm_n;

  // Diagonal and off-diagonal entries get separate means and variances, since they are shrunk
  // towards different values, 1 and 0.
  double diag_sum = 0, off_sum = 0;
  for (int64_t j = 0; j < n; ++j) {
    diag_sum += A(keep[j], keep[j]);
    for (int64_t i = j + 1; i < n; ++i) off_sum += A(keep[i], keep[j]);
  }
  const double pairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  const double diag_mean = diag_sum / static_cast<double>(n);
  const double off_mean = off_sum / pairs;
  double diag_ss = 0, off_ss = 0;
  for (int64_t j = 0; j < n; ++j) {
    const double d = A(keep[j], keep[j]) - diag_mean;
    diag_ss += d * d;
    for (int64_t i = j + 1; i < n; ++i) {
      const double o = A(keep[i], keep[j]) - off_mean;
      off_ss += o * o;
    }
  }
  const double diag_var = diag_ss / static_cast<double>(n - 1);
  const double off_var = off_ss / (pairs - 1);
  // Written as a negation so that a NaN variance is refused along with zero.
  if (!(diag_var > 0) || !(off_var > 0))
    fatal("Error: the ORM entries do not vary; the ORM can not be adjusted for sampling errors.\n");

  for (int64_t j = 0; j < n; ++j) {
    // Like the pairs, a diagonal entry without probes (N of 0) is left alone
    // rather than divided by 0.
    double& d = A(keep[j], keep[j]);
    const double njj = N(keep[j], keep[j]);
    // With diag_var 0.04, N 100 and c 0 the factor is 1 - 0.01 / 0.04 = 0.75, so 1.2 becomes 1.15.
    // The variances were fixed beforehand, so the order of these updates does not matter.
    if (d > 0 && njj > 0) d = 1 + (d - 1) * (1 - (1 / njj + c) / diag_var);
    for (int64_t i = j + 1; i < n; ++i) {
      const double nij = N(keep[i], keep[j]);
      if (nij > 0) {
        double& a = A(keep[i], keep[j]);
        a *= 1 - (1 / nij + c) / off_var;
        A(keep[j], keep[i]) = a;
      }
    }
  }
}

void dc(eInfo* info, int mode) {
  std::printf("Parameterizing the ORM under the assumption of ");
  if (mode == 1) std::printf("full dosage compensation ...\n");
  if (mode == 0) std::printf("no dosage compensation ...\n");
  std::fflush(stdout);
  double male_male = 1, male_female = 1;
  if (mode == 1) {
    male_male = 2;
    // The square root of male_male: with sexes coded 1 and 2, the scaling equals multiplying each
    // male's row and column by one factor, so the matrix stays consistent.
    male_female = std::sqrt(2.0);
  } else if (mode == 0) {
    male_male = 0.5;
    male_female = 1 / std::sqrt(2.0);
  }
  const std::vector<int32_t>& keep = info->indi_keep;
  const int64_t n = static_cast<int64_t>(keep.size());
  Eigen::MatrixXd& A = info->orm;
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t i = j; i < n; ++i) {
      // Codes 1 (male) and 2 (female) give 1 for two males, 2 for a mixed pair and 4 for two
      // females. A code of 0 gives 0, which also leaves the entry unscaled. The diagonal of a male
      // counts as male-male.
      const int product = info->indi_sex[keep[i]] * info->indi_sex[keep[j]];
      const double factor = product == 1 ? male_male : product == 2 ? male_female : 1.0;
      if (factor == 1.0) continue;
      A(keep[i], keep[j]) *= factor;
      if (i != j) A(keep[j], keep[i]) = A(keep[i], keep[j]);
    }
  }
}

// Call once per loaded matrix: indi_keep still holds table rows afterwards, which no longer index
// the smaller matrices if anyone was dropped.
void shrink_orm_to_kept(eInfo* info) {
  info->orm = shrink(info->orm, info->indi_keep);
  if (info->orm_n.rows() > 0) info->orm_n = shrink(info->orm_n, info->indi_keep);
}

}  // namespace EFILE
