#include "omics/data/covariates.h"

#include <cstdint>

#include "base/list_files.h"
#include "base/log.h"
#include "base/matrix_utils.h"
#include "base/memory_budget.h"
#include "omics/data/phenotypes.h"

namespace EFILE {

namespace {

constexpr double kQuantitativeMissing = -9;
constexpr const char* kDiscreteMissing = "-9";

bool is_missing_token(const std::string& s) { return s == "-9" || s == "NA"; }

}  // namespace

void read_cov(eInfo* info, std::string path, bool quantitative) {
  if (info->indi_keep.empty())
    fatal("Error: no individual found in gene expression / methylation data.\n");
  const char* kind = quantitative ? "quantitative" : "discrete";
  SideFileReader reader(path);
  logprintf("Reading %s covariate(s) from %s ...\n", kind, path.c_str());
  const int c = reader.first_line_value_count();
  if (c < 1) fatal("Error: no covariate data is found.\n");
  const uint64_t n = info->indi_count;
  if (!sudoAllocReserved(8 * static_cast<std::size_t>(c) * n, kind)) TERMINATE();
  if (quantitative) {
    info->qcovar_count = c;
    info->qcovar_values.assign(static_cast<std::size_t>(c) * n, kQuantitativeMissing);
  } else {
    info->covar_count = c;
    info->covar_values.assign(static_cast<std::size_t>(c) * n, kDiscreteMissing);
  }
  logprintf("There are %d %s covariate(s) in the file %s. \n", c, kind, path.c_str());

  reader.rewind();
  SideFileLine line;
  while (reader.next(line)) {
    if (static_cast<int>(line.fields.size()) != c)
      fatal("Error: %ld %s covariate values are missing in line #%d in the file %s.\n",
            static_cast<long>(c) - static_cast<long>(line.fields.size()), kind,
            static_cast<int>(line.number), path.c_str());
    auto it = info->indi_index.find(indi_key(line.fid, line.iid));
    if (it == info->indi_index.end()) continue;
    const uint64_t row = static_cast<uint64_t>(it->second);
    for (int j = 0; j < c; ++j) {
      const std::string& field = line.fields[j];
      if (is_missing_token(field)) continue;
      const uint64_t at = static_cast<uint64_t>(j) * n + row;
      if (!quantitative) {
        info->covar_values[at] = field;
        continue;
      }
      double v;
      if (!parse_finite_number(field, v))
        fatal("Error: invalid quantitative covariate value \"%s\" in line #%llu in the file %s.\n",
              field.c_str(), static_cast<unsigned long long>(line.number), path.c_str());
      info->qcovar_values[at] = v;
    }
  }

  std::vector<std::string> removed;
  for (uint64_t r = 0; r < n; ++r) {
    for (int j = 0; j < c; ++j) {
      const uint64_t at = static_cast<uint64_t>(j) * n + r;
      const bool missing = quantitative ? info->qcovar_values[at] == kQuantitativeMissing
                                        : info->covar_values[at] == kDiscreteMissing;
      if (missing) {
        removed.push_back(indi_key(info->indi_fid[r], info->indi_iid[r]));
        break;
      }
    }
  }
  update_map_rm(removed, info->indi_index, info->indi_keep);
  if (info->indi_keep.empty()) fatal("Error: no individual is included.\n");
  logprintf("Non-missing %s covariates of %ld individuals are included from %s. \n", kind,
            static_cast<long>(info->indi_keep.size()), path.c_str());
}

unsigned construct_X(eInfo* info, const std::vector<Eigen::MatrixXd>& extra_indicators,
                     const Eigen::MatrixXd& extra_quantitative, Eigen::MatrixXd& X) {
  return static_cast<unsigned>(design_matrix(covariate_columns(*info), extra_indicators,
                                             extra_quantitative, {loud, false}, X));
}

unsigned construct_X(eInfo* info, Eigen::MatrixXd& X) {
  return construct_X(info, {}, Eigen::MatrixXd(), X);
}

Eigen::Index design_matrix(const CovariateColumns& covariates,
                           const std::vector<Eigen::MatrixXd>& extra_indicators,
                           const Eigen::MatrixXd& extra_quantitative, DesignReport report,
                           Eigen::MatrixXd& X) {
  const std::vector<int32_t>& keep = *covariates.keep;
  const Eigen::Index n = static_cast<Eigen::Index>(keep.size());
  const uint64_t stride = covariates.stride;

  Eigen::MatrixXd quantitative(n, covariates.qcovar_count);
  for (int32_t k = 0; k < covariates.qcovar_count; ++k)
    for (Eigen::Index i = 0; i < n; ++i)
      quantitative(i, k) = (*covariates.qcovar_values)[static_cast<uint64_t>(k) * stride + keep[i]];
  if (covariates.qcovar_count > 0 && report.quantitative)
    logprintf("%d quantitative variable(s) included as covariate(s).\n", covariates.qcovar_count);

  if (covariates.covar_count > 0 && report.discrete)
    logprintf("%d discrete variable(s) included as covariate(s).\n", covariates.covar_count);
  std::vector<Eigen::MatrixXd> indicators(covariates.covar_count);
  for (int32_t k = 0; k < covariates.covar_count; ++k) {
    std::vector<std::string> levels(n);
    for (Eigen::Index i = 0; i < n; ++i)
      levels[i] = (*covariates.covar_values)[static_cast<uint64_t>(k) * stride + keep[i]];
    const std::string number = std::to_string(k + 1);
    coeff_mat(levels, indicators[k],
              "Error: too many classes for the " + number +
                  "th discrete variable. \nPlease use the --qcovar if it is a quantitative covariate.",
              "Error: the " + number + "th discrete variable has only one class.");
  }

  Eigen::Index p = 1 + quantitative.cols() + extra_quantitative.cols();
  for (const Eigen::MatrixXd& d : indicators) p += d.cols() - 1;
  for (const Eigen::MatrixXd& d : extra_indicators)
    if (d.cols() > 0) p += d.cols() - 1;

  X.resize(n, p);
  X.col(0).setOnes();
  Eigen::Index at = 1;
  X.middleCols(at, quantitative.cols()) = quantitative;
  at += quantitative.cols();
  for (const Eigen::MatrixXd& d : indicators) {
    X.middleCols(at, d.cols() - 1) = d.rightCols(d.cols() - 1);
    at += d.cols() - 1;
  }
  if (extra_quantitative.cols() > 0) {
    X.middleCols(at, extra_quantitative.cols()) = extra_quantitative;
    at += extra_quantitative.cols();
  }
  for (const Eigen::MatrixXd& d : extra_indicators) {
    if (d.cols() < 1) continue;
    X.middleCols(at, d.cols() - 1) = d.rightCols(d.cols() - 1);
    at += d.cols() - 1;
  }
  return p;
}

}  // namespace EFILE
