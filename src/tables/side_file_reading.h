// Reading phenotype and covariate files into a data set, shared by the
// omics and the genotype data sets. These are templates over the record,
// which must have the individual-table fields of both: indi_count, indi_fid,
// indi_iid, indi_keep, indi_index, indi_pheno, pheno_count, covar_count,
// covar_values, qcovar_count and qcovar_values. Each data set gives its own
// message for a call without included individuals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/list_files.h"
#include "base/log.h"
#include "base/memory_budget.h"
#include "tables/individual_key.h"
#include "tables/side_files.h"

namespace EFILE {

// Removes from the included individuals every table row r for which
// missing(r) holds; ends the run when nobody is left, naming the file.
template <typename DataSet, typename Missing>
void drop_individuals(DataSet* info, const SideFileMatch& file, Missing missing) {
  const std::size_t included = info->indi_keep.size();
  std::vector<std::string> removed;
  for (uint64_t r = 0; r < info->indi_count; ++r)
    if (missing(r)) removed.push_back(indi_key(info->indi_fid[r], info->indi_iid[r]));
  update_map_rm(removed, info->indi_index, info->indi_keep);
  if (info->indi_keep.empty())
    fatal("Error: no individual is included.\n%s", nobody_left_reason(file, included).c_str());
}

// Every table row lacking a value (PHENO_UNSET) of one of the pheno_count
// traits leaves the included set; ends the run when nobody is left.
template <typename DataSet>
void drop_individuals_without_traits(DataSet* info, const SideFileMatch& file) {
  const uint64_t n = info->indi_count;
  drop_individuals(info, file, [&](uint64_t r) {
    for (int32_t t = 0; t < info->pheno_count; ++t)
      if (info->indi_pheno[static_cast<uint64_t>(t) * n + r] == PHENO_UNSET) return true;
    return false;
  });
}

// The reading shared by the phenotype readers: checks, trait count and
// choice (choose_traits), the budget, indi_pheno reset to PHENO_UNSET for
// the chosen traits, then for every line of an included individual and
// every chosen trait j, value(j, field, line number, v) and, when it
// returns true, v stored at trait j of the individual's row. Returns the
// file and its count of lines of included individuals; the caller drops
// the rows left without values.
template <typename DataSet, typename Value>
SideFileMatch read_trait_values(DataSet* info, const std::string& path, const char* mpheno,
                                bool multi, const char* no_individuals, Value value) {
  if (info->indi_keep.empty()) fatal("%s", no_individuals);
  SideFileReader reader(path);
  logprintf("Reading phenotypes from %s ...\n", path.c_str());
  const int t = reader.first_line_value_count();
  if (t < 1) fatal("Error: no phenotype data is found.\n");
  const std::vector<int> chosen = choose_traits(mpheno, multi, t, path);
  info->pheno_count = static_cast<int32_t>(chosen.size());
  const uint64_t n = info->indi_count;
  const std::size_t charge = (8 * static_cast<std::size_t>(info->pheno_count) - 8) * n;
  if (!sudoAllocReserved(charge, "phenotype")) TERMINATE();
  info->indi_pheno.assign(static_cast<std::size_t>(info->pheno_count) * n, PHENO_UNSET);

  reader.rewind();
  SideFileLine line;
  SideFileMatch file{path};
  while (reader.next(line)) {
    const unsigned long long line_no = line.number;
    if (static_cast<int>(line.fields.size()) != t)
      fatal("Error: %ld phenotype values are missing in line #%llu in the file %s.\n",
            static_cast<long>(t) - static_cast<long>(line.fields.size()), line_no, path.c_str());
    auto it = info->indi_index.find(indi_key(line.fid, line.iid));
    if (it == info->indi_index.end()) continue;
    ++file.matched;
    for (std::size_t j = 0; j < chosen.size(); ++j) {
      double v;
      if (value(j, line.fields[chosen[j]], line.number, v))
        info->indi_pheno[j * n + static_cast<uint64_t>(it->second)] = v;
    }
  }
  return file;
}

// Reads one covariate file of the given kind into qcovar_values
// (quantitative) or covar_values (discrete), covariate-major over the
// table. "-9" and "NA" are missing (so is a quantitative value equal to
// -9); an individual with a missing value, or without a line, leaves the
// included set. A quantitative value that is not a number ends the run.
template <typename DataSet>
void read_covariates(DataSet* info, const std::string& path, bool quantitative,
                     const char* no_individuals) {
  if (info->indi_keep.empty()) fatal("%s", no_individuals);
  const char* kind = quantitative ? "quantitative" : "discrete";
  SideFileReader reader(path);
  logprintf("Reading %s covariate(s) from %s ...\n", kind, path.c_str());
  const int c = reader.first_line_value_count();
  if (c < 1) fatal("Error: no covariate data is found.\n");
  const uint64_t n = info->indi_count;
  const std::size_t cells = static_cast<std::size_t>(c) * n;
  if (!sudoAllocReserved(8 * cells, kind)) TERMINATE();
  if (quantitative) {
    info->qcovar_count = c;
    info->qcovar_values.assign(cells, -9.0);
  } else {
    info->covar_count = c;
    info->covar_values.assign(cells, "-9");
    info->covar_file = path;
  }
  logprintf("There are %d %s covariate(s) in the file %s. \n", c, kind, path.c_str());

  reader.rewind();
  SideFileLine line;
  SideFileMatch file{path};
  while (reader.next(line)) {
    const unsigned long long line_no = line.number;
    if (static_cast<int>(line.fields.size()) != c)
      fatal("Error: %ld %s covariate values are missing in line #%llu in the file %s.\n",
            static_cast<long>(c) - static_cast<long>(line.fields.size()), kind, line_no,
            path.c_str());
    auto it = info->indi_index.find(indi_key(line.fid, line.iid));
    if (it == info->indi_index.end()) continue;
    const uint64_t row = static_cast<uint64_t>(it->second);
    ++file.matched;
    for (int j = 0; j < c; ++j) {
      const std::string& field = line.fields[j];
      if (field == "-9" || field == "NA") continue;
      const std::size_t at = static_cast<std::size_t>(j) * n + row;
      if (!quantitative) {
        info->covar_values[at] = field;
        continue;
      }
      double v;
      if (!parse_finite_number(field, v))
        fatal("Error: invalid quantitative covariate value \"%s\" in line #%llu in the file %s.\n",
              field.c_str(), line_no, path.c_str());
      info->qcovar_values[at] = v;
    }
  }

  drop_individuals(info, file, [&](uint64_t r) {
    for (int j = 0; j < c; ++j) {
      const std::size_t at = static_cast<std::size_t>(j) * n + r;
      if (quantitative ? info->qcovar_values[at] == -9.0 : info->covar_values[at] == "-9")
        return true;
    }
    return false;
  });
  logprintf("Non-missing %s covariates of %ld individuals are included from %s. \n", kind,
            static_cast<long>(info->indi_keep.size()), path.c_str());
}

}  // namespace EFILE
