// --score: each individual's weighted probe score from a BOD data set and a
// score file: <out>.profile.
#include "omics/analyses/individual_scores.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "base/file_utils.h"
#include "base/list_files.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "omics/analyses/drivers.h"
#include "omics/data/bod_files.h"
#include "omics/data/loading.h"
#include "omics/data/phenotypes.h"
#include "omics/data/qc_filters.h"
#include "tables/text_lines.h"

namespace EFILE {

namespace {

bool is_na(const std::string& text) {
  // Exactly two characters are accepted, so "NaN" is not a missing score here and goes on to the
  // number parser.
  return text.size() == 2 && (text[0] == 'N' || text[0] == 'n') && (text[1] == 'A' || text[1] == 'a');
}

// The column checks of the line that sets the expected field count.
void check_columns(std::size_t fields, int probe_col, int score_col) {
  // Passing these checks is what allows the caller to index the fields by either column, because
  // later lines must have at least as many fields as this one.
  if (fields < 2) fatal("ERROR: Total number of columns is less than 2.\n");
  if (fields < static_cast<std::size_t>(probe_col))
    fatal("ERROR: Total number of columns is less than specified probe column %d.\n", probe_col);
  if (fields < static_cast<std::size_t>(score_col))
    fatal("ERROR: Total number of columns is less than specified score column %d.\n", score_col);
}

}  // namespace

// Fills a weight for every table row first, then narrows probe_keep to the matched probes and, if
// that dropped some, compacts the weights to fit. The order matters because probe_index yields
// table rows, which address the vector only while it has its full length.
void read_eff(const char* path, int probe_col, int score_col, bool has_header, eInfo* info,
              std::vector<double>& weights) {
  weights.assign(info->probe_count, 0.0);
  if (info->probe_keep.empty())
    fatal("Error: no probe found in gene expression / methylation data.\n");
  if (probe_col < 1 || score_col < 1)
    fatal("Error: the probe and score columns of --score should be 1 or more.\n");
  FILE* f = nullptr;
  if (fopen_checked(&f, path, "r") != 0 || !f)
    fatal("Error: can not open the file %s to read.\n", path);
  logprintf("Reading effect size information from %s ...\n", path);

  LineReader lines(f, Tbuf, MAX_LINE_BUF, path);
  std::vector<std::string> fields;
  std::size_t expected = 0;
  if (has_header) {
    if (!lines.next()) {
      std::fclose(f);
      fatal("ERROR: File %s read failed.\n", path);
    }
    split_str(lines.line(), fields, 0);
    check_columns(fields.size(), probe_col, score_col);
    expected = fields.size();
  }

  unsigned read = 0, missing = 0, unmatched = 0, repeated = 0;
  std::set<std::string> matched;
  while (lines.next()) {
    split_str(lines.line(), fields, 0);
    // Without a header the first data line sets the field count. Later lines may have more fields,
    // which are ignored, but not fewer.
    if (expected == 0) {
      check_columns(fields.size(), probe_col, score_col);
      expected = fields.size();
    } else if (fields.size() < expected) {
      std::fclose(f);
      fatal("ERROR: Line %u doesn't have the same number of items (%ld) as the header.\n", read,
            static_cast<long>(expected));
    }
    ++read;
    const std::string& probe = fields[probe_col - 1];
    const std::string& score = fields[score_col - 1];
    // Missing scores are counted before the probe is looked up, so they include probes absent from
    // the data. Such a line also leaves a weight from an earlier line of the same probe in place.
    if (is_na(score)) {
      ++missing;
      continue;
    }
    // The lookup comes before the number is parsed, so unreadable text in the score of a probe
    // outside the data does not end the run.
    const auto it = info->probe_index.find(probe);
    if (it == info->probe_index.end()) {
      ++unmatched;
      continue;
    }
    double weight = 0;
    if (!parse_finite_number(score, weight)) {
      std::fclose(f);
      fatal("ERROR: the score \"%s\" in line %llu of %s is not a number.\n", score.c_str(),
            static_cast<unsigned long long>(lines.lines_read()), path);
    }
    // For lines "p1 0.3", "p1 NA" and "p1 0.5" the probe is matched once, repeated is 1 and the
    // weight ends as 0.5. A score of 0 also counts as a match, so that probe stays included and
    // adds to CNT.
    if (!matched.insert(probe).second) ++repeated;
    weights[it->second] = weight;
  }
  std::fclose(f);

  logprintf("%u probes have been read from the file %s.\n", read, path);
  logprintf("among %u probes %d probes have missing value and were excluded.\n", read,
            static_cast<int>(missing));
  logprintf("%d probes were matched with %ld probes of the %s data.\n",
            static_cast<int>(matched.size()), static_cast<long>(info->probe_keep.size()),
            getFileType(static_cast<unsigned>(info->file_type)));
  logprintf("%d probes were unmatched and excluded.\n", static_cast<int>(unmatched));
  if (repeated > 0)
    logprintf("Warning: %u lines of %s name a probe listed before; the weight of the last such "
              "line is used.\n",
              repeated, path);

  const std::vector<std::string> ids(matched.begin(), matched.end());
  update_map_kp(ids, info->probe_index, info->probe_keep);
  // From here weights[k] belongs to the k-th included probe instead of table row k. With five rows
  // and probe_keep {1, 3}, weights {0, 0.2, 0, 0.7, 0} become {0.2, 0.7}.
  if (info->probe_keep.size() < info->probe_count) {
    std::vector<double> included;
    included.reserve(info->probe_keep.size());
    for (int32_t row : info->probe_keep) included.push_back(weights[row]);
    weights.swap(included);
  }
}

// Accumulates a weighted sum and a count per individual, then divides. With weights 0.5 and 2, a
// value of 4 and a missing one whose probe mean is 3, the score is 2 / 1 = 2 without imputation
// and (2 + 6) / 2 = 4 with it.
void calculateProfile(eInfo* info, const std::vector<double>& weights, std::vector<double>& scores,
                      std::vector<int>& counts, bool impute_mean) {
  const std::size_t n = info->indi_keep.size(), P = info->probe_keep.size();
  // The means are computed here, ahead of the parallel loop, because that loop only reads `info`.
  // A vector of the table's length is taken as already computed.
  if (impute_mean && info->probe_mean.size() != info->probe_count) cal_var_mean(info, true, false);
  scores.assign(n, 0.0);
  counts.assign(n, 0);
  const uint64_t stride = info->indi_count;
  // Blocks of individuals, each walked probe by probe, so that the values
  // are read along their rows (the .bod order) rather than one probe row
  // per individual and value; every individual still sums its probes in
  // table order, whatever the thread count.
  constexpr std::size_t kBlock = 64;
  // Rounded up so that a partial block is included: 130 individuals give 3 blocks of 64, 64 and 2,
  // and none give 0 blocks.
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
#pragma omp parallel for schedule(static)
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t first = b * kBlock, size = std::min(kBlock, n - first);
    const int32_t* indis = info->indi_keep.data() + first;
    // Sums and counts are local to the block, and each block writes its own range of the output,
    // so threads need no locking.
    double sum[kBlock] = {};
    int count[kBlock] = {};
    for (std::size_t k = 0; k < P; ++k) {
      const int32_t row = info->probe_keep[k];
      const double* values = info->values.data() + static_cast<uint64_t>(row) * stride;
      // Weights are addressed by table row, not by position in probe_keep, so the vector must have
      // the same rows as the probe table at this point.
      const double w = weights[row];
      // A probe without any present value has no mean to impute.
      const bool impute = impute_mean && is_present(info->probe_mean[row]);
      for (std::size_t i = 0; i < size; ++i) {
        double x = values[indis[i]];
        if (!is_present(x)) {
          // Skipping leaves the count alone too, so the average is taken over present values
          // instead of treating a missing one as 0.
          if (!impute) continue;
          x = info->probe_mean[row];
        }
        sum[i] += w * x;
        ++count[i];
      }
    }
    for (std::size_t i = 0; i < size; ++i) {
      counts[first + i] = count[i];
      scores[first + i] = count[i] > 0 ? sum[i] / count[i] : 0.0;
    }
  }
}

