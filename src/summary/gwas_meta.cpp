/*
 * Runs a whole meta-analysis of summary files, from the options to the committed result table. The
 * cohorts' files are merged into one record per SNP or probe, either the MeCS pass or the plain
 * weighted pass puts the combined estimate in entry 0 of each record, and the records are then
 * formatted as rows. Both passes overwrite cohort data, so whatever needs the original effects has
 * to be written before that. Output files stay uncommitted until all rows are written and are then
 * put in place together, so a run that fails earlier leaves no partial set of results.
 */
#include "summary/gwas_meta.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/chromosome_codes.h"
#include "base/list_files.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/pvalues.h"
#include "summary/cohort_lists.h"
#include "summary/drivers.h"
#include "summary/gwas_mecs.h"
#include "summary/meta_kernels.h"
#include "summary/number_text.h"

namespace QPX {

namespace {

constexpr OutputErrors kResultErrors{"ERROR: open result %s file error.\n",
                                     "ERROR: in writing file %s .\n"};
constexpr OutputErrors kListErrors{"ERROR: failed in open file %s.\n",
                                   "ERROR: in writing file %s .\n"};

// The column order here has to match the order in which meta_gwas_line appends its fields; the two
// are kept in step by hand.
const char* const kGwasHeader = "SNP\tA1\tA2\tfreq\tb\tse\tp\tn\n";
const char* const kEwasHeader = "Chr\tProbe\tBP\tGene\tOrien\tb\tse\tp\tn\n";

// The cohorts' effects and the combined one of the records that the
// selection switches keep, one line per record.
void write_betas(const std::vector<gwasinfo>& records, long cohorts, const std::vector<int>& G,
                 const std::vector<float>& combined, bool pairwise_common, bool all_common,
                 SideOutputs* side) {
  const std::string path = std::string(outfileName) + ".betas";
  std::unique_ptr<OutputFile> file(
      new OutputFile(path, {"error open file.\n", "ERROR: in writing file %s .\n"}));
  OutputFile& out = *file;
  std::string line;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The pairwise switch wins when both are set, the same precedence as for the table rows, so
    // the two files hold the same records.
    const bool written = pairwise_common ? G[i] >= 2 : all_common ? G[i] == cohorts : true;
    if (!written) continue;
    const gwasinfo& r = records[i];
    line = r.snp_id;
    line += '\t';
    // Cohorts without a usable standard error are left out with no filler, so columns do not
    // identify cohorts: a SNP in cohorts 0 and 2 of three has two effects and then the combined
    // one.
    for (long k = 0; k < cohorts; ++k)
      if (weighable_se(r.cohort_se[k])) {
        append_general(line, r.cohort_beta[k]);
        line += '\t';
      }
    // A record without any usable cohort has no combined effect, and its line ends after the name.
    if (G[i] >= 1) append_general(line, combined[i]);
    line += '\n';
    out.write(line);
  }
  const std::string saved = "Beta values are saved in the file " + path + ".\n";
  if (side) {
    side->files.push_back(std::move(file));
    side->messages.push_back(saved);
  } else {
    out.commit();
    logprint(saved.c_str());
  }
}

}  // namespace

// Works in three steps: a parallel one that puts the count and estimate of each record in separate
// arrays, the optional file of effects, and a serial one that stores the estimates and fills the
// index lists. The entries of cohorts other than 0 are left as they were.
void meta_gwas_fun(std::vector<gwasinfo>& records, long cohorts, std::vector<int>& at_least_two,
                   std::vector<int>& every, bool pairwise_common, bool all_common,
                   SideOutputs* side) {
  at_least_two.clear();
  every.clear();
  const std::size_t n = records.size();
  std::vector<int> G(n);
  std::vector<float> beta(n), se(n);
#pragma omp parallel for schedule(static)
  for (std::size_t i = 0; i < n; ++i) {
    const gwasinfo& r = records[i];
    IvwSum sum;
    for (long k = 0; k < cohorts; ++k)
      if (weighable_se(r.cohort_se[k])) sum.add(r.cohort_beta[k], r.cohort_se[k]);
    G[i] = sum.count;
    if (sum.count >= 1) {
      beta[i] = static_cast<float>(sum.beta());
      se[i] = static_cast<float>(sum.se());
    }
  }
  // Has to come before the loop below, which replaces cohort 0's own effect with the combined one.
  if (loud) write_betas(records, cohorts, G, beta, pairwise_common, all_common, side);
  // Serial, so both lists come out ascending. With three cohorts, a SNP found in two goes into
  // at_least_two alone, and one found in all three into both lists. A record with a count of 0
  // keeps entry 0 untouched.
  for (std::size_t i = 0; i < n; ++i) {
    if (G[i] >= 2) at_least_two.push_back(static_cast<int>(i));
    if (G[i] == cohorts) every.push_back(static_cast<int>(i));
    if (G[i] >= 1) {
      records[i].cohort_beta[0] = beta[i];
      records[i].cohort_se[0] = se[i];
    }
  }
}

