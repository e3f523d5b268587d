// --meta/--mecs over BESD sets. The driver reads as: the list, the format
// check, the combined tables, the check of every input against its tables
// (all before any output), the tables of the result, then the probes in
// blocks on the OpenMP team, each probe gathered from its sets one probe at
// a time (every thread reads through handles of its own) and combined in
// the thread's work buffers; the block's rows, messages and listed probes
// are written in probe order before the next block starts, so the output
// does not depend on the thread count. A format-5 result streams block by
// block; a format-3 body is held until the last block.
#include "summary/besd_meta.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "base/file_utils.h"
#include "base/list_files.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/parallel_errors.h"
#include "base/progress.h"
#include "base/threads.h"
#include "summary/besd_format.h"
#include "summary/besd_mecs.h"
#include "summary/besd_output.h"
#include "summary/besd_reader.h"
#include "summary/besd_writers.h"
#include "summary/cohort_lists.h"
#include "summary/combined_tables.h"
#include "summary/drivers.h"
#include "summary/eqtl_info.h"
#include "summary/esi_epi_files.h"
#include "summary/meta_kernels.h"
#include "summary/summary_selection.h"

namespace QPX {

void check_besds_format(const std::vector<std::string>& names, std::vector<int32_t>& formats,
                        std::vector<int32_t>& sampleSizes) {
  formats.clear();
  sampleSizes.clear();
  std::vector<int32_t> header;
  for (const std::string& name : names) {
    get_BesdHeaders((name + ".besd").c_str(), header);
    formats.push_back(header[0]);
    sampleSizes.push_back(besd_header_bytes(header[0]) == BESD_HEADER_BYTES ? header[1] : -9);
  }
}

void meta_per_prob(float* beta, float* se, uint64_t snpCount, int cohortCount,
                   const std::vector<uint32_t>& snps) {
  for (uint32_t s : snps) {
    IvwSum sum;
    for (int r = 0; r < cohortCount; ++r) {
      float& slot = se[r * snpCount + s];
      const double sr = slot;
      slot = BESD_MISSING;
      if (weighable_se(sr)) sum.add(beta[r * snpCount + s], sr);
    }
    if (sum.count > 0) {
      beta[s] = static_cast<float>(sum.beta());
      se[s] = static_cast<float>(sum.se());
    }
  }
}

void meta_per_prob(float* beta, float* se, uint64_t snpCount, int cohortCount) {
  std::vector<uint32_t> snps(snpCount);
  std::iota(snps.begin(), snps.end(), 0u);
  meta_per_prob(beta, se, snpCount, cohortCount, snps);
}

namespace {

enum Strategy { kAllDense = 0, kAllSparse = 1, kMixed = 2 };

// One input set.
struct Cohort {
  std::string prefix;
  std::string besd;  // prefix + ".besd"
  int32_t format = -1;
  uint64_t probes = 0;  // rows of its .epi
  uint64_t snps = 0;    // rows of its .esi
  std::vector<int32_t> lookup;  // .esi row -> combined SNP index, -9 when not combined
};

// What every worker reads.
struct MetaRun {
  std::vector<Cohort> cohorts;
  std::vector<qpx_probeinfo> probes;  // sorted
  std::vector<qpx_snpinfo> snps;      // sorted
  uint64_t S = 0;
  bool mecs = false;
  bool cis_only = false;
  int cis_wind = 2000;
  double pmecs = 0.01;
  int nmecs = 100;
  bool dense_output = false;
};

// A thread's read handles and work buffers.
struct Worker {
  std::vector<FILE*> files;  // one per cohort
  std::vector<float> beta, se;
  std::vector<uint64_t> used;  // bit s: some row holds SNP s
  std::vector<uint32_t> rows;
  std::vector<float> values;
  std::vector<uint32_t> snps;
  std::vector<int> non_invertible, negative;
  std::vector<uint64_t> non_finite;  // per cohort: pairs read as missing

