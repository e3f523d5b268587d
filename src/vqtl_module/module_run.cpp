// The run of the variance-QTL module, shared by its two methods: parse the
// options, open the log and the two data sets, align their individuals, fix
// the task's probes, write the .epi table, size the variant slices from the
// memory allowance, then slice by slice load the genotypes, write their .esi
// lines and test every probe of the task against them on the worker pool,
// keeping the results in a slice file of the temporary directory; finally
// merge the slice files into the sparse .besd file and put the three
// outputs in place together.
//
// Every failure returns 1 after releasing what the run holds: the worker
// threads, the temporary directory with everything in it and the unfinished
// outputs. Nothing here ends the process.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/stale_temporaries.h"
#include "base/sysinfo.h"
#include "vqtl_module/besd_output.h"
#include "vqtl_module/bod_reader.h"
#include "vqtl_module/chromosome_codes.h"
#include "vqtl_module/drivers.h"
#include "vqtl_module/module_log.h"
#include "vqtl_module/module_options.h"
#include "vqtl_module/plink_reader.h"
#include "vqtl_module/probe_scan.h"
#include "vqtl_module/run_plan.h"
#include "vqtl_module/slice_files.h"
#include "vqtl_module/temp_files.h"
#include "vqtl_module/worker_pool.h"

