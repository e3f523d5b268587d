// Probe and SNP selection on a BESD set before its values are read. Every
// selection narrows the keep lists and maps of eqtlInfo (they stay
// ascending and in step) and never touches the tables; an entry removed by
// one step is not found by a later one: the probe or SNP named by a window,
// a range or a single selection is looked up among the included entries.
// A selection that leaves nothing is not an error here: the value reader
// refuses empty keep lists.
//
// Windows: around a named entry at position bp with half-width w Kb, the
// entries on its chromosome from max(0, bp - 1000 w) to bp + 1000 w; ranges
// between two positions a and b Kb from 1000 min(a, b) to 1000 max(a, b);
// ranges between two named entries from the smaller to the larger of their
// positions, on their common chromosome. All ends are included.
#pragma once

#include <string>

#include "base/analysis_args.h"
#include "summary/eqtl_info.h"

namespace QPX {

// Probe selections.
void extract_qpx_probe(eqtlInfo* info, std::string list_file);             // --extract-probe
void exclude_qpx_probe(eqtlInfo* info, std::string list_file);             // --exclude-probe
void extract_qpx_probe_by_gene(eqtlInfo* info, std::string list_file);     // --genes
void extract_qpx_probe(eqtlInfo* info, std::string probe, int window_kb);  // --probe-wind
void extract_qpx_single_probe(eqtlInfo* info, std::string probe);          // --probe
void extract_qpx_probe(eqtlInfo* info, std::string from_probe, std::string to_probe);
void extract_qpx_probe(eqtlInfo* info, int from_kb, int to_kb, int chr);  // --from/--to-probe-kb
void extract_qpx_probe_by_single_gene(eqtlInfo* info, std::string gene);  // --gene
void extract_epi_by_chr(eqtlInfo* info, int chr);                         // --probe-chr, --chr
void exclude_qpx_single_probe(eqtlInfo* info, std::string probe);         // --probe-rm

// SNP selections.
void extract_qpx_eqtl_snp(eqtlInfo* info, std::string list_file);  // --extract-snp
void exclude_qpx_eqtl_snp(eqtlInfo* info, std::string list_file);  // --exclude-snp
// The SNPs within window_kb of the SNP (kind "SNP") or the probe (kind
// "probe") named `name`; a name not included, a missing chromosome or a
// missing position end the run.
void extract_qpx_eqtl_snp(eqtlInfo* info, std::string name, int window_kb, std::string kind);
void extract_qpx_eqtl_single_snp(eqtlInfo* info, std::string snp);  // --snp
void extract_qpx_eqtl_snp(eqtlInfo* info, std::string from_snp, std::string to_snp);
void extract_qpx_eqtl_snp(eqtlInfo* info, int chr, int from_kb, int to_kb);  // --from/--to-snp-kb
void extract_qpx_esi_by_chr(eqtlInfo* info, int chr);                        // --snp-chr, --chr
void exclude_qpx_single_snp(eqtlInfo* info, std::string snp);                // --snp-rm

// The probe options in their priority order: chromosome (--probe-chr, else
// --chr), then the first given of the lists (--extract-probe and/or
// --genes), --probe-wind, --probe, --from-probe, --from-probe-kb, --gene;
// then --exclude-probe, else --probe-rm. Null names and -9 numbers are
// absent options.
void qpx_epi_man(eqtlInfo* info, const char* extract_probe, const char* exclude_probe,
                 const char* genes, int chr, int probe_chr, const char* probe,
                 const char* from_probe, const char* to_probe, int probe_wind_kb, int from_probe_kb,
                 int to_probe_kb, bool probe_wind, const char* gene, const char* probe_rm);
// The SNP options: chromosome (--snp-chr, else --chr), then the first of
// the cis window around --probe, --extract-snp, --snp-wind, --snp,
// --from-snp, --from-snp-kb; then --exclude-snp and --snp-rm.
void qpx_esi_man(eqtlInfo* info, const char* extract_snp, const char* exclude_snp, int chr,
                 int snp_chr, const char* snp, const char* from_snp, const char* to_snp,
                 int snp_wind_kb, int from_snp_kb, int to_snp_kb, bool snp_wind, bool cis,
                 int cis_wind_kb, const char* probe, const char* snp_rm);
// Both dispatchers over the options of a query or rewrite.
void qpx_epi_man(eqtlInfo* info, const SummaryQuery& q);
void qpx_esi_man(eqtlInfo* info, const SummaryQuery& q);

// The probes of genes with more than one transcript, sliced by gene over
// the tasks when task_num is above 1 (for the sQTL scan on summary data).
void extract_sqtl_probe(eqtlInfo* info, int task_num, int task_id);

// --var-file: lines of a probe ID and its variance. The variances of the
// included probes go to probe_var (by table row). Every included probe
// needs exactly one line with a positive, finite variance; anything else
// (a missing or repeated probe, a variance that is not a number, zero or
// negative, a line of other than two columns) ends the run.
void read_probevarfile(eqtlInfo* info, std::string path);

// Order of the records of the combined probe and SNP tables of several
// sets: by chromosome, then position. A strict weak ordering; used with
// std::stable_sort, records at the same place keep their order of first
// appearance.
template <typename Record>
bool comp_epi(const Record& a, const Record& b) {
  return a.chr != b.chr ? a.chr < b.chr : a.bp < b.bp;
}
template <typename Record>
bool comp_esi(const Record& a, const Record& b) {
  return comp_epi(a, b);
}

}  // namespace QPX
