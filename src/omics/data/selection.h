// Individual and probe selection: every operation narrows the keep lists and
// the name maps (results are ascending rows), except extract_single_probe,
// which replaces the probe selection. Tables are never compacted here.
#pragma once

#include <string>

#include "base/analysis_args.h"
#include "omics/data/einfo.h"

namespace EFILE {

// --keep and --remove lists of individuals (FID IID per line). A list that
// leaves no individual included ends the run, naming the option.
void keep_indi(eInfo* info, std::string file);
void remove_indi(eInfo* info, std::string file);
// keep_indi when `keep` is given, then remove_indi when `remove` is given.
void eii_man(eInfo* info, const char* keep, const char* remove);
inline void eii_man(eInfo* info, const IndividualLists& lists) { eii_man(info, lists.keep, lists.remove); }

// --extract-probe and --exclude-probe lists.
void extract_probe(eInfo* info, std::string file);
void exclude_probe(eInfo* info, std::string file);
// --genes list and --gene: included probes whose gene field names the gene.
void extract_probe_by_gene(eInfo* info, std::string file);
void extract_probe_by_single_gene(eInfo* info, std::string gene);
// --chr.
void extract_probe_by_chr(eInfo* info, int chr);
// --probe with --probe-wind: included probes on the probe's chromosome
// within window_kb of it.
void extract_probe(eInfo* info, std::string probe, int window_kb);
// --from-probe and --to-probe.
void extract_probe(eInfo* info, std::string from, std::string to);
// --from-probe-kb and --to-probe-kb on chromosome `chr`.
void extract_probe(eInfo* info, int from_kb, int to_kb, int chr);
// --probe: exactly that probe.
void extract_single_probe(eInfo* info, std::string probe);
// --probe-rm: every included probe but that one.
void exclude_single_probe(eInfo* info, std::string probe);

// Applies the probe options in their priority order; a step that leaves no
// probe included ends the run, naming its options.
void epi_man(eInfo* info, const char* extract_file, const char* exclude_file, const char* genes_file,
             int chr, const char* probe, const char* from_probe, const char* to_probe, int window_kb,
             int from_kb, int to_kb, bool window_flag, const char* gene, const char* probe_rm);
void epi_man(eInfo* info, const ProbeSelection& sel);

// --task-num / --task-id: keeps the task's slice of the included probes.
void extract_probe(eInfo* info, int task_num, int task_id);
// The task's slice [start, end] of n items (0-based), without selecting.
void update_startend(int n, int task_num, int task_id, int& start, int& end);
// Probes of genes with more than one transcript, sliced by gene over tasks.
void extract_sqtl_probe(eInfo* info, int task_num, int task_id);
// 1 when every included probe has a known chromosome and position, else 0.
int moment_eligibility_ck(eInfo* info);

}  // namespace EFILE
