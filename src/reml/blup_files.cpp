/*
 * Turns the per-individual BLUP values of a REML run into probe effects. read_indi_blup parses and
 * checks the whole file, narrows info->indi_keep to individuals found in it and fills
 * info->indi_blup in that new order; blup_probe_geno then combines those values with the probe
 * values and passes the effects to output_blup_snp. The steps communicate through info, whose kept
 * individuals and probe_var stay changed for later users.
 */
#include "reml/blup_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "base/list_files.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "omics/data/phenotypes.h"
#include "omics/data/qc_filters.h"

namespace EFILE {

namespace {

struct BlupRecord {
  std::string key;
  std::vector<std::string> fields;
};

// The two leading whitespace-separated words of `line` and the rest after
// them; false when the line holds fewer than two words.
bool split_ids(const std::string& line, std::string& fid, std::string& iid, std::string& rest) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t a = line.find_first_not_of(blanks);
  if (a == std::string::npos) return false;
  const std::size_t a_end = line.find_first_of(blanks, a);
  if (a_end == std::string::npos) return false;
  const std::size_t b = line.find_first_not_of(blanks, a_end);
  if (b == std::string::npos) return false;
  std::size_t b_end = line.find_first_of(blanks, b);
  // A line may end right after the second word; rest is then empty and the IDs are still accepted.
  if (b_end == std::string::npos) b_end = line.size();
  fid = line.substr(a, a_end - a);
  iid = line.substr(b, b_end - b);
  rest = line.substr(b_end);
  return true;
}

}  // namespace

void read_indi_blup(eInfo* info, const std::string& file) {
  std::ifstream in(file);
  if (!in) fatal("Error: can not open the file [%s] to read.\n", file.c_str());

  std::vector<BlupRecord> records;
  std::size_t values_per_line = 0;
  std::string line, fid, iid, rest;
  for (long line_no = 1; std::getline(in, line); ++line_no) {
    // A byte order mark would otherwise become part of the first family ID, and that individual
    // would not be matched.
    if (line_no == 1) line.erase(0, utf8_bom_length(line.data(), line.size()));
    if (!split_ids(line, fid, iid, rest)) continue;
    BlupRecord rec;
    rec.key = indi_key(fid, iid);
    split_string(rest, rec.fields, " \t\n");  // an empty rest leaves the fields empty
    // Without values the line leaves no record, so its individual drops out of indi_keep below
    // unless another line supplies them.
    if (rec.fields.empty()) continue;
    for (const std::string& field : rec.fields) {
      double v = 0;
      if (!parse_finite_number(field, v))
        fatal("Error: \"%s\" in line %ld of the BLUP file [%s] is not a number.\n", field.c_str(),
              line_no, file.c_str());
    }
    const std::size_t f = rec.fields.size();
    // The first record sets the count for the rest: 4 values mean 2 components, 5 end the run.
    if (records.empty()) {
      if (f % 2 != 0)
        fatal("Error: line %ld of the BLUP file [%s] holds %zu values; the values should come in "
              "pairs, one pair per variance component.\n",
              line_no, file.c_str(), f);
      values_per_line = f;
    } else if (f != values_per_line) {
      fatal("Error: line %ld of the BLUP file [%s] holds %zu values where the lines before it hold "
            "%zu.\n",
            line_no, file.c_str(), f, values_per_line);
    }
    records.push_back(std::move(rec));
  }
  // getline ends the loop on a read error as well as at the end of the file; without this check a
  // partly read file would pass as complete.
  if (in.bad()) fatal("Error: can not open the file [%s] to read.\n", file.c_str());
  if (records.empty()) fatal("Error: no BLUP values are found in the file [%s].\n", file.c_str());
  const std::size_t q = values_per_line / 2;

  std::vector<std::string> keys;
  keys.reserve(records.size());
  for (const BlupRecord& rec : records) keys.push_back(rec.key);
  update_map_kp(keys, info->indi_index, info->indi_keep);

  const std::size_t n = info->indi_keep.size();
  if (n == 0) fatal("Error: no individual of the BLUP file [%s] is in the data.\n", file.c_str());
  // Maps an individual to its row in indi_blup, which is its place in the narrowed indi_keep and
  // not its table row.
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < n; ++i) {
    const int32_t row = info->indi_keep[i];
    position[indi_key(info->indi_fid[row], info->indi_iid[row])] = i;
  }
  info->indi_blup.setZero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(q));
  for (const BlupRecord& rec : records) {
    const auto at = position.find(rec.key);
    if (at == position.end()) continue;
    // Takes fields 0, 2, 4 and so on; the second number of a pair was checked above but is not
    // stored.
    for (std::size_t c = 0; c < q; ++c)
      info->indi_blup(static_cast<Eigen::Index>(at->second), static_cast<Eigen::Index>(c)) =
          std::strtod(rec.fields[2 * c].c_str(), nullptr);
  }
  std::printf("BLUP solution to the total genetic effects for %zu individuals have been read from "
              "[%s].\n",
              n, file.c_str());
}