namespace {

// The identifiers of one individual table: keys "<fid>\t<iid>" in one text
// buffer.
struct key_store {
  // Grows by realloc and may move, so each row's place is held as an offset in `start`, and `keys`
  // is filled only once the last key is in.
  char* text;
  uint64_t used;
  uint64_t capacity;
  uint64_t* start;
  const char** keys;
  uint32_t count;
};

// Appends one key and notes where it starts. `need` counts the tab and the terminator: "F1" and
// "I1" take 2 + 2 + 2 = 6 bytes. Returns -1 when memory runs out, with the store still valid for
// key_store_free.
int key_store_add(key_store* k, uint32_t row, const char* fid, const char* iid) {
  const uint64_t need = std::strlen(fid) + std::strlen(iid) + 2;
  if (k->used + need > k->capacity) {
    uint64_t capacity = k->capacity ? 2 * k->capacity : 4096;
    while (capacity < k->used + need) capacity *= 2;
    // The result goes to a local first: on failure realloc leaves the old block allocated, and
    // k->text must still point to it to be freed.
    char* text = static_cast<char*>(std::realloc(k->text, capacity));
    if (!text) return -1;
    k->text = text;
    k->capacity = capacity;
  }
  k->start[row] = k->used;
  // snprintf returns the length without the terminator; the 1 added keeps the terminator, so that
  // the next key starts behind it.
  k->used += std::snprintf(k->text + k->used, need, "%s\t%s", fid, iid) + 1;
  return 0;
}

void key_store_free(key_store* k) {
  std::free(k->text);
  std::free(k->start);
  std::free(k->keys);
  std::memset(k, 0, sizeof *k);
}

// Everything one run holds; released by release_run on every exit.
struct vqtl_run {
  vqtl_args args;
  int drm;  // 1 for DRM, 0 for SVLM
  plinkfile plink;
  bodfile bod;
  // Set before the open is tried, not after it succeeds, so that release_run also closes what a
  // failed open left behind. The same holds for bod_opened.
  int plink_opened;
  int bod_opened;
  // Individuals in the .fam (F) and .oii (O) files, variants (V), probes (P) and individuals found
  // in both tables (A). F, O, V and P come from open_inputs, A from align_individuals.
  uint32_t F, O, V, P, A;
  // Entry i of fam_index and entry i of oii_index are the rows of the same individual in the two
  // files. This shared order lets genotypes and phenotypes be paired by position.
  uint32_t* fam_index;
  uint32_t* oii_index;
  vqtl_task task;
  // Indexed from the task's first probe, not from the first probe of the file.
  locus_rec* probe_loci;
  char outname[VQTL_NAME_LEN];
  vqtl_output epi, esi, besd;
  vqtl_memory_plan plan;
  // The slice phase.
  uint8_t* codes;
  locus_rec* loci;
  vqtl_slice_index index;
  vqtl_slice slice;
  vqtl_probe_slot* slots;
  // One record per worker, a drm_thread_args or an svlm_thread_args according to `drm`. Shared
  // code reads either through a vqtl_worker_common pointer, so that part must stay at the very
  // start of both types.
  void** records;
  vqtl_pool pool;
  int pool_started;
  // Non-null only while run_slice writes a slice; release_run closes it when a step in between
  // fails.
  FILE* slice_file;
  // The temporary directory and its slice files.
  char tmpdir[VQTL_NAME_LEN];
  int tmpdir_made;
  int tmpdir_tracked;  // its handle of track_temporary
  vqtl_piece* pieces;
  // Slice files that were written and closed without error; one that failed midway is not counted.
  uint32_t piece_count;
};

// Works on a half-built array too: equip_slots zeroes it first, so buffers not reached are null.
// The loop bound is plan.slot_count, which must not change while the slots exist.
void free_slots(vqtl_run* r) {
  if (!r->slots) return;
  for (uint32_t s = 0; s < r->plan.slot_count; ++s) {
    vqtl_probe_slot* slot = &r->slots[s];
    std::free(slot->probe_values);
    std::free(slot->values);
    std::free(slot->indices);
    std::free(slot->betas);
    std::free(slot->ses);
  }
  std::free(r->slots);
  r->slots = nullptr;
}

// Relies on thread_num being the value equip_records used, which is why the thread count is
// settled before run_steps begins.
void free_records(vqtl_run* r) {
  if (!r->records) return;
  for (int t = 0; t < r->args.thread_num; ++t) {
    if (!r->records[t]) continue;
    vqtl_worker_common* common = static_cast<vqtl_worker_common*>(r->records[t]);
    std::free(common->tested);
    std::free(common->mask);
    std::free(common->threshold.lo);
    std::free(common->threshold.hi);
    if (r->drm) {
      drm_thread_args* rec = static_cast<drm_thread_args*>(r->records[t]);
      std::free(rec->scratch.order);
      std::free(rec->scratch.sorted);
    }
    std::free(r->records[t]);
  }
  std::free(r->records);
  r->records = nullptr;
}

// The buffers of the slice phase, released before the merge.
void release_slice_phase(vqtl_run* r) {
  // The workers use the records, slots and slice buffers, so the pool has to stop before any of
  // them is freed.
  if (r->pool_started) vqtl_pool_stop(&r->pool);
  r->pool_started = 0;
  free_records(r);
  free_slots(r);
  std::free(r->codes);
  std::free(r->loci);
  std::free(r->index.order);
  std::free(r->index.order_bp);
  std::free(r->index.runs);
  r->codes = nullptr;
  r->loci = nullptr;
  std::memset(&r->index, 0, sizeof r->index);
}

// Runs after success as well as after a failure at any step, and so tests flags and pointers that
// start as zero. The slice phase may already have been released by write_besd; its nulled pointers
// make the second pass do nothing.
void release_run(vqtl_run* r) {
  release_slice_phase(r);
  // Closed before the directory that contains it is removed.
  if (r->slice_file) std::fclose(r->slice_file);
  r->slice_file = nullptr;
  if (r->tmpdir_made) vqtl_tmpdir_remove(r->tmpdir, r->tmpdir_tracked);
  r->tmpdir_made = 0;
  // Also reached after a successful commit and for outputs that were never opened, so
  // vqtl_output_discard has to accept both states.
  vqtl_output_discard(&r->epi);
  vqtl_output_discard(&r->esi);
  vqtl_output_discard(&r->besd);
  if (r->plink_opened) plinkclose(&r->plink);
  if (r->bod_opened) bodfileclose(&r->bod);
  r->plink_opened = r->bod_opened = 0;
  std::free(r->fam_index);
  std::free(r->oii_index);
  std::free(r->probe_loci);
  std::free(r->pieces);
  r->fam_index = r->oii_index = nullptr;
  r->probe_loci = nullptr;
  r->pieces = nullptr;
}

// ---- steps ----

int open_inputs(vqtl_run* r) {
  r->plink_opened = 1;
  if (plinkopen(&r->plink, r->args.geno) != PLINK_OK) return -1;
  r->bod_opened = 1;
  if (bodfileopen(&r->bod, r->args.pheno_bod) != BOD_OK) return -1;
  r->F = r->plink.fam_count;
  r->V = r->plink.bim_count;
  r->O = r->bod.indiv_count;
  r->P = r->bod.probe_count;
  vqtl_both("fam len: %u;\noii len: %u;\nvariant num: %u;\nprobe num: %u;\n", r->F, r->O, r->V,
            r->P);
  return 0;
}

// Reads the `count` lines of an individual table (.fam or .oii) from its
// start and keeps their keys.
template <typename Handle, typename Record, typename Result>
int read_keys(Handle* h, Result (*readline)(Handle*, Record*), FILE* file, uint32_t* pos,
              uint32_t count, const char* table, key_store* keys) {
  // Opening the set has already read through the .fam file to count its lines, so reading has to
  // restart at the top, with the position counter in step.
  std::rewind(file);
  *pos = 0;
  Record rec;
  for (uint32_t row = 0; row < count; ++row) {
    // An end of file before `count` lines is a failure too, since every row needs a key for the
    // alignment.
    if (readline(h, &rec) != Result::ok) {
      vqtl_error_both("reading line %u of the %s file failed.\n", row + 1, table);
      return -1;
    }
    if (key_store_add(keys, row, rec.fid, rec.iid) != 0) return -1;
  }
  return 0;
}

int prepare_keys(key_store* k, uint32_t count) {
  // At least one element is requested, because malloc(0) may return null and would then look like
  // a lack of memory.
  k->start = static_cast<uint64_t*>(std::malloc(sizeof(uint64_t) * (count ? count : 1)));
  k->keys = static_cast<const char**>(std::malloc(sizeof(char*) * (count ? count : 1)));
  return k->start && k->keys ? 0 : -1;
}

// Call this only after the last key_store_add: a later realloc could move the text and leave these
// pointers dangling.
void point_keys(key_store* k, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) k->keys[i] = k->text + k->start[i];
}

