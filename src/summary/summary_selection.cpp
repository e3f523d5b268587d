/*
 * Narrows the probes and SNPs included in eqtlInfo by name, window, position range or list, and
 * attaches variances to the probes that are left. The dispatchers qpx_epi_man and qpx_esi_man cut
 * to a chromosome first, then select, then exclude, so a later step sees just what earlier ones
 * kept. Probe work is forwarded to the ps functions, while SNP windows and ranges are computed
 * here on table rows. Because read_probevarfile checks its count against probe_keep, probes have
 * to be narrowed before it runs.
 */
#include "summary/summary_selection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/list_files.h"
#include "base/log.h"
#include "base/text_utils.h"
#include "tables/probe_table_selection.h"
#include "tables/text_lines.h"

namespace QPX {

namespace ps = EFILE::probe_selection;

namespace {

// Row of an included probe (SNP); "ERROR: Can't find probe (SNP) <name>."
// when it is not included.
int32_t included_probe(const eqtlInfo* info, const std::string& probe) {
  // The result is a table row, not a place in the keep list. Reading it->second relies on fatal
  // ending the run, since the end iterator must not be dereferenced.
  auto it = info->probe_index.find(probe);
  if (it == info->probe_index.end()) fatal("ERROR: Can't find probe %s.\n", probe.c_str());
  return it->second;
}

int32_t included_snp(const eqtlInfo* info, const std::string& snp) {
  auto it = info->snp_index.find(snp);
  if (it == info->snp_index.end()) fatal("ERROR: Can't find SNP %s.\n", snp.c_str());
  return it->second;
}

// Keeps the included SNPs for which `test(row)` holds, walking the keep
// list in order and rebuilding it and the map; returns the count left.
template <typename Test>
long keep_snps_where(eqtlInfo* info, Test test) {
  std::vector<int32_t> kept;
  kept.reserve(info->snp_keep.size());
  for (int32_t s : info->snp_keep)
    if (test(s)) kept.push_back(s);
  // The swap comes first so that the map is rebuilt from the shortened list. Since emplace leaves
  // an existing key alone, a name held by two kept rows would map to the first of them.
  info->snp_keep.swap(kept);
  info->snp_index.clear();
  for (int32_t s : info->snp_keep) info->snp_index.emplace(info->snp_id[s], s);
  return static_cast<long>(info->snp_keep.size());
}

long keep_snps_on_chr_between(eqtlInfo* info, int chr, int64_t lower, int64_t upper) {
  return keep_snps_where(info, [info, chr, lower, upper](int32_t s) {
    const int64_t bp = info->snp_bp[s];
    return info->snp_chr[s] == chr && bp >= lower && bp <= upper;
  });
}

}  // namespace

void extract_qpx_probe(eqtlInfo* info, std::string list_file) { ps::extract_list(info, list_file); }

void exclude_qpx_probe(eqtlInfo* info, std::string list_file) { ps::exclude_list(info, list_file); }

void extract_qpx_probe_by_gene(eqtlInfo* info, std::string list_file) {
  ps::extract_gene_list(info, list_file);
}

void extract_qpx_probe(eqtlInfo* info, std::string probe, int window_kb) {
  ps::extract_window(info, included_probe(info, probe), probe, window_kb);
}

void extract_qpx_single_probe(eqtlInfo* info, std::string probe) {
  ps::extract_single(info, included_probe(info, probe), probe);
}

void extract_qpx_probe(eqtlInfo* info, std::string from_probe, std::string to_probe) {
  const int32_t a = included_probe(info, from_probe);
  const int32_t b = included_probe(info, to_probe);
  ps::extract_range(info, a, b, from_probe, to_probe);
}

void extract_qpx_probe(eqtlInfo* info, int from_kb, int to_kb, int chr) {
  ps::extract_kb_range(info, from_kb, to_kb, chr);
}

void extract_qpx_probe_by_single_gene(eqtlInfo* info, std::string gene) {
  ps::extract_single_gene(info, gene);
}

void extract_epi_by_chr(eqtlInfo* info, int chr) { ps::extract_chr(info, chr); }

void exclude_qpx_single_probe(eqtlInfo* info, std::string probe) {
  ps::exclude_single(info, probe);
}

void extract_qpx_eqtl_snp(eqtlInfo* info, std::string list_file) {
  extract_listed(list_file, "SNPs", info->snp_index, info->snp_keep);
}

void exclude_qpx_eqtl_snp(eqtlInfo* info, std::string list_file) {
  exclude_listed(list_file, "SNPs", info->snp_index, info->snp_keep,
                 "%ld SNPs are excluded from %s and there are %ld SNPs remaining.\n");
}

// The kind picks the table the centre comes from: exactly "probe" uses the probe map, and any
// other text is looked up as a SNP. Either way only SNPs are removed; the probe selection stays as
// it was.
void extract_qpx_eqtl_snp(eqtlInfo* info, std::string name, int window_kb, std::string kind) {
  int64_t chr, bp;
  if (kind == "probe") {
    auto it = info->probe_index.find(name);
    if (it == info->probe_index.end())
      fatal("ERROR: Can't find %s %s.\n", kind.c_str(), name.c_str());
    chr = info->probe_chr[it->second];
    bp = info->probe_bp[it->second];
  } else {
    auto it = info->snp_index.find(name);
    if (it == info->snp_index.end())
      fatal("ERROR: Can't find %s %s.\n", kind.c_str(), name.c_str());
    chr = info->snp_chr[it->second];
    bp = info->snp_bp[it->second];
  }
  // Negative values mean missing. Without these stops, a centre at position -9 with a 500 Kb
  // window would select positions 0 to 499991.
  if (chr < 0) fatal("ERROR: Missing Chromosome found of %s %s.\n", kind.c_str(), name.c_str());
  if (bp < 0) fatal("ERROR: Missing BP found of %s %s.\n", kind.c_str(), name.c_str());
  // For a centre at 300000 and 500 Kb, half is 500000 and the range becomes 0 to 800000. The clamp
  // at 0 also keeps SNPs with a negative, missing position out of the window. Widening before the
  // multiplication avoids 32-bit overflow for large windows.
  const int64_t half = static_cast<int64_t>(window_kb) * 1000;
  const long left = keep_snps_on_chr_between(info, static_cast<int>(chr),
                                             std::max<int64_t>(0, bp - half), bp + half);
  logprintf("%ld SNPs are extracted from the region: %d Kb around %s %s.\n", left, window_kb,
            kind.c_str(), name.c_str());
}

void extract_qpx_eqtl_single_snp(eqtlInfo* info, std::string snp) {
  // The row is looked up before the map is cleared, as it could not be found afterwards.
  const int32_t row = included_snp(info, snp);
  info->snp_keep.assign(1, row);
  info->snp_index.clear();
  info->snp_index.emplace(snp, row);
  std::printf("%s is extracted. \n", snp.c_str());
}

void extract_qpx_eqtl_snp(eqtlInfo* info, std::string from_snp, std::string to_snp) {
  const int32_t a = included_snp(info, from_snp);
  const int32_t b = included_snp(info, to_snp);
  if (info->snp_chr[a] != info->snp_chr[b])
    fatal("ERROR: SNP %s and SNP %s are not from the same chromosome.\n", from_snp.c_str(),
          to_snp.c_str());
  // The names may come in either order: positions 2500000 and 1000000 give the range 1000000 to
  // 2500000. Other SNPs sharing an end position are kept too.
  const int64_t lo = std::min(info->snp_bp[a], info->snp_bp[b]);
  const int64_t hi = std::max(info->snp_bp[a], info->snp_bp[b]);
  const int chr = info->snp_chr[a];
  std::vector<std::string> ids;
  for (int32_t s : info->snp_keep)
    if (info->snp_chr[s] == chr && info->snp_bp[s] >= lo && info->snp_bp[s] <= hi)
      ids.push_back(info->snp_id[s]);
  update_map_kp(ids, info->snp_index, info->snp_keep);
  logprintf("%ld SNPs are extracted from SNP %s to SNP %s.\n",
            static_cast<long>(info->snp_keep.size()), from_snp.c_str(), to_snp.c_str());
}

void extract_qpx_eqtl_snp(eqtlInfo* info, int chr, int from_kb, int to_kb) {
  // 3000000 Kb times 1000 passes the 32-bit limit, hence the cast before multiplying. Limits of
  // 2000 and 1000 still select 1000000 to 2000000, while the log shows them in the order given.
  const int64_t lower = static_cast<int64_t>(std::min(from_kb, to_kb)) * 1000;
  const int64_t upper = static_cast<int64_t>(std::max(from_kb, to_kb)) * 1000;
  const long left = keep_snps_on_chr_between(info, chr, lower, upper);
  logprintf("%ld SNPs are extracted from SNP BP:  %dKb to SNP BP: %dKb on chromosome %d.\n", left,
            from_kb, to_kb, chr);
}

void extract_qpx_esi_by_chr(eqtlInfo* info, int chr) {
  const long left =
      keep_snps_where(info, [info, chr](int32_t s) { return info->snp_chr[s] == chr; });
  logprintf("%ld SNPs are extracted from chromosome %d. \n", left, chr);
}

void exclude_qpx_single_snp(eqtlInfo* info, std::string snp) {
  update_map_rm({snp}, info->snp_index, info->snp_keep);
  logprintf("SNP %s are excluded and there are %ld probe remaining.\n", snp.c_str(),
            static_cast<long>(info->snp_keep.size()));
}

void qpx_epi_man(eqtlInfo* info, const char* extract_probe, const char* exclude_probe,
                 const char* genes, int chr, int probe_chr, const char* probe,
                 const char* from_probe, const char* to_probe, int probe_wind_kb, int from_probe_kb,
                 int to_probe_kb, bool probe_wind, const char* gene, const char* probe_rm) {
  const ProbeSelection s = ps::make_probe_selection(
      extract_probe, exclude_probe, genes, chr, probe, from_probe, to_probe, probe_wind_kb,
      from_probe_kb, to_probe_kb, probe_wind, gene, probe_rm);
  if (ps::several_given(s))
    logprintf(
        "WARNING: Flags for probes in this section are mutual exclusive. The priority order "
        "(from high to low) is: --extract-probe, --gene-list, --probe-wind, --probe, "
        "--from(to)--probe, --from(to)-probe-kb, --gene.\n");
  // A positive probe_chr wins over chr: 3 and 5 keep chromosome 3 alone. The cut precedes the
  // named selections, so included_probe, called later through the lambda, no longer finds a probe
  // on another chromosome and ends the run.
  if (probe_chr > 0)
    extract_epi_by_chr(info, probe_chr);
  else if (chr > 0)
    extract_epi_by_chr(info, chr);
  ps::apply_in_priority(info, s,
                        [info](const std::string& name) { return included_probe(info, name); });
}

void qpx_esi_man(eqtlInfo* info, const char* extract_snp, const char* exclude_snp, int chr,
                 int snp_chr, const char* snp, const char* from_snp, const char* to_snp,
                 int snp_wind_kb, int from_snp_kb, int to_snp_kb, bool snp_wind, bool cis,
                 int cis_wind_kb, const char* probe, const char* snp_rm) {
  // Each term adds 1, so --snp together with --from-snp gives 2 and the warning. The window switch
  // is left out because it needs --snp anyway, and a start of 0 Kb counts as given since absent
  // numbers are negative.
  const int given =
      (extract_snp != nullptr) + (snp != nullptr) + (from_snp != nullptr) + (from_snp_kb >= 0);
  if (given > 1)
    logprintf(
        "WARNING: Flags for SNPs in this section are mutual exclusive. The priority order "
        "(from high to low) is: --extract-snp, --snp-wind, --snp, --from(to)--snp, "
        "--from(to)-snp-kb.\n");
  if (snp_chr > 0)
    extract_qpx_esi_by_chr(info, snp_chr);
  else if (chr > 0)
    extract_qpx_esi_by_chr(info, chr);

  // With cis set, the probe window wins over the other extractions in this chain, a list included.
  // The probe is sought in probe_index, so it must have survived the probe selection, and an
  // earlier cut to a chromosome other than the probe's leaves no SNP.
  if (probe && cis) {
    extract_qpx_eqtl_snp(info, std::string(probe), cis_wind_kb, "probe");
  } else if (extract_snp) {
    extract_qpx_eqtl_snp(info, std::string(extract_snp));
  } else if (snp_wind) {
    // The window is tested ahead of the plain --snp branch because both carry a name; in the
    // reverse order the window would be ignored and one SNP kept.
    if (!snp) fatal("ERROR: please specify the SNP name by --snp when using --snp-wind.\n");
    extract_qpx_eqtl_snp(info, std::string(snp), snp_wind_kb, "SNP");
  } else if (snp) {
    extract_qpx_eqtl_single_snp(info, snp);
  } else if (from_snp) {
    if (!to_snp) fatal("ERROR: please specify the SNP name by --to-snp.\n");
    extract_qpx_eqtl_snp(info, std::string(from_snp), std::string(to_snp));
  } else if (from_snp_kb >= 0) {
    if (snp_chr <= 0 && chr <= 0)
      fatal("ERROR: please specify the chromosome by --snp-chr or --chr.\n");
    if (to_snp_kb < 0) fatal("ERROR: SNP BP can't be negative.\n");
    extract_qpx_eqtl_snp(info, snp_chr > 0 ? snp_chr : chr, from_snp_kb, to_snp_kb);
  }

  if (exclude_snp) exclude_qpx_eqtl_snp(info, std::string(exclude_snp));
  if (snp_rm) exclude_qpx_single_snp(info, snp_rm);
}

void qpx_epi_man(eqtlInfo* info, const SummaryQuery& q) {
  // Many neighbouring parameters share a type, so an argument out of place would still compile;
  // the order has to follow the long form exactly.
  qpx_epi_man(info, q.extract_probe, q.exclude_probe, q.genes, q.chr, q.probe_chr, q.probe,
              q.from_probe, q.to_probe, q.probe_wind, q.from_probe_kb, q.to_probe_kb,
              q.probe_wind_switch, q.gene, q.probe_rm);
}

void qpx_esi_man(eqtlInfo* info, const SummaryQuery& q) {
  qpx_esi_man(info, q.extract_snp, q.exclude_snp, q.chr, q.snp_chr, q.snp, q.from_snp, q.to_snp,
              q.snp_wind, q.from_snp_kb, q.to_snp_kb, q.snp_wind_switch, q.cis, q.cis_wind, q.probe,
              q.snp_rm);
}

void extract_sqtl_probe(eqtlInfo* info, int task_num, int task_id) {
  ps::extract_multi_transcript(info, task_num, task_id);
}

void read_probevarfile(eqtlInfo* info, std::string path) {
  logprintf("Reading variance information from %s.\n", path.c_str());
  FILE* f = EFILE::open_or_terminate(path.c_str(), "r");
  // One entry per table row, not per included probe. NaN stays for probes that are not included,
  // so an unread variance cannot pass for a number.
  info->probe_var.assign(info->_probeNum, std::nan(""));
  // Line of each probe's variance (numbered from 2), 0 when none yet.
  std::vector<unsigned> line_of(info->_probeNum, 0);
  EFILE::LineReader lines(f, Tbuf, MAX_LINE_BUF, path.c_str());
  std::vector<std::string> tokens;
  int counted = 0;
  while (lines.next()) {
    const unsigned line = static_cast<unsigned>(lines.lines_read()) + 1;
    if (lines.line()[0] == '\0') {
      std::fclose(f);
      fatal("ERROR: Line %u is blank.\n", line);
    }
    split_str(lines.line(), tokens, 0);
    if (tokens.size() != 2) {
      std::fclose(f);
      fatal("ERROR: Line %u has %d items.\n", line, static_cast<int>(tokens.size()));
    }
    auto it = info->probe_index.find(tokens[0]);
    // Probes outside the selection are passed over before their value is parsed, so one file can
    // serve several selections; their lines still need two columns.
    if (it == info->probe_index.end()) continue;
    const std::size_t row = static_cast<std::size_t>(it->second);
    double v;
    if (!parse_finite_number(tokens[1], v))
      fatal("ERROR: the variance \"%s\" of probe %s in line %u of %s is not a number.\n",
            tokens[1].c_str(), tokens[0].c_str(), line, path.c_str());
    if (v <= 0)
      fatal(
          "ERROR: the variance of probe %s in line %u of %s is %s; a probe can only be "
          "standardised by a positive variance.\n",
          tokens[0].c_str(), line, path.c_str(), tokens[1].c_str());
    if (line_of[row] != 0)
      fatal("ERROR: probe %s has a second variance in line %u of %s (the first is in line %u).\n",
            tokens[0].c_str(), line, path.c_str(), line_of[row]);
    // The number is at least 1, so storing it also marks the row as filled, which keeps counted
    // equal to the number of distinct probes.
    line_of[row] = line;
    info->probe_var[row] = v;
    ++counted;
  }
  std::fclose(f);
  // Repeats have already ended the run, so equal counts show that each included probe has a
  // variance: with three kept and lines for two of them, counted is 2 and the run stops.
  if (counted != static_cast<int>(info->probe_keep.size()))
    fatal("ERROR: %d of %ld probes have the variance.\n", counted,
          static_cast<long>(info->probe_keep.size()));
  logprintf("%d probes variance information to be included from %s.\n", counted, path.c_str());
}

}  // namespace QPX