void blup_probe_geno(eInfo* info, const char* out, const char* file) {
  read_indi_blup(info, file);
  // Comes after the file is read, so statistics computed here follow the narrowing of indi_keep;
  // ones already present are used as they stand.
  if (info->probe_mean.empty() || info->probe_var.empty()) cal_var_mean(info, true, true);
  std::printf("Calculating the BLUP solution to probe effects ...\n");

  info->probe_var.resize(info->probe_count, 0.0);
  for (int32_t row : info->probe_keep) {
    // Turned into a reciprocal in place: 0.25 becomes 4 and 1e-60 becomes 0, which makes that
    // probe's effect 0. From here on these entries must not be read as variances.
    double& v = info->probe_var[row];
    v = std::fabs(v) < 1e-50 ? 0.0 : 1.0 / v;
  }

  const std::size_t n = info->indi_keep.size();
  const std::size_t m = info->probe_keep.size();
  const Eigen::Index q = info->indi_blup.cols();
  // Example for one effect: 100 individuals and 50 probes give scale 2; with variance 0.25
  // (reciprocal 4) and a sum of 3 over 60 present values the effect is 2 * 4 * 3 / 60 = 0.4.
  const double scale = static_cast<double>(n) / static_cast<double>(m);
  Eigen::MatrixXd effects = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(m), q);
#pragma omp parallel for schedule(static)
  // Iteration j writes row j of effects and just reads info, so the threads need no locking.
  for (int64_t j = 0; j < static_cast<int64_t>(m); ++j) {
    const int32_t row = info->probe_keep[j];
    const double* v = info->values.data() + static_cast<uint64_t>(row) * info->indi_count;
    const double mean = info->probe_mean[row];
    for (Eigen::Index c = 0; c < q; ++c) {
      double sum = 0.0;
      uint64_t present = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const double x = v[info->indi_keep[i]];
        if (!is_present(x)) continue;
        sum += (x - mean) * info->indi_blup(static_cast<Eigen::Index>(i), c);
        ++present;
      }
      // No present value: no information on the probe, effect 0.
      if (present > 0)
        effects(j, c) = scale * info->probe_var[row] * sum / static_cast<double>(present);
    }
  }
  output_blup_snp(out, info, effects);
}

// effects needs at least one column; read_indi_blup ensures it, since an accepted line has a
// non-zero, even number of values.
void output_blup_snp(const char* out, eInfo* info, const Eigen::MatrixXd& effects) {
  const std::string name = std::string(out) + ".probe.blp";
  OutputFile file(name, {"Error: can not open the file %s to write.\n", "ERROR: in writing file %s .\n"});
  const std::size_t m = info->probe_keep.size();
  std::printf("Writing BLUP solutions of probe effects for %zu probes to [%s].\n", m, name.c_str());
  for (std::size_t j = 0; j < m; ++j)
    file.write(info->probe_id[info->probe_keep[j]] + "\t" +
               atos(effects(static_cast<Eigen::Index>(j), 0)) + "\t\n");
  file.commit();
  std::printf("BLUP solutions of probe effects for %zu probes have been saved in the file [%s].\n", m,
              name.c_str());
}

}  // namespace EFILE