// Reads the estimate from entry 0, so it is to be called after one of the two passes; before that
// it would print the first cohort's own values.
std::string meta_gwas_line(const gwasinfo& r, bool ewas) {
  const float b = r.cohort_beta[0], s = r.cohort_se[0];
  const bool usable = besd_present(s);
  std::string line;
  line.reserve(96);
  if (ewas) {
    // For probes the freq field carries the chromosome code as a floating-point number, so it is
    // rounded to an integer before it is turned into text.
    line += chromosome_text(static_cast<int32_t>(std::lround(r.freq)));
    line += '\t';
    line += r.snp_id;
    line += '\t';
    append_int_or_na(line, r.bp);
  } else {
    line += r.snp_id;
    line += '\t';
    line += r.a1;
    line += '\t';
    line += r.a2;
    line += '\t';
    append_general_or_na(line, r.freq);
  }
  line += '\t';
  if (ewas) {
    line += r.a1;
    line += '\t';
    line += r.a2;
    line += '\t';
  }
  // Without a usable standard error there is no estimate: b is NA too.
  if (usable)
    append_general_or_na(line, b);
  else
    line += "NA";
  line += '\t';
  append_general_or_na(line, s);
  line += '\t';
  // A p-value that could not be computed (pchisq's -9: z is not a number
  // when b and se are both 0) is missing too.
  const float z = usable ? b / s : 0.0f;
  // z is widened before squaring, because the square of a z beyond about 1.8e19 would overflow a
  // float. With b = 0.2 and s = 0.1, z is 2, z^2 is 4 and p is about 0.0455.
  const double p = usable ? pchisq(static_cast<double>(z) * z, 1) : -9.0;
  if (p == -9.0)
    line += "NA";
  else
    append_scientific(line, p);
  line += '\t';
  append_general_or_na(line, r.total_n);
  line += '\n';
  return line;
}