// Matches the two individual tables by their "<fid>\t<iid>" keys and fills the paired row lists.
// The keys are needed only during the match; the lists hold row numbers, so both stores are freed
// on success and on failure alike.
int align_individuals(vqtl_run* r) {
  key_store fam = {}, oii = {};
  int result = -1;
  r->fam_index = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * r->F));
  r->oii_index = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * r->O));
  if (r->fam_index && r->oii_index && prepare_keys(&fam, r->F) == 0 &&
      prepare_keys(&oii, r->O) == 0 &&
      read_keys(&r->plink, famreadline, r->plink.fam_file, &r->plink.fam_pos, r->F, "fam",
                &fam) == 0 &&
      read_keys(&r->bod, oiireadline, r->bod.oii_file, &r->bod.oii_pos, r->O, "oii", &oii) == 0) {
    point_keys(&fam, r->F);
    point_keys(&oii, r->O);
    result = align_fam_oii_ids(fam.keys, r->F, oii.keys, r->O, r->fam_index, r->oii_index, &r->A);
    if (result != 0) vqtl_error_both("not enough memory to align the individuals.\n");
  }
  key_store_free(&fam);
  key_store_free(&oii);
  if (result != 0) return -1;
  if (r->drm)
    vqtl_both("fam and oii ids was aligned, alinged length: %u.\n", r->A);
  else
    vqtl_both("fam and oii ids was aligned, alinged length: %u\n", r->A);
  // With no shared individual there is nothing to test, and the buffers and tables sized by A
  // would be empty.
  if (r->A == 0) {
    vqtl_error_both("no individual of the oii file is in the fam file.\n");
    return -1;
  }
  return 0;
}

// Turns the task number and id into a range of probes and builds the output name, which carries
// the task's suffix so that tasks of one job do not share files. Only probes are divided: each
// task covers all variants, hence the logged range 0 to V.
int fix_task(vqtl_run* r) {
  if (vqtl_task_range(r->args.task_num, r->args.task_id, r->P, &r->task) != 0) {
    vqtl_error("task id should less equal than task number.\n");
    return -1;
  }
  const char* out = r->args.out ? r->args.out : "out";
  // The longest suffix, ".besd", must fit as well.
  if (std::snprintf(r->outname, sizeof r->outname, "%s%s", out, r->task.suffix) + 5 >=
      VQTL_NAME_LEN) {
    vqtl_error_both("output name %s is too long.\n", out);
    return -1;
  }
  if (r->drm) {
    vqtl_both("start probe offset: %u;\nend probe: %u;\nstart variant offset: %u;\nend variant: %u;\n",
              r->task.start, r->task.end, 0u, r->V);
  } else {
    vqtl_both("start probe offset: %u\n", r->task.start);
    vqtl_both("end probe: %u\n", r->task.end);
    vqtl_both("start variant offset: %u\n", 0u);
    vqtl_both("end variant: %u\n", r->V);
  }
  return 0;
}

int open_output(vqtl_output* out, const char* name, const char* suffix) {
  char path[VQTL_NAME_LEN + 8];
  std::snprintf(path, sizeof path, "%s%s", name, suffix);
  return vqtl_output_open(out, path);
}

const char* orientation_text(uint8_t orient) {
  return orient == 1 ? "+" : orient == 2 ? "-" : "NA";
}

