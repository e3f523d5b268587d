// Probe selections shared by the omics data set (EFILE::eInfo) and the
// summary data set (QPX::eqtlInfo): templates over any record with the
// probe-table fields probe_id, probe_chr, probe_bp, probe_gene, probe_keep
// (included rows, ascending) and probe_index (included ID -> row). Each
// narrows the keep list and the map through update_map_kp / update_map_rm
// (the keep list stays ascending) and logs its count; the tables are never
// compacted here. How a named probe is found (among all rows, or among the
// included ones) is the caller's: the range and window selections take rows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/analysis_args.h"
#include "base/list_files.h"
#include "base/log.h"
#include "base/text_utils.h"

namespace EFILE {

// Whether a probe's gene field names `gene`: equal to it, or one of two or
// more names separated by "," or ";".
bool gene_field_matches(const std::string& field, const std::string& gene);

namespace probe_selection {

// Keeps the included probes for which `test(row)` holds; returns the count
// left.
template <typename Info, typename Test>
long keep_where(Info* info, Test test) {
  std::vector<std::string> ids;
  for (int32_t p : info->probe_keep)
    if (test(p)) ids.push_back(info->probe_id[p]);
  update_map_kp(ids, info->probe_index, info->probe_keep);
  return static_cast<long>(info->probe_keep.size());
}

template <typename Info>
long keep_on_chr_between(Info* info, int chr, int64_t lower, int64_t upper) {
  return keep_where(info, [info, chr, lower, upper](int32_t p) {
    const int64_t bp = info->probe_bp[p];
    return info->probe_chr[p] == chr && bp >= lower && bp <= upper;
  });
}

// --extract-probe, --exclude-probe.
template <typename Info>
void extract_list(Info* info, const std::string& file) {
  extract_listed(file, "probes", info->probe_index, info->probe_keep);
}

template <typename Info>
void exclude_list(Info* info, const std::string& file) {
  exclude_listed(file, "probes", info->probe_index, info->probe_keep,
                 "%ld probes are excluded from %s and there are %ld probe remaining.\n");
}

// --genes: one pass over the probes with the list as a set; a probe is
// taken when it matches any listed gene (gene_field_matches).
template <typename Info>
void extract_gene_list(Info* info, const std::string& file) {
  std::vector<std::string> genes;
  read_msglist(file, genes, "genes");
  const std::set<std::string> listed(genes.begin(), genes.end());
  std::vector<std::string> pieces;
  keep_where(info, [&](int32_t p) {
    const std::string& field = info->probe_gene[p];
    if (listed.count(field) > 0) return true;
    if (split_string_skip(field, pieces, ",;", 0) <= 1) return false;
    for (const std::string& piece : pieces)
      if (listed.count(piece) > 0) return true;
    return false;
  });
  logprintf("%ld probes are extracted from %s.\n", static_cast<long>(info->probe_keep.size()),
            file.c_str());
}

// --gene.
template <typename Info>
void extract_single_gene(Info* info, const std::string& gene) {
  const long left = keep_where(
      info, [info, &gene](int32_t p) { return gene_field_matches(info->probe_gene[p], gene); });
  logprintf("%ld probes are extracted from gene %s.\n", left, gene.c_str());
}

// --chr, --probe-chr.
template <typename Info>
void extract_chr(Info* info, int chr) {
  const long left = keep_where(info, [info, chr](int32_t p) { return info->probe_chr[p] == chr; });
  logprintf("%ld probes are extracted from chromosome %d.\n", left, chr);
}

// --probe with --probe-wind: the probes on the chromosome of the probe at
// `row` within window_kb of its position (from 0 at the lowest).
template <typename Info>
void extract_window(Info* info, int32_t row, const std::string& probe, int window_kb) {
  const int64_t bp = info->probe_bp[row];
  const int64_t half = static_cast<int64_t>(window_kb) * 1000;
  const long left =
      keep_on_chr_between(info, info->probe_chr[row], std::max<int64_t>(0, bp - half), bp + half);
  logprintf("%ld probes are extracted from the region %d Kb around %s.\n", left, window_kb,
            probe.c_str());
}

// --from-probe, --to-probe: the probes between those at rows `a` and `b`.
template <typename Info>
void extract_range(Info* info, int32_t a, int32_t b, const std::string& from,
                   const std::string& to) {
  if (info->probe_chr[a] != info->probe_chr[b])
    fatal("ERROR: probe %s and probe %s are not from the same chromosome.\n", from.c_str(),
          to.c_str());
  const int64_t lo = std::min(info->probe_bp[a], info->probe_bp[b]);
  const int64_t hi = std::max(info->probe_bp[a], info->probe_bp[b]);
  const long left = keep_on_chr_between(info, info->probe_chr[a], lo, hi);
  logprintf("%ld probes are extracted from probe %s to probe %s.\n", left, from.c_str(),
            to.c_str());
}

// --from-probe-kb, --to-probe-kb on chromosome `chr`.
template <typename Info>
void extract_kb_range(Info* info, int from_kb, int to_kb, int chr) {
  const int64_t lower = static_cast<int64_t>(std::min(from_kb, to_kb)) * 1000;
  const int64_t upper = static_cast<int64_t>(std::max(from_kb, to_kb)) * 1000;
  const long left = keep_on_chr_between(info, chr, lower, upper);
  logprintf("%ld probes are extracted from probe bp %d to probe bp %d.\n", left, from_kb, to_kb);
}

// --probe: the probe at `row` only.
template <typename Info>
void extract_single(Info* info, int32_t row, const std::string& probe) {
  info->probe_keep.assign(1, row);
  info->probe_index.clear();
  info->probe_index.emplace(probe, row);
  logprintf("%s is extracted.\n", probe.c_str());
}

// --probe-rm.
template <typename Info>
void exclude_single(Info* info, const std::string& probe) {
  update_map_rm({probe}, info->probe_index, info->probe_keep);
  logprintf("Probe %s are excluded and there are %ld probe remaining.\n", probe.c_str(),
            static_cast<long>(info->probe_keep.size()));
}

// The probe options given one by one, as one block.
inline ProbeSelection make_probe_selection(const char* extract_probe, const char* exclude_probe,
                                           const char* genes, int chr, const char* probe,
                                           const char* from_probe, const char* to_probe,
                                           int probe_wind, int from_probe_kb, int to_probe_kb,
                                           bool probe_wind_switch, const char* gene,
                                           const char* probe_rm) {
  ProbeSelection s;
  s.extract_probe = extract_probe;
  s.exclude_probe = exclude_probe;
  s.genes = genes;
  s.chr = chr;
  s.probe = probe;
  s.from_probe = from_probe;
  s.to_probe = to_probe;
  s.probe_wind = probe_wind;
  s.from_probe_kb = from_probe_kb;
  s.to_probe_kb = to_probe_kb;
  s.probe_wind_switch = probe_wind_switch;
  s.gene = gene;
  s.probe_rm = probe_rm;
  return s;
}

// The probe options after the chromosome step, in their priority order:
// the lists (--extract-probe and/or --genes), --probe-wind, --probe,
// --from-probe, --from-probe-kb (on chromosome s.chr), --gene; then
// --exclude-probe, else --probe-rm. `find_row(name)` gives the row of a
// named probe, ending the run when there is none. After each step applied,
// `after_step(options)` is called with the options of that step as given
// on the command line ("--extract-probe <file>", say).
template <typename Info, typename FindRow, typename AfterStep>
void apply_in_priority(Info* info, const ProbeSelection& s, FindRow find_row, AfterStep after_step) {
  if (s.extract_probe || s.genes) {
    if (s.extract_probe) {
      extract_list(info, s.extract_probe);
      after_step(std::string("--extract-probe ") + s.extract_probe);
    }
    if (s.genes) {
      extract_gene_list(info, s.genes);
      after_step(std::string("--genes ") + s.genes);
    }
  } else if (s.probe_wind_switch) {
    if (!s.probe)
      fatal("ERROR: Please identify the probe name by --probe when using --probe-wind.\n");
    extract_window(info, find_row(s.probe), s.probe, s.probe_wind);
    after_step(std::string("--probe ") + s.probe + " --probe-wind " + std::to_string(s.probe_wind));
  } else if (s.probe) {
    extract_single(info, find_row(s.probe), s.probe);
    after_step(std::string("--probe ") + s.probe);
  } else if (s.from_probe) {
    if (!s.to_probe) fatal("ERROR: Please identify the probe name by --to-probe.\n");
    const int32_t a = find_row(s.from_probe);
    const int32_t b = find_row(s.to_probe);
    extract_range(info, a, b, s.from_probe, s.to_probe);
    after_step(std::string("--from-probe ") + s.from_probe + " --to-probe " + s.to_probe);
  } else if (s.from_probe_kb >= 0) {
    if (s.chr <= 0) fatal("ERROR: Please identify the chromosome by --chr.\n");
    if (s.to_probe_kb < 0) fatal("ERROR: probe BP can't be negative.\n");
    extract_kb_range(info, s.from_probe_kb, s.to_probe_kb, s.chr);
    after_step("--from-probe-kb " + std::to_string(s.from_probe_kb) + " --to-probe-kb " +
               std::to_string(s.to_probe_kb));
  } else if (s.gene) {
    extract_single_gene(info, s.gene);
    after_step(std::string("--gene ") + s.gene);
  }

  if (s.exclude_probe) {
    exclude_list(info, s.exclude_probe);
    after_step(std::string("--exclude-probe ") + s.exclude_probe);
  } else if (s.probe_rm) {
    exclude_single(info, s.probe_rm);
    after_step(std::string("--probe-rm ") + s.probe_rm);
  }
}

template <typename Info, typename FindRow>
void apply_in_priority(Info* info, const ProbeSelection& s, FindRow find_row) {
  apply_in_priority(info, s, find_row, [](const std::string&) {});
}

// Whether more than one of --extract-probe, --probe, --from-probe,
// --from-probe-kb and --gene is given (only the first applies).
inline bool several_given(const ProbeSelection& s) {
  return (s.extract_probe != nullptr) + (s.probe != nullptr) + (s.from_probe != nullptr) +
             (s.from_probe_kb >= 0) + (s.gene != nullptr) >
         1;
}

// Messages of a task slicing; the wording and the integer widths differ
// between the callers.
struct SliceReport {
  void (*shrink)(int task_num, long count);
  void (*range)(long first, long last, long count);
};

// The task's slice [start, end] (0-based) of `count` items. Shrinks
// task_num to the count when it is larger; ends the run when the task has
// nothing to do.
void slice_items(long count, int& task_num, int task_id, const SliceReport& report, long& start,
                 long& end);

// Probes of genes with more than one transcript (upper-cased gene field;
// "NA" dropped), genes in order of first appearance, sliced by gene over
// the tasks when task_num is above 1.
template <typename Info>
void extract_multi_transcript(Info* info, int task_num, int task_id) {
  std::map<std::string, std::size_t> gene_slot;
  std::vector<std::vector<std::string>> members;
  for (int32_t p : info->probe_keep) {
    std::string gene = info->probe_gene[p];
    to_upper(gene);
    if (gene == "NA") {
      if (loud) logprintf("NA gene name found with the probe %s. \n", info->probe_id[p].c_str());
      continue;
    }
    auto it = gene_slot.emplace(gene, members.size()).first;
    if (it->second == members.size()) members.emplace_back();
    members[it->second].push_back(info->probe_id[p]);
  }
  std::vector<const std::vector<std::string>*> genes;
  for (const auto& m : members)
    if (m.size() >= 2) genes.push_back(&m);
  logprintf("%ld genes with more than 1 transcript are extracted.\n",
            static_cast<long>(genes.size()));

  long start = 0, end = static_cast<long>(genes.size()) - 1;
  if (task_num > 1) {
    SliceReport report{
        [](int num, long count) {
          logprintf(
              "WARNING: Total task number %d is larger than the gene number %d.\nThe task "
              "number shrinks to %d.\n",
              num, static_cast<int>(count), static_cast<int>(count));
        },
        [](long first, long last, long count) {
          logprintf(
              "The %ldth gene to the %ldth gene of total %d genes are extracted from this "
              "sub-task.\n",
              first, last, static_cast<int>(count));
        }};
    slice_items(static_cast<long>(genes.size()), task_num, task_id, report, start, end);
  }
  std::vector<std::string> ids;
  for (long g = start; g <= end; ++g) ids.insert(ids.end(), genes[g]->begin(), genes[g]->end());
  update_map_kp(ids, info->probe_index, info->probe_keep);
  logprintf("%ld genes are extracted from task id %d of total task number %d (total %ld probes).\n",
            end - start + 1, task_id, task_num, static_cast<long>(info->probe_keep.size()));
}

}  // namespace probe_selection

}  // namespace EFILE
