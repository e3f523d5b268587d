#include "omics/data/selection.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "base/list_files.h"
#include "base/log.h"
#include "base/text_utils.h"

namespace EFILE {

namespace {

// Row of a probe among all rows of the probe table (also excluded ones).
int32_t find_probe_row(const eInfo* info, const std::string& probe) {
  for (std::size_t r = 0; r < info->probe_id.size(); ++r)
    if (info->probe_id[r] == probe) return static_cast<int32_t>(r);
  fatal("ERROR: Can't find probe %s.\n", probe.c_str());
}

// Keeps the included probes for which `test(row)` holds; returns the count
// left.
template <typename Test>
long keep_probes_where(eInfo* info, Test test) {
  std::vector<std::string> ids;
  for (int32_t p : info->probe_keep)
    if (test(p)) ids.push_back(info->probe_id[p]);
  update_map_kp(ids, info->probe_index, info->probe_keep);
  return static_cast<long>(info->probe_keep.size());
}

long keep_probes_on_chr_between(eInfo* info, int chr, int64_t lower, int64_t upper) {
  return keep_probes_where(info, [info, chr, lower, upper](int32_t p) {
    const int64_t bp = info->probe_bp[p];
    return info->probe_chr[p] == chr && bp >= lower && bp <= upper;
  });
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
                 long& end) {
  if (count < task_num) {
    report.shrink(task_num, count);
    task_num = static_cast<int>(count);
    if (count < task_id)
      fatal("Task id %d is larger than shrinked total task number %d. Task terminated.\n", task_id,
            task_num);
  }
  const long per = static_cast<long>(std::ceil(static_cast<double>(count) / task_num));
  start = per * (task_id - 1);
  if (start >= count)
    fatal("The whole analysis can be accomplished by the tasks ahead. This task %d would be no more "
          "needed.\n",
          task_id);
  end = std::min(start + per - 1, count - 1);
  report.range(start + 1, end + 1, count);
}

}  // namespace

bool gene_field_matches(const std::string& field, const std::string& gene) {
  if (field == gene) return true;
  std::vector<std::string> pieces;
  if (split_string_skip(field, pieces, ",;", 0) <= 1) return false;
  return std::find(pieces.begin(), pieces.end(), gene) != pieces.end();
}

void keep_indi(eInfo* info, std::string file) {
  std::vector<std::string> keys;
  read_indi_list(file, keys);
  update_map_kp(keys, info->indi_index, info->indi_keep);
  logprintf("%ld individuals are kept from %s.\n", static_cast<long>(info->indi_keep.size()),
            file.c_str());
}

void remove_indi(eInfo* info, std::string file) {
  std::vector<std::string> keys;
  read_indi_list(file, keys);
  const long before = static_cast<long>(info->indi_keep.size());
  update_map_rm(keys, info->indi_index, info->indi_keep);
  const long after = static_cast<long>(info->indi_keep.size());
  logprintf("%ld individuals are removed from %s and there are %ld individuals remaining.\n",
            before - after, file.c_str(), after);
}

void eii_man(eInfo* info, const char* keep, const char* remove) {
  if (keep) keep_indi(info, keep);
  if (remove) remove_indi(info, remove);
}

void extract_probe(eInfo* info, std::string file) {
  std::vector<std::string> ids;
  read_msglist(file, ids, "probes");
  update_map_kp(ids, info->probe_index, info->probe_keep);
  logprintf("%ld probes are extracted from %s.\n", static_cast<long>(info->probe_keep.size()),
            file.c_str());
}

void exclude_probe(eInfo* info, std::string file) {
  std::vector<std::string> ids;
  read_msglist(file, ids, "probes");
  const long before = static_cast<long>(info->probe_keep.size());
  update_map_rm(ids, info->probe_index, info->probe_keep);
  const long after = static_cast<long>(info->probe_keep.size());
  logprintf("%ld probes are excluded from %s and there are %ld probe remaining.\n", before - after,
            file.c_str(), after);
}

void extract_probe_by_gene(eInfo* info, std::string file) {
  std::vector<std::string> genes;
  read_msglist(file, genes, "genes");
  // One pass over the probes with the list as a set: a probe is taken when
  // it matches any listed gene (gene_field_matches for each of them).
  const std::set<std::string> listed(genes.begin(), genes.end());
  std::vector<std::string> ids, pieces;
  for (int32_t p : info->probe_keep) {
    const std::string& field = info->probe_gene[p];
    bool match = listed.count(field) > 0;
    if (!match && split_string_skip(field, pieces, ",;", 0) > 1)
      for (const std::string& piece : pieces) match = match || listed.count(piece) > 0;
    if (match) ids.push_back(info->probe_id[p]);
  }
  update_map_kp(ids, info->probe_index, info->probe_keep);
  logprintf("%ld probes are extracted from %s.\n", static_cast<long>(info->probe_keep.size()),
            file.c_str());
}

void extract_probe_by_single_gene(eInfo* info, std::string gene) {
  const long left = keep_probes_where(
      info, [info, &gene](int32_t p) { return gene_field_matches(info->probe_gene[p], gene); });
  logprintf("%ld probes are extracted from gene %s.\n", left, gene.c_str());
}

void extract_probe_by_chr(eInfo* info, int chr) {
  const long left = keep_probes_where(info, [info, chr](int32_t p) { return info->probe_chr[p] == chr; });
  logprintf("%ld probes are extracted from chromosome %d.\n", left, chr);
}

void extract_probe(eInfo* info, std::string probe, int window_kb) {
  const int32_t row = find_probe_row(info, probe);
  const int64_t bp = info->probe_bp[row];
  const int64_t half = static_cast<int64_t>(window_kb) * 1000;
  const long left = keep_probes_on_chr_between(info, info->probe_chr[row],
                                               std::max<int64_t>(0, bp - half), bp + half);
  logprintf("%ld probes are extracted from the region %d Kb around %s.\n", left, window_kb,
            probe.c_str());
}

void extract_probe(eInfo* info, std::string from, std::string to) {
  const int32_t a = find_probe_row(info, from);
  const int32_t b = find_probe_row(info, to);
  if (info->probe_chr[a] != info->probe_chr[b])
    fatal("ERROR: probe %s and probe %s are not from the same chromosome.\n", from.c_str(), to.c_str());
  const int64_t lo = std::min(info->probe_bp[a], info->probe_bp[b]);
  const int64_t hi = std::max(info->probe_bp[a], info->probe_bp[b]);
  const long left = keep_probes_on_chr_between(info, info->probe_chr[a], lo, hi);
  logprintf("%ld probes are extracted from probe %s to probe %s.\n", left, from.c_str(), to.c_str());
}

void extract_probe(eInfo* info, int from_kb, int to_kb, int chr) {
  const int64_t lower = static_cast<int64_t>(std::min(from_kb, to_kb)) * 1000;
  const int64_t upper = static_cast<int64_t>(std::max(from_kb, to_kb)) * 1000;
  const long left = keep_probes_on_chr_between(info, chr, lower, upper);
  logprintf("%ld probes are extracted from probe bp %d to probe bp %d.\n", left, from_kb, to_kb);
}

void extract_single_probe(eInfo* info, std::string probe) {
  const int32_t row = find_probe_row(info, probe);
  info->probe_keep.assign(1, row);
  info->probe_index.clear();
  info->probe_index.emplace(probe, row);
  logprintf("%s is extracted.\n", probe.c_str());
}

void exclude_single_probe(eInfo* info, std::string probe) {
  update_map_rm({probe}, info->probe_index, info->probe_keep);
  logprintf("Probe %s are excluded and there are %ld probe remaining.\n", probe.c_str(),
            static_cast<long>(info->probe_keep.size()));
}

void epi_man(eInfo* info, const char* extract_file, const char* exclude_file, const char* genes_file,
             int chr, const char* probe, const char* from_probe, const char* to_probe, int window_kb,
             int from_kb, int to_kb, bool window_flag, const char* gene, const char* probe_rm) {
  const int given = (extract_file != nullptr) + (probe != nullptr) + (from_probe != nullptr) +
                    (from_kb >= 0) + (gene != nullptr);
  if (given > 1)
    logprintf("WARNING: --extract-probe, --probe, --from-probe, --from-probe-kb and --gene are "
              "mutually exclusive; only the first of them given, in this order, is applied.\n");
  if (chr > 0) extract_probe_by_chr(info, chr);

  if (extract_file || genes_file) {
    if (extract_file) extract_probe(info, std::string(extract_file));
    if (genes_file) extract_probe_by_gene(info, std::string(genes_file));
  } else if (window_flag) {
    if (!probe) fatal("ERROR: Please identify the probe name by --probe when using --probe-wind.\n");
    extract_probe(info, std::string(probe), window_kb);
  } else if (probe) {
    extract_single_probe(info, probe);
  } else if (from_probe) {
    if (!to_probe) fatal("ERROR: Please identify the probe name by --to-probe.\n");
    extract_probe(info, std::string(from_probe), std::string(to_probe));
  } else if (from_kb >= 0) {
    if (chr <= 0) fatal("ERROR: Please identify the chromosome by --chr.\n");
    if (to_kb < 0) fatal("ERROR: probe BP can't be negative.\n");
    extract_probe(info, from_kb, to_kb, chr);
  } else if (gene) {
    extract_probe_by_single_gene(info, gene);
  }

  if (exclude_file)
    exclude_probe(info, std::string(exclude_file));
  else if (probe_rm)
    exclude_single_probe(info, probe_rm);
}

void epi_man(eInfo* info, const ProbeSelection& s) {
  epi_man(info, s.extract_probe, s.exclude_probe, s.genes, s.chr, s.probe, s.from_probe, s.to_probe,
          s.probe_wind, s.from_probe_kb, s.to_probe_kb, s.probe_wind_switch, s.gene, s.probe_rm);
}

void extract_probe(eInfo* info, int task_num, int task_id) {
  const long count = static_cast<long>(info->probe_keep.size());
  SliceReport report{
      [](int num, long n) {
        logprintf("WARNING: Total task number %d is larger than the probe number %ld.\nThe task "
                  "number shrinks to %ld.\n",
                  num, n, n);
      },
      [](long first, long last, long n) {
        logprintf("The %ldth probe to the %ldth probe of total %ld probes are extracted from this "
                  "sub-task.\n",
                  first, last, n);
      }};
  long start, end;
  slice_items(count, task_num, task_id, report, start, end);
  std::vector<std::string> ids;
  for (long j = start; j <= end; ++j) ids.push_back(info->probe_id[info->probe_keep[j]]);
  update_map_kp(ids, info->probe_index, info->probe_keep);
  logprintf("%ld probes are extracted from task id %d of total task number %d.\n",
            static_cast<long>(info->probe_keep.size()), task_id, task_num);
}

void update_startend(int n, int task_num, int task_id, int& start, int& end) {
  SliceReport report{
      [](int num, long count) {
        logprintf("WARNING: Total task number %d is larger than the probe number %d.\nThe task "
                  "number shrinks to %d.\n",
                  num, static_cast<int>(count), static_cast<int>(count));
      },
      [](long first, long last, long count) {
        logprintf("The %dth probe to the %dth probe of total %d probes are extracted from this "
                  "sub-task.\n",
                  static_cast<int>(first), static_cast<int>(last), static_cast<int>(count));
      }};
  long s, e;
  slice_items(n, task_num, task_id, report, s, e);
  start = static_cast<int>(s);
  end = static_cast<int>(e);
}

void extract_sqtl_probe(eInfo* info, int task_num, int task_id) {
  // Group the included probes by their upper-cased gene field, genes in
  // order of first appearance.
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
  logprintf("%ld genes with more than 1 transcript are extracted.\n", static_cast<long>(genes.size()));

  long start = 0, end = static_cast<long>(genes.size()) - 1;
  if (task_num > 1) {
    SliceReport report{
        [](int num, long count) {
          logprintf("WARNING: Total task number %d is larger than the gene number %d.\nThe task "
                    "number shrinks to %d.\n",
                    num, static_cast<int>(count), static_cast<int>(count));
        },
        [](long first, long last, long count) {
          logprintf("The %ldth gene to the %ldth gene of total %d genes are extracted from this "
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

int moment_eligibility_ck(eInfo* info) {
  for (int32_t p : info->probe_keep)
    if (info->probe_chr[p] == -9 || info->probe_bp[p] == -9) return 0;
  return 1;
}

}  // namespace EFILE
