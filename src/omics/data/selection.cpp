/*
 * Turns the selection options into calls on shared helpers that shrink the lists of included
 * individuals and probes together with their name maps. Work on individuals is done here directly
 * from list files, while the probe rules mostly live in probe_selection and this code adds the
 * name lookup and the checks that end the run. When all probe options come together, the
 * chromosome is applied first and the others then act on what it leaves. Task slicing counts
 * positions in the current keep list, so it must follow the other filters.
 */
#include "omics/data/selection.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/list_files.h"
#include "base/log.h"
#include "base/text_utils.h"
#include "tables/probe_table_selection.h"

namespace EFILE {

namespace {

// Row of a probe among all rows of the probe table (also excluded ones).
int32_t find_probe_row(const eInfo* info, const std::string& probe) {
  // A linear scan over the table, not the name map, because the map follows the selection and an
  // excluded probe must still be found. With duplicate names the first row wins.
  for (std::size_t r = 0; r < info->probe_id.size(); ++r)
    if (info->probe_id[r] == probe) return static_cast<int32_t>(r);
  // No value is returned after this, so the function relies on fatal never coming back.
  fatal("ERROR: Can't find probe %s.\n", probe.c_str());
}

// A selection that leaves nothing to analyse ends the run, naming the option.
void require_probes_left(const eInfo* info, const std::string& options) {
  if (info->probe_keep.empty()) fatal("Error: no probe is left after %s.\n", options.c_str());
}
void require_individuals_left(const eInfo* info, const char* option, const std::string& file) {
  if (info->indi_keep.empty())
    fatal("Error: no individual is left after %s %s.\n", option, file.c_str());
}

}  // namespace

using probe_selection::slice_items;
using probe_selection::SliceReport;

void keep_indi(eInfo* info, std::string file) {
  std::vector<std::string> keys;
  read_indi_list(file, keys);
  // The name map and the keep list are passed together because they must describe the same
  // individuals.
  update_map_kp(keys, info->indi_index, info->indi_keep);
  logprintf("%ld individuals are kept from %s.\n", static_cast<long>(info->indi_keep.size()),
            file.c_str());
  require_individuals_left(info, "--keep", file);
}

void remove_indi(eInfo* info, std::string file) {
  std::vector<std::string> keys;
  read_indi_list(file, keys);
  const long before = static_cast<long>(info->indi_keep.size());
  update_map_rm(keys, info->indi_index, info->indi_keep);
  const long after = static_cast<long>(info->indi_keep.size());
  // The removed count is the change in size of the keep list, so names in the file that match
  // nobody included do not add to it.
  logprintf("%ld individuals are removed from %s and there are %ld individuals remaining.\n",
            before - after, file.c_str(), after);
  require_individuals_left(info, "--remove", file);
}

void eii_man(eInfo* info, const char* keep, const char* remove) {
  // Keeping comes first, so an individual on both lists ends up removed. A null pointer means the
  // option was not given.
  if (keep) keep_indi(info, keep);
  if (remove) remove_indi(info, remove);
}

void extract_probe(eInfo* info, std::string file) { probe_selection::extract_list(info, file); }

void exclude_probe(eInfo* info, std::string file) { probe_selection::exclude_list(info, file); }

void extract_probe_by_gene(eInfo* info, std::string file) {
  probe_selection::extract_gene_list(info, file);
}

void extract_probe_by_single_gene(eInfo* info, std::string gene) {
  probe_selection::extract_single_gene(info, gene);
}

void extract_probe_by_chr(eInfo* info, int chr) { probe_selection::extract_chr(info, chr); }

void extract_probe(eInfo* info, std::string probe, int window_kb) {
  probe_selection::extract_window(info, find_probe_row(info, probe), probe, window_kb);
}

// Both names are resolved before anything is narrowed, so an unknown end of the range stops the
// run with the selection untouched. Either end may be an excluded probe.
void extract_probe(eInfo* info, std::string from, std::string to) {
  const int32_t a = find_probe_row(info, from);
  const int32_t b = find_probe_row(info, to);
  probe_selection::extract_range(info, a, b, from, to);
}

// The overloads differ only by argument types: three integers mean a kb range on a chromosome, two
// integers mean a task slice.
void extract_probe(eInfo* info, int from_kb, int to_kb, int chr) {
  probe_selection::extract_kb_range(info, from_kb, to_kb, chr);
}

void extract_single_probe(eInfo* info, std::string probe) {
  probe_selection::extract_single(info, find_probe_row(info, probe), probe);
}

// The name is passed on without find_probe_row, so its fatal lookup does not apply here.
void exclude_single_probe(eInfo* info, std::string probe) {
  probe_selection::exclude_single(info, probe);
}

void epi_man(eInfo* info, const char* extract_file, const char* exclude_file,
             const char* genes_file, int chr, const char* probe, const char* from_probe,
             const char* to_probe, int window_kb, int from_kb, int to_kb, bool window_flag,
             const char* gene, const char* probe_rm) {
  const ProbeSelection s = probe_selection::make_probe_selection(
      extract_file, exclude_file, genes_file, chr, probe, from_probe, to_probe, window_kb, from_kb,
      to_kb, window_flag, gene, probe_rm);
  epi_man(info, s);
}

void epi_man(eInfo* info, const ProbeSelection& s) {
  if (probe_selection::several_given(s))
    logprintf(
        "WARNING: --extract-probe, --probe, --from-probe, --from-probe-kb and --gene are "
        "mutually exclusive; only the first of them given, in this order, is applied.\n");
  // Zero or a negative number means no chromosome was chosen.
  if (s.chr > 0) {
    extract_probe_by_chr(info, s.chr);
    require_probes_left(info, "--chr " + std::to_string(s.chr));
  }
  // The lookup and the emptiness check are handed over as callbacks because both are private to
  // this file.
  probe_selection::apply_in_priority(
      info, s, [info](const std::string& probe) { return find_probe_row(info, probe); },
      [info](const std::string& options) { require_probes_left(info, options); });
}

void extract_probe(eInfo* info, int task_num, int task_id) {
  const long count = static_cast<long>(info->probe_keep.size());
  SliceReport report{
      [](int num, long n) {
        logprintf(
            "WARNING: Total task number %d is larger than the probe number %ld.\nThe task "
            "number shrinks to %ld.\n",
            num, n, n);
      },
      [](long first, long last, long n) {
        logprintf(
            "The %ldth probe to the %ldth probe of total %ld probes are extracted from this "
            "sub-task.\n",
            first, last, n);
      }};
  long start, end;
  slice_items(count, task_num, task_id, report, start, end);
  std::vector<std::string> ids;
  // Both ends are inclusive positions in probe_keep, not table rows: start 3 and end 5 collect
  // three names. They are gathered before the update below rewrites the list being read.
  for (long j = start; j <= end; ++j) ids.push_back(info->probe_id[info->probe_keep[j]]);
  update_map_kp(ids, info->probe_index, info->probe_keep);
  // Assigned either way, so a run with a single task clears the flag.
  info->task_slice = task_num > 1;
  logprintf("%ld probes are extracted from task id %d of total task number %d.\n",
            static_cast<long>(info->probe_keep.size()), task_id, task_num);
}

void update_startend(int n, int task_num, int task_id, int& start, int& end) {
  SliceReport report{
      [](int num, long count) {
        logprintf(
            "WARNING: Total task number %d is larger than the probe number %d.\nThe task "
            "number shrinks to %d.\n",
            num, static_cast<int>(count), static_cast<int>(count));
      },
      [](long first, long last, long count) {
        logprintf(
            "The %dth probe to the %dth probe of total %d probes are extracted from this "
            "sub-task.\n",
            static_cast<int>(first), static_cast<int>(last), static_cast<int>(count));
      }};
  long s, e;
  slice_items(n, task_num, task_id, report, s, e);
  // Slicing works in long, but both bounds lie within n items and n is an int, so narrowing loses
  // nothing.
  start = static_cast<int>(s);
  end = static_cast<int>(e);
}

void extract_sqtl_probe(eInfo* info, int task_num, int task_id) {
  probe_selection::extract_multi_transcript(info, task_num, task_id);
  info->task_slice = task_num > 1;
}

int moment_eligibility_ck(eInfo* info) {
  // The value -9 marks an unknown chromosome or position. One such probe decides the result, and
  // an empty selection gives 1.
  for (int32_t p : info->probe_keep)
    if (info->probe_chr[p] == -9 || info->probe_bp[p] == -9) return 0;
  return 1;
}

}  // namespace EFILE
