// --simu-qt and --simu-cc: a quantitative or case-control trait simulated
// from the values of causal probes of a BOD set, with one causal set
// (EWAS_simu) or two (EWAS_simu2, the second being "the confounder").
#include "omics/analyses/phenotype_simulation.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/list_files.h"
#include "base/log.h"
#include "base/random_numbers.h"
#include "base/text_utils.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/simulation_seed.h"
#include "omics/data/bod_files.h"
#include "omics/data/standardisation.h"
#include "tables/text_lines.h"

namespace EFILE {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// ---- files ----

int read_QTL_file(eInfo* info, const std::string& path, std::vector<std::string>& ids,
                  std::vector<double>& effects, std::vector<int>& given) {
  // The three lists grow together, one entry each per accepted line, so index k means the same
  // probe in all of them. assign_effects depends on this.
  ids.clear();
  effects.clear();
  given.clear();
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) fatal("Error: can not open the file [%s] to read.\n", path.c_str());
  std::printf("Reading a list of probs (as causal variants) from [%s].\n", path.c_str());

  LineReader lines(f, Tbuf, MAX_LINE_BUF, path.c_str());
  std::vector<std::string_view> words;
  while (lines.next()) {
    split_views(lines.line(), lines.length(), words);
    if (words.empty()) continue;
    // The words are views into the line buffer, which the next line overwrites, so the ID is
    // copied before it is stored.
    const std::string id(words[0]);
    // Probes outside the table are dropped before their second word is parsed, so a bad effect on
    // such a line does not end the run.
    if (info->probe_index.find(id) == info->probe_index.end()) continue;
    double effect = 0;
    // This flag tells an explicit effect of 0, which is kept, from an absent one, which
    // assign_effects later draws at random.
    int has_effect = 0;
    if (words.size() > 1) {
      has_effect = 1;
      const std::string token(words[1]);
      // A word that is not a number would have been an effect of 0 (the
      // probe silently not causal); a NaN or infinite effect would turn
      // every trait value into NaN.
      if (!parse_finite_number(token, effect)) {
        std::fclose(f);
        fatal("Error: the effect size \"%s\" of the causal variant [%s] in line %llu of [%s] is "
              "not a number.\n",
              token.c_str(), id.c_str(), static_cast<unsigned long long>(lines.lines_read()),
              path.c_str());
      }
      if (std::fabs(effect) > 100000) {
        std::fclose(f);
        fatal("Error: invalid effect size specified for the causal variant [%s].\n", id.c_str());
      }
    }
    ids.push_back(id);
    effects.push_back(effect);
    given.push_back(has_effect);
  }
  // The error state has to be read before fclose ends the life of the stream. Without this check,
  // a list cut short by a read error could pass for a complete one.
  const bool read_failed = std::ferror(f) != 0;
  std::fclose(f);
  if (read_failed) fatal("Error: can not open the file [%s] to read.\n", path.c_str());

  // Only accepted lines count here, so a repeated ID that is not in the data set does no harm.
  // Uniqueness matters because assign_effects looks effects up by ID, where a second entry would
  // overwrite the first.
  std::set<std::string> seen(ids.begin(), ids.end());
  if (seen.size() != ids.size()) fatal("Error: there are duplicated probe IDs.\n");
  std::printf("%d Probes (as causal variants) to be included from [%s].\n",
              static_cast<int>(ids.size()), path.c_str());
  return static_cast<int>(ids.size());
}

void output_simu_par(TableWriter& par, const std::vector<std::string>& ids,
                     const std::vector<double>& effects) {
  for (std::size_t k = 0; k < ids.size(); ++k) par.write_line(ids[k] + "\t" + atos(effects[k]) + "\n");
}

void output_simu_par(TableWriter& par, const std::vector<std::vector<std::string>>& ids,
                     const std::vector<std::vector<double>>& effects) {
  // Only the number of sets is compared; within a set, ids and effects must already have the same
  // length.
  if (ids.size() != effects.size())
    fatal("ERROR: different dimension of causal probe and causal effect. please report.\n");
  for (std::size_t s = 0; s < ids.size(); ++s) output_simu_par(par, ids[s], effects[s]);
}