void scoreIndividuals(const char* out, const char* befile, const char* score_file, int probe_col,
                      int effect_col, bool has_header, PhenotypeArgs pheno, ProbeSelection probes,
                      IndividualLists indi, double sd_min, bool impute_mean) {
  eInfo info;
  init_einfo(&info);
  if (!befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --befile.\n");
  if (!score_file) fatal("Error: please input the probe effect data by the option --score.\n");

  // The phenotype and the score file narrow the individuals and probes
  // before the values are read. The reader names the data type, which the
  // .bod header holds: it is taken from there first.
  const std::string bod = std::string(befile) + ".bod";
  OmicsInput input;
  input.befile = befile;
  std::vector<double> weights;
  // The callback receives the tables before the values and fills `weights` by reference, so the
  // weights are ready when loading returns.
  load_omics_data(&info, input, probes, indi, DataTypeSwitches{}, [&](eInfo* data) {
    // A selection that leaves nobody would give a table without profiles.
    if (data->indi_keep.empty()) fatal("Error: no individual is included.\n");
    if (pheno.pheno) read_phen(data, pheno.pheno, pheno.mpheno, false);
    // Must precede read_eff, which names the data type in its log from file_type.
    data->file_type = bod_file_type(bod::read_type_word(bod.c_str()));
    read_eff(score_file, probe_col, effect_col, has_header, data, weights);
    if (data->probe_keep.empty())
      fatal("Error: no probe of the score file %s is found in the data.\n", score_file);
  });
  ValueFilters filters;
  filters.sd_min = sd_min;
  // Runs after the weights are read. Probes removed from probe_keep here are not visited when
  // scoring, and the weights of the others keep their places.
  filter_by_values(&info, filters);
  if (info.probe_keep.empty()) fatal("Error: no probe is left to score with.\n");

  std::vector<double> scores;
  std::vector<int> counts;
  calculateProfile(&info, weights, scores, counts, impute_mean);

  const std::string path = std::string(out) + ".profile";
  TableWriter table(path, "FID\tIID\tPHENO\tCNT\tSCORE\n", OutputErrors{err_fopen, kTableErrors.write_error});
  for (std::size_t i = 0; i < scores.size(); ++i) {
    // Scores and counts follow the order of indi_keep, while the id and phenotype columns are
    // addressed by table row.
    const int32_t row = info.indi_keep[i];
    const std::string phen = pheno.pheno ? atos(info.indi_pheno[row]) : std::string("-9");
    // A count of 0 prints NA, since the stored score of 0 is then only a placeholder and would
    // look like a real result.
    table.write_line(info.indi_fid[row] + "\t" + info.indi_iid[row] + "\t" + phen + "\t" +
                     std::to_string(counts[i]) + "\t" + (counts[i] > 0 ? dtos(scores[i]) : "NA") +
                     "\n");
  }
  table.commit();
  logprintf("%ld profiles have been saved in the file %s .\n", table.rows(), path.c_str());
}

}  // namespace EFILE