int write_epi(vqtl_run* r) {
  if (open_output(&r->epi, r->outname, ".epi") != 0) return -1;
  r->probe_loci = static_cast<locus_rec*>(
      std::malloc(sizeof(locus_rec) * (r->task.count ? r->task.count : 1)));
  if (!r->probe_loci) return -1;
  std::rewind(r->bod.opi_file);
  r->bod.opi_pos = 0;
  opirec rec;
  char chr[16];
  for (uint32_t row = 0; row < r->task.end; ++row) {
    if (opireadline(&r->bod, &rec) != BodRead::ok) {
      vqtl_error_both("reading line %u of the opi file failed.\n", row + 1);
      return -1;
    }
    // The .opi file can only be read line by line, so the lines ahead of the task are read and
    // dropped.
    if (row < r->task.start) continue;
    vqtl_chrom_text(rec.chr, chr, sizeof chr);
    std::fprintf(r->epi.file, "%s\t%s\t%s\t%u\t%s\t%s\n", chr, rec.probe, "0",
                 static_cast<uint32_t>(rec.bp), rec.gene, orientation_text(rec.orient));
    r->probe_loci[row - r->task.start] = {rec.chr, rec.bp};
  }
  // Closing completes the file but does not publish it; that waits for the joint commit in
  // write_besd.
  if (vqtl_output_close(&r->epi) != 0) return -1;
  vqtl_both("epi file was writen.\n");
  return 0;
}

// Turns the allowance into bytes and lets the planner choose the slice length, slot count and
// merge fan-in. --mem 0.5 gives 536870912 bytes; with 0, a machine with 16 GiB of memory gives 12
// GiB. Needs A and the task's probe count, so it follows align_individuals and fix_task.
int plan_memory(vqtl_run* r) {
  uint64_t allowance;
  if (r->args.mem_gb != 0) {
    // vqtl_check_args has already refused negative values and NaN, neither of which has a defined
    // conversion to an unsigned integer.
    allowance = static_cast<uint64_t>(std::floor(static_cast<double>(r->args.mem_gb) * 1024.0 *
                                                 1024.0 * 1024.0));
  } else {
    sysinfo_rec info;
    get_sysinfo(&info);
    allowance = static_cast<uint64_t>(info.total_ram * 0.75);
  }
  if (r->drm)
    vqtl_both("granted mem size %llu\n", static_cast<unsigned long long>(allowance));
  else
    vqtl_screen("granted mem size %llu\n", static_cast<unsigned long long>(allowance));
  const vqtl_run_shape shape = {r->F, r->O, r->A, r->V, r->task.count, r->args.thread_num, r->drm};
  if (vqtl_plan_memory(allowance, &shape, vqtl_merge_fan_in(), &r->plan) != 0) {
    vqtl_error_both(
        "the memory allowance of %llu bytes is too small: one variant per slice needs %llu "
        "bytes and the merge %llu bytes.\n",
        static_cast<unsigned long long>(allowance),
        static_cast<unsigned long long>(r->plan.slice_bytes),
        static_cast<unsigned long long>(r->plan.merge_bytes));
    return -1;
  }
  // Widened before the multiplication: 100000 variants of 50000 individuals make 5000000000, more
  // than 32 bits hold.
  const unsigned long long data_len =
      static_cast<unsigned long long>(r->plan.load_len) * r->A;
  if (r->drm) {
    vqtl_both("variant total len: %u\n", r->V);
    vqtl_both("variant load len: %u\n", r->plan.load_len);
  } else {
    vqtl_both("variant load len: %u\n", r->plan.load_len);
    vqtl_both("variant total len: %u\n", r->V);
  }
  vqtl_both("variant_data_len: %llu\n", data_len);
  return 0;
}

// A count of 0 still asks for one element, so a null result means only that memory ran out. The
// contents are uninitialised.
template <typename T>
T* alloc_array(uint64_t count) {
  return static_cast<T*>(std::malloc(sizeof(T) * (count ? count : 1)));
}

// Used where cleanup may meet a half-filled array: the zero bytes read as null pointers, which the
// free functions skip or pass to free.
template <typename T>
T* zeroed_array(uint64_t count) {
  return static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)));
}

// Fills the part both methods share. Each buffer is hung on the record before the null check, so
// free_records finds it even if a later allocation failed. The threshold tables have A + 1
// entries, for indices 0 to A.
int equip_common(vqtl_worker_common* c, int t, const vqtl_run* r) {
  const uint32_t L = r->plan.load_len;
  c->thread_count = r->args.thread_num;
  c->thread_index = t;
  c->tested = alloc_array<uint32_t>(L);
  c->mask = zeroed_array<uint8_t>(L);
  double* lo = alloc_array<double>(r->A + 1);
  double* hi = alloc_array<double>(r->A + 1);
  c->threshold.lo = lo;
  c->threshold.hi = hi;
  if (!c->tested || !c->mask || !lo || !hi) return -1;
  vqtl_threshold_init(&c->threshold, r->args.pthresh, lo, hi, r->A + 1);
  return 0;
}