  Worker(const MetaRun& run, std::size_t max_sets) {
    for (const Cohort& c : run.cohorts) {
      FILE* f = nullptr;
      if (fopen_checked(&f, c.besd.c_str(), "rb") != 0) {
        close();
        fatal("ERROR: in opening file %s .\n", c.besd.c_str());
      }
      files.push_back(f);
    }
    try {
      beta.assign(max_sets * run.S, BESD_MISSING);
    } catch (const std::bad_alloc&) {
      close();
      fatal("Memory buffer for beta values error.\n");
    }
    try {
      se.assign(max_sets * run.S, BESD_MISSING);
    } catch (const std::bad_alloc&) {
      close();
      fatal("Memory buffer for SEs error.\n");
    }
    used.assign((run.S + 63) / 64, 0);
    non_finite.assign(run.cohorts.size(), 0);
  }
  ~Worker() { close(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void close() {
    for (FILE* f : files) std::fclose(f);
    files.clear();
  }
  void mark(uint32_t s) { used[s >> 6] |= uint64_t(1) << (s & 63); }
  // The marked SNPs, ascending, into `snps`; the marks are cleared.
  void take_marked() {
    snps.clear();
    for (std::size_t w = 0; w < used.size(); ++w) {
      uint64_t bits = used[w];
      used[w] = 0;
      while (bits) {
        snps.push_back(static_cast<uint32_t>(w * 64 + __builtin_ctzll(bits)));
        bits &= bits - 1;
      }
    }
  }
};

// The result of one probe, reported after its block.
struct ProbeOutcome {
  std::string messages;
  std::vector<uint32_t> rows;  // present SNPs, ascending (format 3)
  std::vector<float> beta, se;
  bool not_estimated = false, non_invertible = false, negative = false;
};

// Gathers probe p from its sets into the worker's buffers, combines it, and
// leaves its result in `outcome` (format 3) or `record` (format 5: S betas
// then S SEs, -9 where missing).
void process_probe(const MetaRun& run, Worker& w, std::size_t p, ProbeOutcome& outcome,
                   float* record) {
  const qpx_probeinfo& probe = run.probes[p];
  const uint64_t S = run.S;
  const int64_t half = 1000 * static_cast<int64_t>(run.cis_wind);
  const int64_t lo = std::max<int64_t>(static_cast<int64_t>(probe.bp) - half, 0);
  const int64_t hi = static_cast<int64_t>(probe.bp) + half;
  auto in_window = [&](int32_t s) {
    if (!run.cis_only) return true;
    const qpx_snpinfo& snp = run.snps[s];
    return snp.chr == probe.chr && snp.bp >= lo && snp.bp <= hi;
  };
  int k = 0;
  for (std::size_t f = 0; f < run.cohorts.size(); ++f) {
    const int32_t row = probe.file_rows[f];
    if (row < 0) continue;
    const Cohort& c = run.cohorts[f];
    float* B = w.beta.data() + k * S;
    float* E = w.se.data() + k * S;
    uint64_t m;
    const float* betas;
    const float* ses;
    const uint32_t* file_rows = nullptr;
    if (is_sparse_format(c.format)) {
      w.non_finite[f] += extract_prb_sparse(w.files[f], static_cast<uint64_t>(row), c.probes,
                                            w.rows, w.values, c.besd.c_str());
      m = w.rows.size();
      if (m == 0) continue;
      file_rows = w.rows.data();
    } else {
      w.non_finite[f] += extract_prb_dense(w.files[f], static_cast<uint64_t>(row), c.probes,
                                           c.snps, w.values, c.besd.c_str());
      m = c.snps;
      outcome.messages += std::string(run.cis_only ? "Extract the cis-region of probe "
                                                   : "Extract the eQTLs of probe ") +
                          probe.probe_id + " in the file " + c.prefix + ".\n";
    }
    betas = w.values.data();
    ses = w.values.data() + m;
    for (uint64_t j = 0; j < m; ++j) {
      const uint64_t at = file_rows ? file_rows[j] : j;
      if (at >= c.snps)
        fatal("ERROR: File %s is broken!\nSNP row %llu of probe %d is not below the SNP count "
              "%llu.\n",
              c.besd.c_str(), static_cast<unsigned long long>(at), row,
              static_cast<unsigned long long>(c.snps));
      const int32_t s = c.lookup[at];
      if (s < 0 || !in_window(s)) continue;
      B[s] = run.snps[s].flipped[f] ? -betas[j] : betas[j];
      E[s] = ses[j];
      if (besd_present(ses[j])) w.mark(static_cast<uint32_t>(s));
    }
    ++k;
  }
  w.take_marked();
  if (k >= 2) {
    if (run.mecs) {
      outcome.messages += "Extracted probe " + probe.probe_id + " from " + std::to_string(k) +
                          " besd files. now, perform mecs_pre_prob calcualtion.\n";
      if (mecs_per_prob(w.beta.data(), w.se.data(), S, k, run.pmecs, w.non_invertible,
                        w.negative, run.nmecs, w.snps)) {
        outcome.non_invertible = !w.non_invertible.empty();
        outcome.negative = !w.negative.empty();
      } else {
        // No correlation, no combination: the probe is written with the
        // first set's values (row 0), as a probe held by one set is.
        outcome.not_estimated = true;
        for (int r = 1; r < k; ++r)
          for (uint32_t s : w.snps) w.se[r * S + s] = BESD_MISSING;
      }
    } else {
      meta_per_prob(w.beta.data(), w.se.data(), S, k, w.snps);
    }
  }
  // Row 0 holds the result; every other row is empty again.
  for (uint32_t s : w.snps) {
    float& e = w.se[s];
    if (!besd_present(e)) continue;
    if (record) {
      record[s] = w.beta[s];
      record[S + s] = e;
    } else {
      outcome.rows.push_back(s);
      outcome.beta.push_back(w.beta[s]);
      outcome.se.push_back(e);
    }
    e = BESD_MISSING;
  }
}

// The result tables as a BESD set in memory, for the table writers.
void result_tables(const MetaRun& run, eqtlInfo* t) {
  for (const qpx_probeinfo& p : run.probes) {
    t->probe_chr.push_back(p.chr);
    t->probe_id.push_back(p.probe_id);
    t->probe_gd.push_back(0);
    t->probe_bp.push_back(p.bp);
    t->probe_gene.push_back(p.gene);
    t->probe_strand.push_back(p.orientation);
  }
  for (const qpx_snpinfo& s : run.snps) {
    t->snp_chr.push_back(s.chr);
    t->snp_id.push_back(s.snp_id);
    t->snp_gd.push_back(0);
    t->snp_bp.push_back(s.bp);
    t->snp_a1.push_back(s.a1);
    t->snp_a2.push_back(s.a2);
    t->snp_freq.push_back(s.freq);
  }
  t->probe_keep.resize(run.probes.size());
  std::iota(t->probe_keep.begin(), t->probe_keep.end(), 0);
  t->snp_keep.resize(run.snps.size());
  std::iota(t->snp_keep.begin(), t->snp_keep.end(), 0);
  t->_probeNum = run.probes.size();
  t->_snpNum = run.snps.size();
}

// One identifier a line.
std::unique_ptr<OutputFile> id_list(const std::string& path, const std::vector<std::string>& ids,
                                    const char* open_error) {
  std::unique_ptr<OutputFile> file(
      new OutputFile(path, OutputErrors{open_error, "ERROR: in writing file %s .\n"}));
  std::string text;
  for (const std::string& id : ids) (text += id) += '\n';
  file->write(text);
  return file;
}

// The strategy of the format codes in list order; any code that is not a
// readable BESD format ends the run, whatever comes before or after it.
Strategy classify_formats(const std::vector<std::string>& names,
                          const std::vector<int32_t>& formats) {
  bool dense = false, sparse = false;
  for (std::size_t f = 0; f < formats.size(); ++f) {
    if (is_dense_format(formats[f])) {
      dense = true;
    } else if (is_sparse_format(formats[f])) {
      sparse = true;
    } else {
      logprintf("ERROR: %s.besd has the format code %d, which is not a BESD format read here.\n",
                names[f].c_str(), formats[f]);
      fatal("Some BESDs are of old sparse format. please use QPX to re-make it.\n");
    }
  }
  return dense && sparse ? kMixed : dense ? kAllDense : kAllSparse;
}

// The run's method and window: MeCS without --trans-meta keeps the cis
// region of each probe only.
MetaRun meta_run(const SummaryQuery& q, int mecs_method, double pmecs, int nmecs,
                 bool trans_meta) {
  MetaRun run;
  run.mecs = mecs_method == 1;
  bool cis = q.cis;
  if (run.mecs && !trans_meta) {
    logprintf("NOTE: --mecs is applied. Only the information in the cis-region would be used.\n");
    cis = true;
  }
  run.cis_only = run.mecs && cis;
  run.cis_wind = q.cis_wind;
  run.pmecs = pmecs;
  run.nmecs = nmecs;
  return run;
}

// The BESD prefixes of the list file; fewer than two end the run.
std::vector<std::string> meta_cohort_names(const char* besd_flist) {
  std::vector<std::string> names = read_cohort_list(besd_flist, "eQTL summary file names", ".besd");
  if (names.size() < 2) fatal("Less than 2 BESD files list in %s.\n", besd_flist);
  logprintf("%ld eQTL summary file names are included.\n", static_cast<long>(names.size()));
  return names;
}

// Reads every set's format and sample size and settles the layout of the
// result: sparse when every set is sparse or the method is MeCS, else dense.
std::vector<int32_t> settle_layout(MetaRun& run, const std::vector<std::string>& names,
                                   std::vector<int32_t>& sample_sizes) {
  logprintf("Checking the BESD format...\n");
  std::vector<int32_t> formats;
  check_besds_format(names, formats, sample_sizes);
  Strategy strategy = classify_formats(names, formats);
  if (strategy == kAllDense) {
    logprintf("All the BESDs are of dense format.\n");
    logprintf(
        "To save the memory, the strategy is processing (reading information, meta analysis, "
        "writing result) probe by probe.\n");
  } else if (strategy == kAllSparse) {
    logprintf("All the BESDs are of sparse format.\n");
  } else {
    logprintf("Some of the BESDs are of sparse format and others are of dense format.\n");
    logprintf("The result would be saved in dense format.\n");
  }
  if (run.mecs) strategy = kAllSparse;
  run.dense_output = strategy != kAllSparse;
  return formats;
}

// The combined probe and SNP tables (sorted) and every input checked
// against its tables, before anything is written; returns the SNPs that
// failed the allele check.
std::vector<std::string> load_tables(MetaRun& run, const std::vector<std::string>& names,
                                     const std::vector<int32_t>& formats, const SummaryQuery& q) {
  std::vector<uint64_t> probe_counts, snp_counts;
  std::vector<std::string> failed;
  combine_epi(run.probes, names, probe_counts, q);
  combine_esi(run.snps, names, snp_counts, q, failed);
  if (run.probes.empty()) fatal("ERROR: No probe to be included!\n");
  if (run.snps.empty()) fatal("ERROR: No SNP to be included!\n");
  std::stable_sort(run.probes.begin(), run.probes.end(), comp_epi<qpx_probeinfo>);
  std::stable_sort(run.snps.begin(), run.snps.end(), comp_esi<qpx_snpinfo>);
  run.S = run.snps.size();

  for (std::size_t f = 0; f < names.size(); ++f) {
    Cohort c;
    c.prefix = names[f];
    c.besd = names[f] + ".besd";
    c.format = formats[f];
    c.probes = probe_counts[f];
    c.snps = snp_counts[f];
    FILE* file = nullptr;
    if (fopen_checked(&file, c.besd.c_str(), "rb") != 0)
      fatal("ERROR: in opening file %s .\n", c.besd.c_str());
    read_besd_layout(file, c.besd.c_str(), c.probes, c.snps, false);
    std::fclose(file);
    c.lookup.assign(c.snps, -9);
    run.cohorts.push_back(std::move(c));
  }
  for (uint64_t s = 0; s < run.S; ++s)
    for (std::size_t f = 0; f < names.size(); ++f) {
      const int32_t row = run.snps[s].file_rows[f];
      if (row < 0) continue;
      if (static_cast<uint64_t>(row) >= run.cohorts[f].snps)
        fatal("ERROR: bug found in snpinfo. Please report.\n");
      run.cohorts[f].lookup[row] = static_cast<int32_t>(s);
    }
  return failed;
}

// The list of failed SNPs (into `lists`) and the result's .epi and .esi.
void write_tables(const MetaRun& run, BesdSetWriter& set, const std::vector<std::string>& failed,
                  std::vector<std::unique_ptr<OutputFile>>& lists) {
  const std::string failed_path = set.prefix() + ".failed.snp.list";
  lists.push_back(id_list(failed_path, failed, "ERROR: failed in open file %s.\n"));
  set.announce(std::to_string(failed.size()) + " SNPs that failed in allele check were saved in file " +
               failed_path + ".\n");
  eqtlInfo tables;
  result_tables(run, &tables);
  logprintf("\nGenerating epi file...\n");
  write_qpx_epi(set, &tables, false);
  logprintf("\nGenerating esi file...\n");
  write_qpx_esi(set, &tables, false);
}

void announce_method(const MetaRun& run) {
  logprintf("\nPerforming %s analysis (the result will be saved in BESD format)....\n",
            run.mecs ? "MeCS" : "Meta");
  if (!run.mecs) return;
  logprintf("Estimate the cohort correlation using the beta values of pair-wised common SNPs.\n");
  logprintf(
      "We exclude the significant common SNPs with a p-value threshold %6.2e to estimate the "
      "correlation matrix.\n",
      run.pmecs);
}

// The result's sample size: the sum over the sets, -9 (with a warning) when
// some set gives none or the sum does not fit the header.
int32_t summed_sample_size(const std::vector<int32_t>& sample_sizes) {
  int64_t n_sum = 0;
  bool n_unknown = false;
  for (int32_t n : sample_sizes) {
    if (n == -9) n_unknown = true;
    n_sum += n;
  }
  if (n_unknown)
    logprintf(
        "WARNING: At lease one BESD file doesn't contain the sample size information. Please ues "
        "--add-n to update the sample size after the BESD file is generated.\n");
  else if (n_sum > INT32_MAX)
    logprintf("WARNING: the summed sample size %lld does not fit the BESD header; it is saved as "
              "unknown (-9).\n",
              static_cast<long long>(n_sum));
  return n_unknown || n_sum > INT32_MAX ? -9 : static_cast<int32_t>(n_sum);
}

// Threads, work-buffer rows and probes per block.
struct MetaPlan {
  std::size_t max_sets = 0;  // the most sets holding one probe
  int threads = 1;
  std::size_t block = 0;
};

MetaPlan plan_blocks(const MetaRun& run) {
  MetaPlan plan;
  for (const qpx_probeinfo& p : run.probes) {
    std::size_t held = 0;
    for (int32_t row : p.file_rows) held += row >= 0;
    plan.max_sets = std::max(plan.max_sets, held);
  }
  // Threads: the team, fewer when the buffers or the read handles would
  // not fit (each thread holds 2 max_sets S floats and a handle per set).
  const double buffer_mib =
      (8.0 * static_cast<double>(plan.max_sets) * static_cast<double>(run.S) + 1.0) / 1048576.0;
  int threads = std::max(1, omp_get_max_threads());
  threads = std::min<int>(threads, std::max<int>(1, 256 / static_cast<int>(run.cohorts.size())));
  if (mem_left > 0)
    threads = std::min<int>(threads, std::max<int>(1, static_cast<int>(mem_left / 2 / buffer_mib)));
  plan.threads = threads;
  // Probes per block: a format-5 block of records within about 64 MiB.
  const std::size_t record_floats = 2 * run.S;
  plan.block = 64 * static_cast<std::size_t>(threads);
  if (run.dense_output)
    plan.block =
        std::max<std::size_t>(threads, std::min<std::size_t>(plan.block, (16u << 20) / record_floats));
  return plan;
}

// The probes that MeCS could not estimate, or whose correlation matrix was
// not invertible or had a negative value.
struct FlaggedProbes {
  std::vector<std::string> not_estimated, non_invertible, negative;
};

// Combines every probe, block by block on the team, and writes the .besd.
FlaggedProbes combine_probes(const MetaRun& run, const MetaPlan& plan, BesdSetWriter& set,
                             int32_t sample_size) {
  const uint64_t P = run.probes.size();
  if (run.dense_output) write_besd_header(set.besd(), BESD_DENSE, sample_size, run.S, P);
  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < plan.threads; ++t) workers.emplace_back(new Worker(run, plan.max_sets));

  const std::size_t record_floats = 2 * run.S;
  std::vector<float> records;
  std::vector<ProbeOutcome> outcomes;
  std::vector<uint64_t> offsets{0};
  std::vector<uint32_t> rows;
  std::vector<float> values;
  FlaggedProbes flagged;
  int shown = 0;
  double next_display = 0;
  SingleThreadedAlgebra single_threaded;
  for (uint64_t start = 0; start < P; start += plan.block) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(plan.block, P - start));
    outcomes.assign(n, ProbeOutcome());
    if (run.dense_output) records.assign(n * record_floats, BESD_MISSING);
    ParallelErrors errors;
#pragma omp parallel num_threads(plan.threads)
    {
      Worker& w = *workers[omp_get_thread_num()];
#pragma omp for schedule(dynamic, 1)
      for (std::size_t i = 0; i < n; ++i) {
        if (errors.failed()) continue;
        try {
          process_probe(run, w, start + i, outcomes[i],
                        run.dense_output ? records.data() + i * record_floats : nullptr);
        } catch (const std::exception& error) {
          errors.record(error.what());
        }
      }
    }
    errors.terminate_if_failed();
    for (std::size_t i = 0; i < n; ++i) {
      ProbeOutcome& o = outcomes[i];
      const std::string& id = run.probes[start + i].probe_id;
      if (!o.messages.empty()) logprint(o.messages.c_str());
      if (o.not_estimated) flagged.not_estimated.push_back(id);
      if (o.non_invertible) flagged.non_invertible.push_back(id);
      if (o.negative) flagged.negative.push_back(id);
      if (!run.dense_output) {
        rows.insert(rows.end(), o.rows.begin(), o.rows.end());
        values.insert(values.end(), o.beta.begin(), o.beta.end());
        values.insert(values.end(), o.se.begin(), o.se.end());
        offsets.push_back(values.size());
      }
      progress(shown, next_display, static_cast<int>(P));
      ++shown;
    }
    if (run.dense_output) set.besd().write(records.data(), records.size() * sizeof(float));
  }
  for (std::size_t f = 0; f < run.cohorts.size(); ++f) {
    uint64_t pairs = 0;
    for (const auto& w : workers) pairs += w->non_finite[f];
    report_non_finite_pairs(pairs, run.cohorts[f].besd.c_str());
  }
  workers.clear();
  if (!run.dense_output) write_sparse_besd(set.besd(), true, sample_size, run.S, offsets, rows, values);
  return flagged;
}

// The lists of flagged probes, each written only when not empty.
void add_flagged_lists(const std::string& out, int nmecs, const FlaggedProbes& flagged,
                       std::vector<std::unique_ptr<OutputFile>>& lists) {
  if (!flagged.not_estimated.empty())
    lists.push_back(id_list(out + ".nmecs" + std::to_string(nmecs) + ".probe.list",
                            flagged.not_estimated, "ERROR: open file %s.\n"));
  if (!flagged.non_invertible.empty())
    lists.push_back(id_list(out + ".non-invertible.probe.list", flagged.non_invertible,
                            "error open file.\n"));
  if (!flagged.negative.empty())
    lists.push_back(
        id_list(out + ".negative.probe.list", flagged.negative, "error open file.\n"));
}

}  // namespace

void meta(const char* besd_flist, const SummaryQuery& query, int mecs_method, double pmecs,
          int nmecs, bool trans_meta) {
  MetaRun run = meta_run(query, mecs_method, pmecs, nmecs, trans_meta);
  const std::vector<std::string> names = meta_cohort_names(besd_flist);
  std::vector<int32_t> sample_sizes;
  const std::vector<int32_t> formats = settle_layout(run, names, sample_sizes);
  const std::vector<std::string> failed = load_tables(run, names, formats, query);

  BesdSetWriter set(query.out);
  std::vector<std::unique_ptr<OutputFile>> lists;
  write_tables(run, set, failed, lists);
  announce_method(run);
  const int32_t sample_size = summed_sample_size(sample_sizes);
  const FlaggedProbes flagged = combine_probes(run, plan_blocks(run), set, sample_size);
  add_flagged_lists(query.out, nmecs, flagged, lists);

  std::vector<OutputFile*> companions;
  for (auto& l : lists) companions.push_back(l.get());
  set.announce("\nThe eQTL infomation of " + std::to_string(run.probes.size()) + " probes and " +
               std::to_string(run.S) + " SNPs has been in binary file " + set.besd().path() +
               ".\n");
  set.commit(companions);
}

}  // namespace QPX