void save_phenfile(OutputFile& phen, const eInfo& info,
                   const std::vector<std::vector<double>>& phenotypes) {
  std::string line;
  // The loop covers the whole individual table, not indi_keep, so each replicate needs one value
  // per table row, in table order.
  for (uint64_t i = 0; i < info.indi_count; ++i) {
    line = info.indi_fid[i] + " " + info.indi_iid[i] + " ";
    for (const std::vector<double>& replicate : phenotypes) line += atos(replicate[i]) + " ";
    line += "\n";
    phen.write(line);
  }
}

// ---- numbers ----

bool has_spread(const VectorXd& g) { return g.size() > 1 && g.maxCoeff() > g.minCoeff(); }

double sample_variance(const VectorXd& g) {
  if (g.size() < 2) return 0;
  const double m = g.mean();
  return (g.array() - m).square().sum() / static_cast<double>(g.size() - 1);
}

// Solves var(g) / (var(g) + sd^2) = rsq for sd. With a variance of 2 and rsq 0.25, sd^2 is 2 * (4
// - 1) = 6, and 2 of the total 8 is the share asked for. At rsq 1 the result is 0; at rsq 0 the
// residual is the whole trait, with unit variance.
double residual_sd(const VectorXd& g, double rsq) {
  if (rsq <= 0) return 1;
  return std::sqrt(sample_variance(g) * (1 / rsq - 1));
}

// Set 1 keeps its own variance and fixes the total at var1 / r1; set 2 and the residual are fitted
// to that. With var1 2, var2 8, r1 0.2 and r2 0.1 the total is 10: the scale is sqrt(0.125), which
// brings set 2 to a variance of 1, and the residual variance is 7. The shares come out exactly
// only if the two genetic values are uncorrelated.
TwoSetScale two_set_scale(double var1, double var2, double r1, double r2) {
  TwoSetScale s;
  double residual_var;
  if (r1 > 0 && r2 > 0) {
    s.scale = std::sqrt(var1 * r2 / (var2 * r1));
    residual_var = (1 - r1 - r2) * var1 / r1;
  } else if (r1 > 0) {
    // With a single positive share the scale stays 1; the other set's genetic value is all zeros,
    // so its factor has no effect.
    residual_var = (1 - r1) * var1 / r1;
  } else if (r2 > 0) {
    residual_var = (1 - r2) * var2 / r2;
  } else {
    return s;
  }
  // 1 - r1 - r2 may round to a tiny negative number when the shares sum to 1.
  s.residual_sd = std::sqrt(std::max(0.0, residual_var));
  return s;
}

std::vector<double> draw_trait(const VectorXd& base, double sd, bool draw, int& seed) {
  std::vector<double> y(static_cast<std::size_t>(base.size()));
  // Each gasdev call advances seed through the reference, so successive replicates continue one
  // random stream. Reordering the draws or adding one changes the values that follow.
  for (Index i = 0; i < base.size(); ++i) y[i] = draw ? base[i] + sd * gasdev(seed) : base[i];
  return y;
}

// The liability is taken by value because sorting the caller's vector would break the match
// between values and individuals. With 8 values and a prevalence of 0.25, t is 6, and the
// threshold lies midway between sorted[5] and sorted[6], leaving the top two above it when those
// differ. The prevalence must keep t between 1 and n - 1.
double liability_threshold(std::vector<double> liability, double prevalence) {
  std::sort(liability.begin(), liability.end());
  const std::size_t t =
      static_cast<std::size_t>(static_cast<double>(liability.size()) * (1 - prevalence));
  return (liability[t - 1] + liability[t]) / 2;
}

// Overwrites the liabilities in place, and individuals earlier in the table fill the quotas first.
// With threshold 0, one case and five controls wanted, the values 0.5, 1.2 and -0.3 become 2, -9
// and 1. When too few values lie on one side, the returned count is simply lower than requested.
CaseControlCounts code_case_control(std::vector<double>& values, double threshold, int n_cases,
                                    int n_controls) {
  CaseControlCounts counts;
  for (double& v : values) {
    if (v > threshold) {
      v = counts.cases < n_cases ? 2 : -9;
      if (v == 2) ++counts.cases;
    } else {
      v = counts.controls < n_controls ? 1 : -9;
      if (v == 1) ++counts.controls;
    }
  }
  return counts;
}

