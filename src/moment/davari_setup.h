// Settings that every DAVARI run derives the same way: the exclusion
// window, the type of the trait, and the end of a run left without a usable
// fit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "moment/davari_components.h"
#include "omics/data/einfo.h"
#include "reml/reml_summary.h"

namespace EFILE {

// Half of --moment-wind (an arithmetic right shift: 100 and 101 give 50),
// in Kb; on gene-expression data (file type 0) a half-window of 50 becomes
// 100.
int davari_half_window(int moment_wind, int file_type);

// Whether the trait is analysed as binary: at most two distinct values and
// --stepwise-logistic. A binary trait is recoded in place to 0/1 (1/2 and
// 0/2 codes: the 2s become 1 or every value drops by 1, as their sum of
// integer parts says); a two-valued trait with other codes ends the run
// with "Error: a two-valued trait analysed with --stepwise-logistic must be
// coded 0/1, 1/2 or 0/2.\n". A trait with one value for everyone ends the
// run with "Error: invalid phenotype. Please check the phenotype file.\n".
bool davari_binary_trait(Eigen::VectorXd& y, bool stepwise_logistic);

// Whether every probe of the table, selected or not, has a chromosome and a
// position.
bool all_probes_placed(const eInfo& info);

// The first trait of the kept individuals (indi_keep order) set to y.
void set_kept_trait(eInfo* info, const Eigen::VectorXd& y);

// The marginal scan of a DAVARI run on its data set, into `results` (one
// row per kept probe): with feature_slct_mtd 0 the linear scan, or the
// logistic scan for a binary trait; otherwise the ZUR of the kept probes
// (ORM algorithm orm_alg), and the scan of the trait type when its fit
// fails. The ZUR adjusts the probes for the covariates in place: the data
// set's values are kept aside and put back, and the ORM it leaves is
// released. The ZUR's REML summary is held in `summaries`.
void davari_marginal_scan(std::vector<ASSOCRLT>& results, eInfo* info, int feature_slct_mtd,
                          int orm_alg, bool binary, PendingRemlFiles* summaries);

// With loud, the criterion of a stepwise selection: "Using p-value threshod
// = %6.2e ..." for a p threshold above 0, else "Using FDR threshod = ...".
void log_stepwise_threshold(double p_thresh, double fdr_thresh);

// The two lines that open the tests: "\nPerforming the DAVARI analysis
// ...\n" and the exclusion window in Kb.
void log_davari_start(int half_window);

// One name per line (the .AS.txt list); "error open file %s.\n" when it
// cannot be opened.
void write_id_list(const std::string& path, const std::vector<std::string>& ids);

// Ends the run after a fallback found no usable fit: the message of a
// failed REML outcome, or, for a fit that converged but was rejected,
// "ERROR: no variance-component fit is left to test the remaining
// probes.\n".
[[noreturn]] void no_usable_fit(int status);

}  // namespace EFILE