void meta_gwas(const char* gwas_flist, const char* ewas_flist, const char* out, int mecs_method,
               double pmecs, int mecs_mth, const char* cor_mat, const char* extract_snp,
               const char* extract_probe, bool pcc_z, bool pairwise_common, bool all_common) {
  // Tests the options alone and before any file is read, so --extract-snp without a matrix ends a
  // --meta run too.
  if (cor_mat)
    logprintf("--cor-mat is active. it would disbale --mecs-mth, --pcc-z and --pmecs.\n");
  else if (extract_snp)
    fatal("ERROR: --extract-snp should be with --cor-mat.\n");
  if (gwas_flist && ewas_flist)
    fatal("ERROR: please specify only one statistic summary file list.\n");
  if (!gwas_flist && !ewas_flist)
    fatal("ERROR: please input a file list using --gwas-flist or --ewas-flist.\n");
  // Only the value 1 selects MeCS; any other runs the plain meta-analysis.
  const bool mecs = mecs_method == 1;
  if (mecs && (pairwise_common || all_common))
    fatal(
        "ERROR: --pairwise-common and --all-common choose the rows of --meta; they can not be "
        "used with --mecs.\n");
  const char* method = mecs ? "MeCS" : "Meta";
  const bool ewas = ewas_flist != nullptr;
  const char* list = ewas ? ewas_flist : gwas_flist;

  const std::vector<std::string> names =
      read_cohort_list(list, ewas ? "EWAS summary file names" : "GWAS summary file names", "");
  if (names.size() < 2) fatal("Less than 2 GWAS/EWAS summary files list in %s.\n", list);
  logprintf("%ld GWAS/EWAS summary file names are included.\n", static_cast<long>(names.size()));
  const long cohorts = static_cast<long>(names.size());

  std::vector<gwasinfo> records;
  std::vector<std::string> failed;
  if (ewas)
    combine_ewas(records, names, extract_probe);
  else
    combine_gwas(records, names, extract_snp, failed);
  if (records.empty()) fatal("ERROR: No SNPs/probes included.\n");

  const std::string failed_path = std::string(out) + ".failed.snp.list";
  std::unique_ptr<OutputFile> failed_list;
  // Written for GWAS input even when no SNP failed, in which case the list is empty. Probes have
  // no allele check, so EWAS input makes no such file.
  if (!ewas) {
    failed_list.reset(new OutputFile(failed_path, kListErrors));
    std::string text;
    for (const std::string& name : failed) (text += name) += '\n';
    failed_list->write(text);
  }

  logprintf("\nPerforming %s analysis and save the result in text file....\n", method);
  TableWriter table(out, ewas ? kEwasHeader : kGwasHeader, kResultErrors);
  // The MeCS branch leaves both lists empty. The tests and row selection below do not trip over
  // that, because the row switches were refused together with MeCS above.
  std::vector<int> at_least_two, every;
  SideOutputs side;  // .cor.mat or .betas, renamed with the table
  if (mecs) {
    logprintf(
        "NOTE: MeCS could be sensitive and give a biased result when QC is not pre-performed. "
        "e.g. extravagant se such as 1e15...\n");
    std::vector<int> non_invertible, negative;
    mecs_gwas_fun(records, cohorts, pmecs, non_invertible, negative, mecs_mth, cor_mat, pcc_z,
                  &side);
    if (!non_invertible.empty())
      logprintf("%ld SNPs have non-invertible S matrix.\n", static_cast<long>(non_invertible.size()));
    if (!negative.empty())
      logprintf("%ld SNPs have negative 1'inv(S)1 .\n", static_cast<long>(negative.size()));
  } else {
    meta_gwas_fun(records, cohorts, at_least_two, every, pairwise_common, all_common, &side);
  }
  logprintf("End of %s analysis.\n", method);
  // The rows asked for: none would be a table of its header alone.
  const char* unit = ewas ? "probe" : "SNP";
  // Ends the run while every output is still uncommitted, so the side files do not appear without
  // a table.
  if (pairwise_common && at_least_two.empty())
    fatal("ERROR: no %s has a usable estimate in two or more cohorts: --pairwise-common leaves no "
          "row to write.\n",
          unit);
  if (!pairwise_common && all_common && every.empty())
    fatal("ERROR: no %s has a usable estimate in every cohort: --all-common leaves no row to "
          "write.\n",
          unit);

  logprintf("Saving %s results...\n", method);
  // Both lists hold ascending indices, so selected rows keep the order of the records.
  if (pairwise_common || all_common) {
    for (int i : pairwise_common ? at_least_two : every)
      table.write_line(meta_gwas_line(records[i], ewas));
  } else {
    for (const gwasinfo& r : records) table.write_line(meta_gwas_line(r, ewas));
  }
  // The pointers are borrowed: table, failed_list and side still own the files and have to outlive
  // the commit. The messages naming the files follow it, so none is announced before it is in
  // place.
  std::vector<OutputFile*> outputs{&table.file()};
  if (failed_list) outputs.push_back(failed_list.get());
  for (const auto& file : side.files) outputs.push_back(file.get());
  commit_together(outputs);
  if (failed_list)
    logprintf("%ld SNPs that failed in allele check were saved in file %s.\n",
              static_cast<long>(failed.size()), failed_path.c_str());
  for (const std::string& message : side.messages) logprint(message.c_str());
  logprintf("The GWAS summary statistics of %ld SNPs have been saved in text file %s.\n",
            table.rows(), out);
}

}  // namespace QPX
