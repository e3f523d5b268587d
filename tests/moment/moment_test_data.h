// Small in-memory omics data sets for the DAVARI tests: n individuals, the
// probes given as columns (individuals in rows), every row included, probe i
// named "p<i>" on chromosome 1 at position 1000 (i + 1) unless given.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace moment_test {

inline void fill_data_set(EFILE::eInfo* info, const Eigen::MatrixXd& values,
                          const Eigen::VectorXd& trait) {
  EFILE::init_einfo(info);
  const Eigen::Index n = values.rows(), m = values.cols();
  info->indi_count = static_cast<uint64_t>(n);
  info->probe_count = static_cast<uint64_t>(m);
  for (Eigen::Index i = 0; i < n; ++i) {
    info->indi_fid.push_back("F" + std::to_string(i));
    info->indi_iid.push_back("I" + std::to_string(i));
    info->indi_keep.push_back(static_cast<int32_t>(i));
    info->indi_index[info->indi_fid.back() + ":" + info->indi_iid.back()] = static_cast<int32_t>(i);
    info->indi_pheno.push_back(trait.size() == n ? trait[i] : 0.0);
  }
  info->values.resize(static_cast<std::size_t>(n * m));
  for (Eigen::Index j = 0; j < m; ++j) {
    info->probe_id.push_back("p" + std::to_string(j));
    info->probe_chr.push_back(1);
    info->probe_bp.push_back(static_cast<int32_t>(1000 * (j + 1)));
    info->probe_gene.push_back("G");
    info->probe_strand.push_back('+');
    info->probe_keep.push_back(static_cast<int32_t>(j));
    info->probe_index[info->probe_id.back()] = static_cast<int32_t>(j);
    for (Eigen::Index i = 0; i < n; ++i) info->values[static_cast<std::size_t>(j * n + i)] = values(i, j);
  }
}

// Columns centred and scaled to unit sample variance.
inline Eigen::MatrixXd standardised(Eigen::MatrixXd X) {
  for (Eigen::Index j = 0; j < X.cols(); ++j) {
    X.col(j).array() -= X.col(j).mean();
    X.col(j) /= std::sqrt(X.col(j).squaredNorm() / static_cast<double>(X.rows() - 1));
  }
  return X;
}

}  // namespace moment_test