int equip_records(vqtl_run* r) {
  const int T = r->args.thread_num;
  r->records = zeroed_array<void*>(T);
  if (!r->records) return -1;
  for (int t = 0; t < T; ++t) {
    if (r->drm) {
      drm_thread_args* rec = zeroed_array<drm_thread_args>(1);
      // The record enters the array before its own buffers are allocated; returning early then
      // leaks nothing.
      if (!(r->records[t] = rec)) return -1;
      rec->scratch.order = alloc_array<uint32_t>(r->A);
      rec->scratch.sorted = alloc_array<double>(r->A);
      if (!rec->scratch.order || !rec->scratch.sorted) return -1;
    } else if (!(r->records[t] = zeroed_array<svlm_thread_args>(1))) {
      return -1;
    }
    if (equip_common(static_cast<vqtl_worker_common*>(r->records[t]), t, r) != 0) return -1;
  }
  return 0;
}

int equip_slots(vqtl_run* r) {
  const uint32_t L = r->plan.load_len;
  r->slots = zeroed_array<vqtl_probe_slot>(r->plan.slot_count);
  if (!r->slots) return -1;
  for (uint32_t s = 0; s < r->plan.slot_count; ++s) {
    vqtl_probe_slot* slot = &r->slots[s];
    // Two lengths on purpose: probe_values takes a probe as the file stores it, one value for each
    // of the O individuals, while values holds the A aligned ones. The result arrays have room for
    // every variant of a slice.
    slot->probe_values = alloc_array<double>(r->O);
    slot->values = alloc_array<double>(r->A);
    slot->indices = alloc_array<int32_t>(L);
    slot->betas = alloc_array<float>(L);
    slot->ses = alloc_array<float>(L);
    if (!slot->probe_values || !slot->values || !slot->indices || !slot->betas || !slot->ses)
      return -1;
  }
  return 0;
}

// Gives the pool one function type for both methods. The cast is valid because equip_workers picks
// this function by the same `drm` flag that chose the record type.
int drm_test(void* record, const vqtl_slice* slice, vqtl_probe_slot* probe) {
  return drm_thread_worker(static_cast<drm_thread_args*>(record), slice, probe);
}

int svlm_test(void* record, const vqtl_slice* slice, vqtl_probe_slot* probe) {
  return svlm_thread_worker(static_cast<svlm_thread_args*>(record), slice, probe);
}

// Allocates everything the slice loop uses once, for the longest slice, and starts the threads
// last, when all they can touch exists. A failed pool start leaves pool_started at 0, so
// release_run does not stop it.
int equip_workers(vqtl_run* r) {
  const uint32_t L = r->plan.load_len;
  r->codes = alloc_array<uint8_t>(static_cast<uint64_t>(L) * r->A);
  r->loci = alloc_array<locus_rec>(L);
  r->index.order = alloc_array<uint32_t>(L);
  r->index.order_bp = alloc_array<int64_t>(L);
  r->index.runs = alloc_array<vqtl_chrom_run>(L);
  // Rounds up: 10 variants in slices of 4 give 13 / 4 = 3 files, of 4, 4 and 2 variants. A load
  // length of 0 would divide by zero, so a successful plan must grant at least one variant.
  const uint64_t slices = (static_cast<uint64_t>(r->V) + L - 1) / L;
  r->pieces = zeroed_array<vqtl_piece>(slices);
  if (!r->codes || !r->loci || !r->index.order || !r->index.order_bp || !r->index.runs ||
      !r->pieces || equip_records(r) != 0 || equip_slots(r) != 0) {
    vqtl_error("allocat for threads args failed.\n");
    return -1;
  }
  if (vqtl_pool_start(&r->pool, r->args.thread_num, r->records, r->drm ? drm_test : svlm_test,
                      r->slots, r->plan.slot_count) != 0)
    return -1;
  r->pool_started = 1;
  r->slice.aligned_count = r->A;
  r->slice.codes = r->codes;
  r->slice.index = &r->index;
  // The same for the whole run; load_slice changes only the slice's start and count.
  r->slice.window = {r->args.cis, r->args.trans, r->args.cis_wind, r->args.trans_wind};
  return 0;
}

