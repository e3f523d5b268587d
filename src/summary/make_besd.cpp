// --make-besd: rewrites a selected part of one BESD set under the output
// prefix. Load and narrow the tables; dense inputs are streamed from the
// input file into a format-5 output (never held whole); sparse inputs are
// read for the included entries, optionally standardised and shrunk of
// null probes and SNPs, and written as format 1 (or 3 with --to-qpx).
#include "summary/make_besd.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/list_files.h"
#include "base/log.h"
#include "base/output_files.h"
#include "summary/besd_format.h"
#include "summary/besd_reader.h"
#include "summary/besd_writers.h"
#include "summary/drivers.h"
#include "summary/esi_epi_files.h"
#include "summary/summary_loading.h"
#include "summary/summary_selection.h"

namespace QPX {

namespace {

// One of the shrink lists: an identifier per line.
void write_null_list(const std::string& path, const std::vector<std::string>& ids) {
  // The list is assembled in memory and written with one call. An empty list never gets here,
  // because shrink_nulls calls this only when it has names to save.
  OutputFile out(path, OutputErrors{"error open file.\n", "ERROR: in writing file %s .\n"});
  std::string text;
  for (const std::string& id : ids) {
    text += id;
    text += '\n';
  }
  out.write(text);
  out.commit();
}

// Drops the null probes and SNPs of a sparse set from its selection,
// writing their lists.
void shrink_nulls(eqtlInfo* info, const std::string& out) {
  logprintf("Checking null probes and null SNPs ...\n");
  std::vector<std::string> null_probes, null_snps;
  // Both lists are collected before either keep list is narrowed, since get_shrink_null ends the
  // run when a keep list and its table differ in length.
  get_shrink_null(info, null_probes, null_snps);
  if (null_probes.empty()) {
    logprintf("All probes have SNPs.\n");
  } else {
    logprintf("%ld probes have no SNPs .\n", static_cast<long>(null_probes.size()));
    const std::string path = out + ".null.probe.list";
    write_null_list(path, null_probes);
    logprintf("These probes are saved in file %s.\n", path.c_str());
    // The call is handed only the name index and the keep list, so the stored values and their
    // offsets stay as they were read.
    update_map_rm(null_probes, info->probe_index, info->probe_keep);
  }
  if (null_snps.empty()) {
    logprintf("No null SNP found.\n");
  } else {
    logprintf("%ld SNPs have no value across all the probes .\n",
              static_cast<long>(null_snps.size()));
    const std::string path = out + ".null.snp.list";
    write_null_list(path, null_snps);
    logprintf("These SNPs are saved in file %s.\n", path.c_str());
    update_map_rm(null_snps, info->snp_index, info->snp_keep);
  }
}

}  // namespace

void get_shrink_null(eqtlInfo* info, std::vector<std::string>& null_probes,
                     std::vector<std::string>& null_snps) {
  null_probes.clear();
  null_snps.clear();
  if (info->sparse_values.empty()) fatal("ERROR: No information obtained.\n");
  // Full-length keep lists mean that the selection and the tables share one numbering. Under a
  // partial selection, a SNP left out of it could have no stored row and be listed as null.
  if (info->probe_keep.size() != info->_probeNum || info->snp_keep.size() != info->_snpNum)
    fatal(
        "ERROR: Shrink function needs to update. Please report this problem to the "
        "maintainer.\n");
  for (int32_t j : info->probe_keep)
    if (sparse_block_length(*info, static_cast<std::size_t>(j)) == 0)
      null_probes.push_back(info->probe_id[j]);
  // One flag per row of the SNP table. With four SNPs and stored rows 0, 2, 2, 0, flags 0 and 2
  // are set, so SNPs 1 and 3 are reported.
  std::vector<bool> used(info->_snpNum, false);
  for (uint32_t r : info->sparse_rows) {
    // The test has to precede the write, because indexing the flags is unchecked and a row equal
    // to _snpNum is already one past the end.
    if (r >= info->_snpNum) fatal("ERROR: row id >= eqtlinfo._snpNum. please report.\n");
    used[r] = true;
  }
  for (uint64_t s = 0; s < info->_snpNum; ++s)
    if (!used[s]) null_snps.push_back(info->snp_id[s]);
}

void standardise_sparse_probes(eqtlInfo* info) {
  logprintf("Standarding probes...\n");
  for (int32_t j : info->probe_keep) {
    const uint64_t length = sparse_block_length(*info, static_cast<std::size_t>(j));
    // One effect and its standard error, two values, make the shortest block that can be scaled.
    if (length < 2) continue;
    standardise_values(info->sparse_values.data() + info->sparse_offsets[j], length,
                       std::sqrt(info->probe_var[j]));
  }
}

void make_besd(SummaryQuery query, bool /*make_besd_dense*/, bool to_qpx, bool besd_shrink,
               bool std_probe, const char* freq_file, const char* var_file) {
  // The prefix is tested before anything else because input_file builds a std::string from it,
  // which must not be given a null pointer.
  if (!query.beqtl_summary)
    fatal(
        "Error: please input the eQTL summary information for the eQTL data files by the "
        "option --beqtl-summary.\n");
  const SummaryQuery q = without_conflicting_chr(query);
  logprintf("\nReading eQTL summary data...\n");
  eqtlInfo info;
  load_selected_tables(&info, q);

  if (std_probe) {
    if (!freq_file && !var_file)
      fatal(
          "Error: please input the fequency data or the variance data for the standardisation "
          "by the flag --freq-file or --var-file.\n");
    if (!var_file) {
      logprintf(
          "Error: please input the variance data for the standardisation by the flag "
          "--var-file .\n");
      fatal("WARNING: The software tool doesn't support --freq-file for the time being.\n");
    }
    // var_file is not null here: with neither file the first message ends the run, and with only a
    // frequency file the second does.
    read_probevarfile(&info, var_file);
  }

  const std::string besd = input_file(q, ".besd");
  std::vector<int32_t> header;
  get_BesdHeaders(besd.c_str(), header);
  const int32_t format = header[0];
  if (!is_dense_format(format) && !is_sparse_format(format)) refuse_besd_format(format, besd.c_str());
  // header[1] is used as the sample size only when the format has the full-length header;
  // otherwise the missing code -9 is stored.
  info._sampleSize = besd_header_bytes(format) == BESD_HEADER_BYTES ? header[1] : -9;
  const std::string out = q.out ? q.out : "varn";

  if (is_dense_format(format)) {
    logprintf("file %s is in dense BESD format.\n", besd.c_str());
    if (besd_shrink) logprintf("WARNING: --besd-shrink doesn't work on dense BESD file.\n");
    // The run is refused only if nothing would change: no scaling, the whole set selected and the
    // input already BESD_DENSE. Another dense format goes on, since it is rewritten in the output
    // format.
    if (!std_probe && format == BESD_DENSE && info.probe_keep.size() == info._probeNum &&
        info.snp_keep.size() == info._snpNum)
      fatal(
          "The output would be identical with the input. You can make a copy with termial "
          "command.\n");
    BesdSetWriter set(out);
    write_qpx_esi(set, &info);
    write_qpx_epi(set, &info);
    write_d2d_besd(set, &info, besd.c_str(), std_probe);
    set.commit();
    return;
  }

  logprintf("file %s is in sparse BESD format.\n", besd.c_str());
  read_qpx_besdfile(&info, besd.c_str());
  if (info.sparse_rows.empty() && info.dense_beta.empty())
    fatal("No data included from %s under current condition.\n", q.beqtl_summary);
  // Scaling keeps the number and places of the values, so it does not alter which entries are
  // null. Shrinking has to come before the writers, which are handed the same info with its
  // narrowed keep lists.
  if (std_probe) standardise_sparse_probes(&info);
  if (besd_shrink) shrink_nulls(&info, out);
  BesdSetWriter set(out);
  write_qpx_esi(set, &info);
  write_qpx_epi(set, &info);
  write_s2s_besd(set, &info, to_qpx);
  set.commit();
}

}  // namespace QPX