// ---- the drivers ----

namespace {

const char kNoBefile[] =
    "Error: please input the Gene expression / Methylation data by the option --befile.\n";

// A causal set in file order until assign_effects puts it in table order.
struct CausalSet {
  // Kept after reading so that require_spread can name the file in its message.
  std::string path;
  std::vector<std::string> ids;
  std::vector<double> effects;
  // This list is not reordered with ids and effects, so it matches them by index only until
  // assign_effects has put them in table order.
  std::vector<int> given;
};

// The probe index must still hold the probes of this set at this point, because read_QTL_file
// silently skips IDs it cannot find there.
CausalSet read_causal_set(eInfo* info, const char* path, const char* option) {
  if (!path) fatal("Error: please input the causal probes by the option %s.\n", option);
  CausalSet set;
  set.path = path;
  read_QTL_file(info, path, set.ids, set.effects, set.given);
  if (set.ids.empty())
    fatal("Error: none of the probes listed in [%s] is in the data set.\n", path);
  return set;
}

void read_probe_and_individual_tables(eInfo* info, const char* befile) {
  init_einfo(info);
  if (!befile) fatal("%s", kNoBefile);
  const std::string prefix(befile);
  read_eii((prefix + ".oii").c_str(), info);
  read_epi((prefix + ".opi").c_str(), info);
}

// Runs after the probe selection has been narrowed, whereas the two tables have to be read before
// it, since the selection is made by looking up their IDs.
void read_values(eInfo* info, const char* befile) {
  read_beed((std::string(befile) + ".bod").c_str(), info);
}

// One positive count is enough to make the trait case-control; a count left at 0 then codes that
// whole side as -9.
bool is_case_control(int n_cases, int n_controls) { return n_cases > 0 || n_controls > 0; }

void print_case_control_parameters(double prevalence, int n_cases, int n_controls) {
  std::printf("Disease prevalence = %s (Default = 0.1)\n", atos(prevalence).c_str());
  std::printf("Number of cases = %d\n", n_cases);
  std::printf("Number of controls = %d\n", n_controls);
}

// With a positive share, draws the effects not given (file order), reports
// both counts and puts the set in the table order of the included probes;
// otherwise every effect is 0 and the file order stays.
void assign_effects(const eInfo& info, CausalSet& set, double rsq, int& seed) {
  // A set without a share takes no draws, so it leaves the random stream untouched for the set or
  // the residuals that follow.
  if (rsq <= 0) {
    std::fill(set.effects.begin(), set.effects.end(), 0.0);
    return;
  }
  long given = 0, drawn = 0;
  for (std::size_t k = 0; k < set.ids.size(); ++k) {
    if (set.given[k]) {
      ++given;
    } else {
      set.effects[k] = gasdev(seed);
      ++drawn;
    }
  }
  if (given > 0) std::printf("%ld user-specified QTL effects.\n", given);
  if (drawn > 0)
    std::printf("%ld unspecified QTL effects are generated from standard normal distribution.\n",
                drawn);
  // genetic_value pairs effects with matrix columns by position, and the columns follow
  // probe_keep, so the file order has to be turned into table order. With the file listing B then
  // A and the table A then B, the effects are swapped along with the IDs.
  std::map<std::string, double> effect_of;
  for (std::size_t k = 0; k < set.ids.size(); ++k) effect_of[set.ids[k]] = set.effects[k];
  set.ids.clear();
  set.effects.clear();
  for (int32_t row : info.probe_keep) {
    set.ids.push_back(info.probe_id[row]);
    // at() throws for a probe without an effect, so probe_keep must already be narrowed to exactly
    // this set.
    set.effects.push_back(effect_of.at(info.probe_id[row]));
  }
}

// The raw values of the included probes (columns) over the included
// individuals, each missing value replaced by its probe's mean. The columns
// are filled on the OpenMP team; the imputation notes follow in probe order.
MatrixXd raw_probe_matrix(const eInfo& info) {
  const Index n = static_cast<Index>(info.indi_keep.size());
  const Index m = static_cast<Index>(info.probe_keep.size());
  MatrixXd X(n, m);
  std::vector<std::string> notes(static_cast<std::size_t>(m));
#pragma omp parallel for schedule(static)
  // Each iteration writes only its own column and its own note, so the threads need no lock;
  // logging waits until after the loop.
  for (Index j = 0; j < m; ++j) {
    const int32_t row = info.probe_keep[j];
    // Values are stored probe by probe, indi_count to each, so row 3 of a table of 500 individuals
    // starts at offset 1500. The cast makes the product 64-bit, which large tables need.
    const double* values = info.values.data() + static_cast<uint64_t>(row) * info.indi_count;
    double sum = 0;
    Index present = 0;
    for (Index i = 0; i < n; ++i) {
      const double v = values[info.indi_keep[i]];
      X(i, j) = v;
      if (is_present(v)) {
        sum += v;
        ++present;
      }
    }
    if (present == n) continue;
    // The mean is known only after the whole column has been read, hence the second pass: 1,
    // missing, 3 becomes 1, 2, 3. A probe with no value at all is filled with 0 and adds nothing
    // to the genetic value.
    const double mean = present > 0 ? sum / static_cast<double>(present) : 0.0;
    std::string& note = notes[j];
    note = "WARNING: Missing value found.\n";
    char line[512];
    for (Index i = 0; i < n; ++i) {
      if (is_present(X(i, j))) continue;
      X(i, j) = mean;
      std::snprintf(line, sizeof line, "probe %s of individual %s was inputed with mean %f.\n",
                    info.probe_id[row].c_str(), info.indi_iid[info.indi_keep[i]].c_str(), mean);
      note += line;
    }
  }
  for (const std::string& note : notes)
    if (!note.empty()) logprint(note.c_str());
  return X;
}

// The matrix of the included probes: standardised (mode 0) or raw with the
// missing values imputed (mode 1).
MatrixXd causal_probe_matrix(eInfo* info, int eff_mod) {
  // Any mode other than 0 selects the raw values.
  if (eff_mod == 0) {
    logprintf("Simulating phenotype with standardised probes...\n");
    logprintf("Standardising probes...\n");
    PresenceBits present;
    MatrixXd X;
    std_probe(info, present, true, X, false);
    return X;
  }
  logprintf("Simulating phenotype with raw probes...\n");
  // The raw matrix has one row per included individual, while save_phenfile indexes by table row;
  // the two agree only if nobody has been excluded.
  if (info->indi_count != info->indi_keep.size())
    fatal("Inconsistent individual number when standardising probes. Please report this bug!\n");
  return raw_probe_matrix(*info);
}

// The effects must be in column order and match the columns in number; Map reads them in place
// without copying. Without a share the result is still a full-length zero vector, so the residual
// gets one entry per individual.
VectorXd genetic_value(const MatrixXd& X, const std::vector<double>& effects, double rsq) {
  if (rsq <= 0) return VectorXd::Zero(X.rows());
  return X * Eigen::Map<const VectorXd>(effects.data(), static_cast<Index>(effects.size()));
}

// A genetic value that is the same for everyone cannot explain a share of
// the variance: the residual would be 0 and the trait constant.
void require_spread(const VectorXd& g, double rsq, const std::string& path) {
  if (rsq > 0 && !has_spread(g))
    fatal("Error: the causal probes of [%s] give every individual the same genetic value, so no "
          "trait with an R-squared of %s can be simulated from them.\n",
          path.c_str(), atos(rsq).c_str());
}

void require_two_individuals(const eInfo& info, bool case_control) {
  // liability_threshold averages two neighbouring sorted values, which a single individual cannot
  // supply.
  if (case_control && info.indi_count < 2)
    fatal("Error: a case-control trait needs at least two individuals for its liability "
          "threshold; the data set holds %llu.\n",
          static_cast<unsigned long long>(info.indi_count));
}

constexpr OutputErrors kPhenErrors{"Error: can not open the file [%s] to write.\n",
                                   "ERROR: in writing file %s .\n"};

// Turns each replicate into case-control codes when asked and writes the
// .phen file; returns the counts coded in the last replicate.
CaseControlCounts finish_phenotypes(std::vector<std::vector<double>>& phenotypes, bool case_control,
                                    double prevalence, int n_cases, int n_controls) {
  CaseControlCounts counts;
  if (!case_control) return counts;
  for (std::vector<double>& y : phenotypes) {
    // A liability without spread (the residual alone at R-squared 1) puts
    // everyone on the same side of any threshold.
    if (*std::max_element(y.begin(), y.end()) == *std::min_element(y.begin(), y.end()))
      fatal("Error: the simulated liability is the same for every individual, so it cannot be "
            "split into cases and controls.\n");
    // Each replicate gets a threshold from its own liabilities, computed before code_case_control
    // overwrites them. counts is replaced on each pass, so the last replicate's numbers are the
    // ones reported.
    counts = code_case_control(y, liability_threshold(y, prevalence), n_cases, n_controls);
  }
  return counts;
}

void report_phenotypes(const char* out, const eInfo& info, bool case_control,
                       const CaseControlCounts& counts) {
  if (case_control)
    std::printf("Simulated %ld cases and %ld controls have been saved in [%s.phen].\n", counts.cases,
                counts.controls, out);
  else
    std::printf("Simulated phenotypes of %llu individuals have been saved in [%s.phen].\n",
                static_cast<unsigned long long>(info.indi_count), out);
}

}  // namespace