// What a killed run of the same outputs left: the temporaries of the three
// outputs and its temporary directory, once its process no longer runs.
// Always 0: nothing here stops the run.
int remove_leftovers(const vqtl_run* r) {
  for (const RemovedTemporary& t : remove_stale_temporaries(r->outname))
    vqtl_both("removed %s, a temporary file left by process %ld of this host, which no longer runs.\n",
              t.path.c_str(), t.pid);
  // Searched in the working directory, apart from the output temporaries, which are looked up by
  // the output name.
  for (const RemovedTemporary& t : remove_stale_scratch_directories(".", "varntmp_", r->outname))
    vqtl_both(
        "removed %s, a temporary directory left by process %ld of this host, which no longer "
        "runs.\n",
        t.path.c_str(), t.pid);
  return 0;
}

int make_tmpdir(vqtl_run* r) {
  if (vqtl_tmpdir_create(r->tmpdir, r->args.task_num, r->args.task_id, &r->tmpdir_tracked,
                         r->outname) != 0)
    return -1;
  // Set only after success, so release_run never removes a directory this run did not create.
  r->tmpdir_made = 1;
  if (r->drm)
    vqtl_both("temporary directory %s was created.\n", r->tmpdir);
  else
    vqtl_both("temporary file %s was created.\n", r->tmpdir);
  return 0;
}

// Loads the slice's codes, writes its .esi lines and indexes its loci.
int load_slice(vqtl_run* r, uint32_t s, uint32_t n) {
  // SVLM logs this before the read and DRM after it, so in an SVLM log the line alone does not
  // show that the read succeeded.
  if (!r->drm) vqtl_both("\nvariant slice %u to %u was loaded.\n", s, s + n);
  if (bedloaddata_rows(&r->plink, r->codes, s, n, r->fam_index, r->A) != PlinkRead::ok) {
    vqtl_error_both("reading variants %u to %u of the bed file failed.\n", s, s + n);
    return -1;
  }
  if (r->drm) vqtl_both("\nvariant slice %u to %u was loaded.\n", s, s + n);
  bimrec rec;
  char chr[16];
  // bimreadline takes the next line and nothing here rewinds the file, so slices must be loaded in
  // ascending order without gaps, from variant 0. Otherwise the .bim lines would no longer belong
  // to the loaded codes.
  for (uint32_t j = 0; j < n; ++j) {
    const uint8_t* block = r->codes + static_cast<uint64_t>(j) * r->A;
    float sum = 0;
    uint32_t called = 0;
    for (uint32_t i = 0; i < r->A; ++i) {
      // The missing code is a number above 2 and would inflate the allele sum if it were added.
      if (block[i] == PLINK_CODE_MISSING) continue;
      sum += block[i];
      ++called;
    }
    if (bimreadline(&r->plink, &rec) != PlinkRead::ok) {
      vqtl_error_both("reading line %u of the bim file failed.\n", s + j + 1);
      return -1;
    }
    vqtl_chrom_text(rec.chr, chr, sizeof chr);
    std::fprintf(r->esi.file, "%s\t%s\t%f\t%u\t%s\t%s\t", chr, rec.snp, rec.cm,
                 static_cast<uint32_t>(rec.bp), plink_allele_text(&r->plink, &rec, s + j, 1),
                 plink_allele_text(&r->plink, &rec, s + j, 2));
    // The last column is the frequency of allele 1 among called genotypes. Codes 2, 1, 0 and
    // missing give sum 3 and called 3, so 3 / 6 = 0.5. Without a call there is no denominator,
    // hence NA.
    if (called > 0)
      std::fprintf(r->esi.file, "%f\n", sum / static_cast<float>(2 * called));
    else
      std::fputs("NA\n", r->esi.file);
    r->loci[j] = {rec.chr, rec.bp};
  }
  // Set before the indexing call, which is given no other count; the last slice may be shorter
  // than the arrays.
  r->index.count = n;
  vqtl_index_slice(r->loci, &r->index);
  r->slice.slice_start = s;
  r->slice.slice_count = n;
  return 0;
}

