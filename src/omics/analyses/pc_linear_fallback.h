// Linear scans with principal components as covariates, for an analysis
// whose mixed model cannot be fitted: the number of leading eigenvectors of
// the relationship matrix taken as covariates is searched so that the
// genomic inflation factor lambda of the scan comes into a window around 1,
// and the scan nearest 1 is kept.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// The genomic inflation factor of a scan: the values (beta / se)^2 of every
// row, untested rows included, sorted ascending; the one at position
// floor(m / 2) (the upper middle value for even m) divided by 0.455. An
// empty list ends the run.
double get_lambda(const std::vector<ASSOCRLT>& rows);

// Writes the rows as <prefix>.linear: "Chr\tProbe\tbp\tGene\tOrientation\t
// b\tse\tp\tNMISS", the chromosome as its integer code, the orientation
// character as stored, b, se and NMISS in default formatting, p in %e form.
// A null prefix ends the run.
void write_assoc_rlt(const std::vector<ASSOCRLT>& rows, const char* prefix);

// One count of components tried and its lambda.
struct PcTrial {
  int components = 0;
  double lambda = 0;
};

// The search. `scan(k)` returns the rows of the scan with k components
// (the caller's texts, owned by the search from then on). Starting from
// k = min(half, 2): a lambda above 1 + r asks for more components (twice
// as many while no count above k has been tried, else halfway up to the
// smallest count above k tried), one below max(1 - r, 0) for fewer (half
// as many while no count below k has been tried, else halfway down); the
// search stops inside the window, when the next count equals k or exceeds
// `half`, and at the first lambda that is not a number. Each lambda is
// logged. Returns the rows of the trial whose lambda is nearest 1 (the
// earliest on a tie) and releases the others; `trials` (when given)
// receives every count tried. A search in which no lambda is a number
// ends the run.
std::vector<ASSOCRLT> search_pc_count(int half, double r,
                                      const std::function<std::vector<ASSOCRLT>(int)>& scan,
                                      std::vector<PcTrial>* trials = nullptr);

// The whole fallback on the data set's kept probes and individuals: the
// eigen-decomposition of `orm` (n x n over the kept individuals, consumed),
// then for every count k tried the k leading eigenvectors written to
// <out>.<k>PC.eigenvec and the linear scan (the fast one with `fast`) with
// them as extra covariates, written as <out>_PC<k>.linear; the best scan
// goes to <out>.linear.
void pc_linear_fallback(const eInfo& info, Eigen::MatrixXd& orm, const std::string& out, double r,
                        bool fast);

}  // namespace EFILE