// The order of steps matters: the tables give the index for reading the causal list, the list
// narrows the probes, and only then are values read. Effects, matrix and genetic value follow, and
// the residual spread is derived from the genetic value. Output files are opened only after the
// genetic value has passed its check.
void EWAS_simu(const char* out, const char* befile, int n_replicates, const char* causal_loci,
               int n_cases, int n_controls, double rsq, double prevalence, int seed, int eff_mod,
               bool simu_residual) {
  const bool case_control = is_case_control(n_cases, n_controls);
  std::printf("Simulation parameters:\n");
  std::printf("Number of simulation replicate(s) = %d (Default = 1)\n", n_replicates);
  if (case_control) {
    std::printf("R-squared of liability = %s (Default = 0.1)\n", atos(rsq).c_str());
    print_case_control_parameters(prevalence, n_cases, n_controls);
  } else {
    std::printf("R-squared  = %s (Default = 0.1)\n", atos(rsq).c_str());
  }
  std::printf("\n");

  eInfo info;
  read_probe_and_individual_tables(&info, befile);
  CausalSet set = read_causal_set(&info, causal_loci, "--simu-causal-loci");
  update_map_kp(set.ids, info.probe_index, info.probe_keep);
  read_values(&info, befile);
  require_two_individuals(info, case_control);

  // One generator state serves the whole run: missing effects are drawn first and residuals
  // afterwards. Supplying an effect in the file therefore shifts the residual draws even under the
  // same seed.
  int draws = normal_generator_seed(seed);
  assign_effects(info, set, rsq, draws);
  const MatrixXd X = causal_probe_matrix(&info, eff_mod);
  const VectorXd g = genetic_value(X, set.effects, rsq);
  require_spread(g, rsq, set.path);
  const double sd = residual_sd(g, rsq);

  TableWriter par(std::string(out) + ".par", "Causal\tEffect\n", kParErrors);
  output_simu_par(par, set.ids, set.effects);
  par.file().close();
  std::printf("Simulating EWAS based on the real profile data with %d replicate(s) ...\n",
              n_replicates);

  // With simu_residual the genetic part is left out of the trait, but sd has still been computed
  // from g, so the residual keeps the size it would have beside the genetic value.
  const VectorXd base = simu_residual ? VectorXd::Zero(g.size()) : g;
  std::vector<std::vector<double>> phenotypes;
  // At an R-squared of 1 the residual spread is 0, so no numbers are drawn and each replicate
  // equals base.
  for (int r = 0; r < n_replicates; ++r) phenotypes.push_back(draw_trait(base, sd, rsq < 1, draws));
  const CaseControlCounts counts =
      finish_phenotypes(phenotypes, case_control, prevalence, n_cases, n_controls);

  OutputFile phen(std::string(out) + ".phen", kPhenErrors);
  save_phenfile(phen, info, phenotypes);
  // Both files are committed in one call, after all their rows have been written, so a run that
  // ends earlier commits neither.
  commit_together({&par.file(), &phen});
  logprintf("Simulated Causal effect(s) have been saved in %s.\n", par.path().c_str());
  report_phenotypes(out, info, case_control, counts);
}