// Prepares probe k of the task for a worker. bodreaddata reads whichever probe comes next in the
// file, so the calls must come one at a time with k ascending from 0, after the seek in run_slice;
// k only labels what was read.
int fill_probe(void* context, uint32_t k, vqtl_probe_slot* slot) {
  vqtl_run* r = static_cast<vqtl_run*>(context);
  const uint32_t T = static_cast<uint32_t>(r->args.thread_num);
  // Progress shows once per whole batch and then for each leftover probe. With 10 probes and 4
  // threads, `full` is 8 and lines appear for k = 0, 4, 8 and 9.
  const uint32_t full = r->task.count / T * T;  // probes in whole batches of T
  if ((k % T == 0 && k < full) || k >= full) vqtl_screen("%10u/%-10u\n", k, r->task.count);
  slot->probe_index = r->task.start + k;
  slot->probe_locus = r->probe_loci[k];
  if (bodreaddata(&r->bod, slot->probe_values, r->O) != BodValues::ok) {
    vqtl_error_both("reading the values of probe %u failed.\n", slot->probe_index + 1);
    return -1;
  }
  for (uint32_t i = 0; i < r->A; ++i) {
    const double v = slot->probe_values[r->oii_index[i]];
    // Picks the value by its .oii row, which puts it in the same order as the genotype codes, and
    // turns the file's missing marker into NaN for the tests.
    slot->values[i] = vqtl_missing_value(v) ? NAN : v;
  }
  return 0;
}

int drain_probe(void* context, uint32_t, const vqtl_probe_slot* slot) {
  vqtl_run* r = static_cast<vqtl_run*>(context);
  if (write_tmp_data(slot, r->slice_file) != 0) {
    vqtl_error_both("writing the tmp file failed.\n");
    return -1;
  }
  return 0;
}

// Handles one slice from start to end: opens its file, writes the header, loads the variants, runs
// all probes of the task through the pool and closes the file. For probes 100 to 149 and 500
// variants from 2000 the file is tmp_100_50_2000_500.
int run_slice(vqtl_run* r, uint32_t s, uint32_t n) {
  vqtl_piece* piece = &r->pieces[r->piece_count];
  std::snprintf(piece->name, sizeof piece->name, "tmp_%u_%u_%u_%u", r->task.start, r->task.count,
                s, n);
  piece->first = s;
  piece->count = n;
  char path[VQTL_NAME_LEN + 80];
  std::snprintf(path, sizeof path, "%s/%s", r->tmpdir, piece->name);
  if (!(r->slice_file = std::fopen(path, "wb"))) {
    vqtl_error("open Varn tmp file failed.\n");
    return -1;
  }
  if (vqtl_slice_header_write(r->slice_file, r->task.start, r->task.count, s, n) != 0 ||
      load_slice(r, s, n) != 0)
    return -1;
  // Each slice tests the same probes again, and the previous pass left the reader behind the
  // task's last probe.
  if (bodfileseek(&r->bod, static_cast<int>(r->task.start)) != BodValues::ok) {
    vqtl_error_both("seeking probe %u of the bod file failed.\n", r->task.start + 1);
    return -1;
  }
  vqtl_screen("progress by probe of this variant slice:");
  const vqtl_pass_io io = {fill_probe, drain_probe, r};
  if (vqtl_pool_run(&r->pool, &r->slice, r->task.count, &io) != 0) return -1;
  // The error flag is read before fclose, after which the stream may not be touched. The close is
  // checked as well, because buffered data may be written only then and can still fail on a full
  // disk.
  const bool failed = std::ferror(r->slice_file) != 0;
  const bool close_failed = std::fclose(r->slice_file) != 0;
  // Cleared before the check below returns, or release_run would close the stream a second time.
  r->slice_file = nullptr;
  if (failed || close_failed) {
    vqtl_error_both("writing the tmp file %s failed.\n", path);
    return -1;
  }
  ++r->piece_count;
  return 0;
}

int run_slices(vqtl_run* r) {
  if (open_output(&r->esi, r->outname, ".esi") != 0) return -1;
  const uint32_t L = r->plan.load_len;
  // The counter has 64 bits because adding L near the top of the 32-bit range would wrap and never
  // end the loop. With V = 10 and L = 4 the slices are (0, 4), (4, 4) and (8, 2).
  for (uint64_t s = 0; s < r->V; s += L) {
    const uint32_t n = static_cast<uint32_t>(r->V - s < L ? r->V - s : L);
    if (run_slice(r, static_cast<uint32_t>(s), n) != 0) return -1;
  }
  if (vqtl_output_close(&r->esi) != 0) return -1;
  vqtl_both("\nesi file was writen.\n");
  return 0;
}

