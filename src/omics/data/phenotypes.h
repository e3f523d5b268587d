// Individual-level side information of an omics data set: quantitative and
// case-control phenotypes, sex codes, the phenotype file that stands in for
// omics data in the QTL scans, and the test of a trait for being
// case-control. The lines of phenotype and covariate files are read by
// tables/side_files.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"
#include "tables/side_files.h"

namespace EFILE {

// Reads quantitative traits for the included individuals into indi_pheno
// (trait-major over the table). Individuals without a value for a chosen
// trait ("NA", "na" or no line) leave the included set. `mpheno` is the
// text of --mpheno or null; `multi` permits several chosen traits. A value
// that is neither a number nor a missing token ends the run.
void read_phen(eInfo* info, std::string path, const char* mpheno, bool multi);

// The same for a case-control trait; the two categories are coded 0
// (control) and 1 (case).
void read_cc(eInfo* info, std::string path, const char* mpheno, bool multi);

// Fills a fresh data set from a phenotype file as a data set with one
// probe ("phenotype") holding the 0-based trait `trait`.
void read_pheno2(std::string path, eInfo* info, int trait);

// Sets indi_sex from a sex file (FID IID 1/M/2/F) that must cover every
// included individual.
void update_sex(eInfo* info, std::string path);

// Ends the run unless the trait values y (one per individual of the
// analysis) can be fitted: at least `needed` of them (one more than the
// columns of the model), and not all the same. `path` names the phenotype
// file; with `case_control` a trait of one value is called a trait of one
// class.
void require_fittable_trait(const Eigen::VectorXd& y, long needed, const char* path, bool case_control);

// True when y holds exactly two distinct values: prints the case and control
// counts and sets the case fraction. False for more than two values. Fewer
// than two, or two values that are neither 0/1 nor 1/2, end the run.
bool check_case_control(double& case_fraction, const Eigen::VectorXd& y);

}  // namespace EFILE