void EWAS_simu2(const char* out, const char* befile, int n_replicates, const char* causal_loci,
                const char* causal_loci2, int n_cases, int n_controls, double rsq, double rsq2,
                double prevalence, int seed, int eff_mod, bool simu_residual) {
  // A sum of exactly 1 is allowed and leaves a residual variance of 0.
  if (rsq + rsq2 > 1) fatal("Error: the sum of R2 > 1.\n");
  const bool case_control = is_case_control(n_cases, n_controls);
  logprintf("Simulation parameters:\n");
  logprintf("Number of simulation replicate(s) = %d (Default = 1) \n", n_replicates);
  logprintf("R-squear of the causal is %f (Default = 0.1) \n", rsq);
  logprintf("R-squear of the confounder is %f (Default = 0.0) \n", rsq2);
  if (case_control) print_case_control_parameters(prevalence, n_cases, n_controls);
  std::printf("\n");

  eInfo info;
  read_probe_and_individual_tables(&info, befile);
  std::vector<CausalSet> sets;
  sets.push_back(read_causal_set(&info, causal_loci, "--simu-causal-loci"));
  sets.push_back(read_causal_set(&info, causal_loci2, "--simu-causal-loci2"));
  // The first selection covers both sets, so that one reading of the value file serves the two
  // passes below. Both lists are read before it, while the index still holds the full table.
  std::vector<std::string> both = sets[0].ids;
  both.insert(both.end(), sets[1].ids.begin(), sets[1].ids.end());
  update_map_kp(both, info.probe_index, info.probe_keep);
  read_values(&info, befile);
  require_two_individuals(info, case_control);
  // Each pass of the loop narrows the selection to one set. These copies restore the union
  // afterwards; without them the second set's probes could not be found.
  const std::vector<int32_t> all_keep = info.probe_keep;
  const std::map<std::string, int32_t> all_index = info.probe_index;

  int draws = normal_generator_seed(seed);
  const double shares[2] = {rsq, rsq2};
  std::vector<VectorXd> g(2);
  for (int s = 0; s < 2; ++s) {
    update_map_kp(sets[s].ids, info.probe_index, info.probe_keep);
    // Set 1 takes its draws before set 2 from the same stream, so the number of effects missing in
    // the first file influences those drawn for the second.
    assign_effects(info, sets[s], shares[s], draws);
    const MatrixXd X = causal_probe_matrix(&info, eff_mod);
    g[s] = genetic_value(X, sets[s].effects, shares[s]);
    require_spread(g[s], shares[s], sets[s].path);
    info.probe_keep = all_keep;
    info.probe_index = all_index;
  }
  const TwoSetScale scale =
      two_set_scale(sample_variance(g[0]), sample_variance(g[1]), rsq, rsq2);

  TableWriter par(std::string(out) + ".par", "Causal\tEffect\n", kParErrors);
  // The effects are written as given or drawn; the factor from two_set_scale is applied to the
  // second genetic value only, not to these numbers.
  output_simu_par(par, {sets[0].ids, sets[1].ids}, {sets[0].effects, sets[1].effects});
  par.file().close();
  std::printf("Simulating EWAS based on the real profile data with %d replicate(s) ...\n",
              n_replicates);

  // The explicit VectorXd evaluates the sum and gives both branches of the conditional a common
  // type, since Eigen expressions differ in type.
  const VectorXd base =
      simu_residual ? VectorXd::Zero(g[0].size()) : VectorXd(g[0] + scale.scale * g[1]);
  std::vector<std::vector<double>> phenotypes;
  for (int r = 0; r < n_replicates; ++r)
    phenotypes.push_back(draw_trait(base, scale.residual_sd, true, draws));
  const CaseControlCounts counts =
      finish_phenotypes(phenotypes, case_control, prevalence, n_cases, n_controls);

  OutputFile phen(std::string(out) + ".phen", kPhenErrors);
  save_phenfile(phen, info, phenotypes);
  commit_together({&par.file(), &phen});
  std::printf("Simulated Causal effect(s) have been saved in [%s].\n", par.path().c_str());
  report_phenotypes(out, info, case_control, counts);
}

}  // namespace EFILE