int write_besd(vqtl_run* r) {
  // The slice buffers go first, since the plan sizes the merge as a phase of its own and not on
  // top of them.
  release_slice_phase(r);
  vqtl_merge_buffers b = {};
  // A merged probe holds at most one result per variant, so V entries fit the longest one.
  b.capacity = r->V;
  b.rows = alloc_array<int32_t>(r->V);
  b.betas = alloc_array<float>(r->V);
  b.ses = alloc_array<float>(r->V);
  // Two columns per probe, effect and standard error, plus the closing offset: 3 probes need 7.
  b.offsets = alloc_array<uint64_t>(2ull * r->task.count + 1);
  b.copy_len = VQTL_COPY_CHUNK;
  b.copy = alloc_array<char>(b.copy_len);
  int result = -1;
  if (!b.rows || !b.betas || !b.ses || !b.offsets || !b.copy) {
    vqtl_error_both("not enough memory to merge the tmp files.\n");
  } else if (open_output(&r->besd, r->outname, ".besd") == 0) {
    if (r->piece_count > r->plan.fan_in)
      vqtl_both("%u tmp files are merged in passes of %u files.\n", r->piece_count,
                r->plan.fan_in);
    result = vqtl_write_besd(r->tmpdir, r->pieces, r->piece_count, r->plan.fan_in, r->task.start,
                             r->task.count, static_cast<int>(r->A), r->V, &b, r->besd.file);
  }
  std::free(b.rows);
  std::free(b.betas);
  std::free(b.ses);
  std::free(b.offsets);
  std::free(b.copy);
  if (result != 0) return -1;
  // Committed only now that the .besd file is written, so a run that failed earlier leaves no new
  // .epi or .esi in place without its .besd.
  vqtl_output* outputs[] = {&r->epi, &r->esi, &r->besd};
  if (vqtl_output_commit(outputs, 3) != 0) return -1;
  vqtl_both("besd file was writen.\n");
  return 0;
}

int run_steps(vqtl_run* r) {
  // The order matters: the first failure skips the rest, and later steps use what earlier ones
  // set. Leftovers are removed once fix_task has built the output name but before write_epi opens
  // this run's first temporary.
  if (open_inputs(r) != 0 || align_individuals(r) != 0 || fix_task(r) != 0 ||
      remove_leftovers(r) != 0 || write_epi(r) != 0 ||
      plan_memory(r) != 0 || equip_workers(r) != 0 || make_tmpdir(r) != 0 || run_slices(r) != 0 ||
      write_besd(r) != 0)
    return -1;
  return 0;
}

const char* banner_name(const vqtl_run* r) { return r->drm ? "DRM" : "SVLM"; }

// The first and last line of a run, the name in green on a terminal. A
// screen redirected to a file or a pipe gets no colour codes.
void write_banner(const char* arrows, const vqtl_run* r, const char* when) {
  const bool colour = isatty(fileno(stdout)) == 1;
  vqtl_screen("\n%s%sVQTL Module %s method%s %s\n", colour ? "\33[0;32m" : "", arrows,
              banner_name(r), colour ? "\33[0m" : "", when);
}

int run_module(int argc, char** argv, const char* method) {
  // Zeroed, which every flag and pointer test in release_run depends on.
  vqtl_run* r = static_cast<vqtl_run*>(std::calloc(1, sizeof(vqtl_run)));
  if (!r) {
    vqtl_error("not enough memory for the vqtl module.\n");
    return 1;
  }
  r->drm = std::strcmp(method, "drm") == 0;
  vqtl_parse_args_legacy(argc, argv, method, &r->args);
  // Not being asked for is no error: it returns 0 before a log or any output is opened, so an
  // entry can be called with a command line meant for another method.
  if (!r->args.vqtl || !r->args.mtd) {
    std::free(r);
    return 0;
  }
  if (r->args.error) {
    vqtl_print_help();
    std::free(r);
    return 1;
  }
  char logname[VQTL_NAME_LEN];
  if (get_logfilename(argc, argv, logname) != 0 || vqtl_log_open(logname) != 0) {
    vqtl_error("open the vqtl module log failed.\n");
    std::free(r);
    return 1;
  }
  write_banner(">>>", r, "Begin");
  int result = vqtl_check_args(&r->args);
  // Has to precede run_steps: the memory plan, the records and the pool are all sized by this
  // thread count.
  if (result == 0) vqtl_limit_threads(&r->args);
  if (result == 0) result = run_steps(r);
  // Done while the log is still open, and before the closing line announces the end.
  release_run(r);
  if (result == 0) {
    write_banner("<<<", r, "End");
  } else {
    vqtl_error_both("the vqtl module stopped after an error.\n");
  }
  // A log that cannot be written turns a finished run into a failed one, although its outputs are
  // already in place.
  if (vqtl_log_close() != 0 && result == 0) {
    vqtl_error("writing the vqtl module log failed.\n");
    result = -1;
  }
  std::free(r);
  return result == 0 ? 0 : 1;
}

}  // namespace

int Module_vqtl_drm(int argc, char** argv) { return run_module(argc, argv, "drm"); }

int Module_vqtl_svlm(int argc, char** argv) { return run_module(argc, argv, "svlm"); }
