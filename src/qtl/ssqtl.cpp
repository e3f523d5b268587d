// --sqtl --beqtl-summary: the sQTL test on isoform-level summary data of a
// sparse BESD set; written as a BESD set whose probes are the genes, with
// the isoform effect table beside it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/output_files.h"
#include "base/progress.h"
#include "base/text_utils.h"
#include "qtl/drivers.h"
#include "qtl/eqtl_scans.h"
#include "qtl/gene_annotation.h"
#include "qtl/isoform_test.h"
#include "qtl/qtl_besd_output.h"
#include "qtl/sqtl_outputs.h"
#include "qtl/sqtl_setup.h"
#include "qtl/sqtl_summary_inputs.h"
#include "summary/besd_format.h"
#include "summary/besd_reader.h"
#include "summary/esi_epi_files.h"
#include "summary/summary_selection.h"

namespace VQTL {

namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// The isoforms of a gene that the collinearity filter keeps: isoform i is
// dropped when a later one correlates with it exactly (+1); when fewer than
// two would be left, all are kept.
std::vector<Index> collinearity_filter(const MatrixXd& r) {
  // The search looks at later isoforms only, so the last of a group of identical ones survives: if
  // 0, 1 and 2 all correlate at 1, just 2 is kept. A correlation of -1 drops nothing. Falling back
  // to the full list is left to the caller.
  const Index k = r.rows();
  std::vector<Index> kept;
  for (Index i = 0; i < k; ++i) {
    bool dropped = false;
    // The tolerance of 1e-15 covers a few rounding steps near 1, so a correlation of 0.999999
    // still counts as distinct.
    for (Index j = i + 1; j < k && !dropped; ++j) dropped = std::fabs(r(i, j) - 1.0) < 1e-15;
    if (!dropped) kept.push_back(i);
  }
  return kept;
}

// The .corr.txt dump of a gene's isoform correlations.
void write_correlations(const std::string& path, const MatrixXd& r) {
  OutputFile file(path, OutputErrors{"ERROR: open file %s.\n", "ERROR: in writing file %s .\n"});
  std::string text;
  for (Index i = 0; i < r.rows(); ++i) {
    // Each value is followed by a tab, the last of a row included.
    for (Index j = 0; j < r.cols(); ++j) text += atos(r(i, j)) + "\t";
    text += "\n";
  }
  file.write(text);
  file.commit();
}

}  // namespace

// Reads and checks the summary set, builds the SNP sets of the genes, then tests the genes in
// parallel and saves once the loop is over. The genes share an index g, which runs alike through
// probe_keep, isoforms, sets, pairs and lines. The unnamed parameters have no effect here.
void ssQTL(const SummaryQuery& query, int /*autosome_num*/, double /*maf*/, TaskSplit task,
           bool to_qpx, bool /*no_fast_linear*/, const char* bed, double pmecs, int nmecs,
           bool use_top, bool trans, int trans_wind, bool no_isoform_eqtl, bool not_use_top) {
  logprintf("Using %d thread(s) to conduct analysis ...\n", thread_num);
  const SqtlMode mode = settle_sqtl_mode(query.cis, trans);
  const IsoformStatistic form = settle_statistic(use_top, not_use_top);
  const char* out = query.out;
  const char* beqtl_summary = query.beqtl_summary;
  const int cis_wind = query.cis_wind;
  const std::string in_prefix(beqtl_summary);

  logprintf("\nReading eQTL summary data...\n");
  QPX::eqtlInfo besd;
  QPX::read_qpx_epifile(&besd, (in_prefix + ".epi").c_str());
  QPX::qpx_epi_man(&besd, query);
  QPX::extract_sqtl_probe(&besd, task.task_num, task.task_id);
  QPX::read_qpx_esifile(&besd, (in_prefix + ".esi").c_str());
  // The SNPs of the cis windows only in a cis scan (not a trans one).
  SummaryQuery snp_query = query;
  // Taken from the settled mode rather than the flag, so a run with neither --cis nor --trans is
  // treated as a cis scan here too.
  snp_query.cis = mode == SqtlMode::Cis;
  QPX::qpx_esi_man(&besd, snp_query);
  if (besd.probe_keep.empty()) fatal("Error: no probe included.\n");
  if (besd.snp_keep.empty()) fatal("Error: no SNP included.\n");

  const std::string besd_path = in_prefix + ".besd";
  std::vector<int32_t> header;
  // The header is checked before the whole file is loaded, so an unsuitable format or sample size
  // ends the run early.
  QPX::get_BesdHeaders(besd_path.c_str(), header);
  if (QPX::is_dense_format(header[0]))
    fatal("Error: Summary data based sQTL analysis does not support dense BESD format.\n");
  if (header[0] == QPX::BESD_SPARSE_OLD || header[1] == -9)
    fatal("Error: no sample size found. Please upadte the BESD file using --add-n.\n");
  // The sample size turns every p-value into an effect: 0 (or below) would
  // make every effect and standard error of the result infinite.
  if (header[1] <= 0)
    fatal("Error: no sample size found. Please upadte the BESD file using --add-n.\nThe header "
          "of %s gives a sample size of %d.\n",
          besd_path.c_str(), header[1]);
  const double n = header[1];
  const std::string prefix = task_file_prefix(out, task);

  logprintf("Loading the file %s into memory...\n", beqtl_summary);
  QPX::read_qpx_besdfile(&besd, besd_path.c_str());
  if (besd.sparse_values.empty() && besd.dense_beta.empty())
    fatal("No data included from %s under current condition.\n", beqtl_summary);

  EFILE::eInfo genes;
  std::vector<std::vector<int>> isoforms;
  gene_check(&genes, isoforms, bed, &besd);
  // An analysis without a gene would write an empty result.
  if (isoforms.empty())
    fatal("Error: no gene is left for the sQTL analysis: no gene of the annotation file has two "
          "or more isoforms in the summary data.\n");
  logprintf("\nPerforming sQTL analysis ...\n");
  const std::size_t G = genes.probe_keep.size();
  QtlBesdOutput output(prefix, to_qpx ? kSparseRows : kSparseCompact, header[1], besd._snpNum, G,
                       [&](QPX::BesdSetWriter& set) {
                         QPX::write_qpx_esi(set, &besd);
                         QPX::write_qpx_epi(set, &genes, true);
                       });
  // The sets refer back to genes, besd and isoforms. Being declared after them, they are destroyed
  // first.
  GeneSnpSets sets;
  if (mode == SqtlMode::Cis)
    cis_eQTL_num_2(&genes, &besd, cis_wind, isoforms, sets);
  else
    trans_eQTL_num(&genes, &besd, trans_wind, isoforms, sets);

  const std::unique_ptr<TableWriter> table =
      open_isoform_table(prefix, kSummaryIsoformTableHeader, !no_isoform_eqtl);
  GeneOrderedLines lines(table.get(), G);
  // One slot per gene: a thread writes to the slot of its own gene alone, so the results need no
  // lock.
  std::vector<GenePairs> pairs(G);
  std::atomic<bool> monomorphic_warned{false}, range_warned{false};
  std::mutex progress_lock;
  int done = 0;
  double next_mark = 0;

  parallel_blocks(G, [&](std::size_t g) {
    const int32_t grow = genes.probe_keep[g];
    const std::string& name = genes.probe_gene[grow];
    logprintf(">%s \n", name.c_str());
    {
      // done and next_mark are shared by the threads, hence the lock around both the count and the
      // display.
      std::lock_guard<std::mutex> guard(progress_lock);
      int i = done++;
      progress(i, next_mark, static_cast<int>(G));
    }
    const std::vector<uint32_t> rows = sets.snps(g);
    if (rows.empty()) {
      // Every way out of this body delivers exactly once for g, with an empty text if the gene has
      // no lines, so that the ordered output can account for each gene.
      lines.deliver(g, std::string());
      return;
    }
    std::vector<int> iso = isoforms[g];
    const Index k0 = static_cast<Index>(iso.size());
    const Index m = static_cast<Index>(rows.size());
    // The -9 fill marks SNPs an isoform does not store. That is common in trans mode, where a SNP
    // needs to be stored for just one of the isoforms.
    MatrixXd beta = MatrixXd::Constant(m, k0, -9.0), se = MatrixXd::Constant(m, k0, -9.0);
    std::string dump;
    make_bs(&besd, iso, rows, beta, se, loud ? &dump : nullptr);
    if (loud) {
      OutputFile f(std::string(outfileName) + "." + safe_name_component(besd.probe_gene[iso[0]]) +
                       ".txt",
                   OutputErrors{"ERROR: open file %s.\n", "ERROR: in writing file %s .\n"});
      f.write(dump);
      f.commit();
    }
    logprintf("numTrans %d\n", static_cast<int>(k0));
    MatrixXd r(k0, k0);
    // The correlation is estimated once per gene from all its SNPs in the set, and the loop below
    // takes sub-matrices of it.
    if (!pcc(r, beta, se, pmecs, nmecs)) {
      logprintf("Note: gene %s is skipped: no pair of its isoforms has %d SNPs without a clear "
                "effect (p above %g) to estimate their correlation from.\n",
                name.c_str(), std::max(nmecs, 2), pmecs);
      lines.deliver(g, std::string());
      return;
    }
    std::vector<Index> kept = collinearity_filter(r);
    logprintf("numTrans after filter: %u\n", static_cast<unsigned>(kept.size()));
    // The test needs two isoforms. With three identical ones the filter leaves a single index, and
    // the full list 0, 1, 2 is put back.
    if (kept.size() < 2) {
      kept.resize(static_cast<std::size_t>(k0));
      for (Index i = 0; i < k0; ++i) kept[static_cast<std::size_t>(i)] = i;
    }
    if (loud)
      write_correlations(std::string(outfileName) + "." + safe_name_component(genes.probe_id[grow]) +
                             ".corr.txt",
                         r(kept, kept));
    logprintf("numSNP: %u\n", static_cast<unsigned>(m));

    // Holds pointers into the gene table, which does not change during the loop.
    const IsoformLineGene line_gene{&genes.probe_id[grow], genes.probe_chr[grow],
                                    &genes.probe_gene[grow], genes.probe_strand[grow]};
    std::string text;
    std::vector<Index> present;
    std::vector<const std::string*> ids;
    for (Index t = 0; t < m; ++t) {
      const uint32_t row = rows[static_cast<std::size_t>(t)];
      const double f = besd.snp_freq[row];
      if (f == 0.0 || f == 1.0) {
        if (!monomorphic_warned.exchange(true))
          logprintf("WARNING: MAF found 0 or 1 with SNP(s).\n");
        continue;
      }
      // A frequency outside 0 to 1 in the .esi table leaves the gene effect
      // undefined (the square root of a negative number).
      if (!(f > 0.0 && f < 1.0)) {
        if (!range_warned.exchange(true))
          logprintf("WARNING: frequencies outside 0 to 1 found with SNP(s); they have no value.\n");
        continue;
      }
      present.clear();
      // Chosen anew for each SNP, since isoforms differ in the SNPs they store. The entries are
      // columns of the full matrices, not positions in kept.
      for (Index i : kept)
        if (QPX::besd_present(se(t, i))) present.push_back(i);
      if (present.size() < 2) continue;
      const Index K = static_cast<Index>(present.size());
      VectorXd b(K), s(K);
      for (Index a = 0; a < K; ++a) {
        b[a] = beta(t, present[a]);
        s[a] = se(t, present[a]);
      }
      // Rows and columns of r must match the order of b and s. With kept {0, 2, 3} and isoform 2
      // absent at this SNP, present is {0, 3} and the test gets the 2 x 2 matrix of those two.
      const IsoformTest test = isoform_test(form, b, s, r(present, present));
      if (!test.valid()) continue;
      const GeneEffect e = gene_effect(test, f, n);
      // Rows arrive in ascending order because the SNP set is sorted. The pair is stored before
      // the table check, so the BESD result does not depend on the isoform table.
      pairs[g].add(row, e.beta, e.se);
      if (!table) continue;
      ids.clear();
      // Two steps lead to the name: column i of the matrices gives a probe row through iso, and
      // that row gives the id.
      for (Index i : present) ids.push_back(&besd.probe_id[iso[static_cast<std::size_t>(i)]]);
      append_isoform_line(text, true,
                          {&besd.snp_id[row], besd.snp_chr[row], besd.snp_bp[row],
                           &besd.snp_a1[row], &besd.snp_a2[row], f},
                          line_gene, e.beta, e.se, test.p, ids, b, s);
    }
    lines.deliver(g, std::move(text));
  });

  // Saving waits for the parallel loop, since it needs the pairs of all genes.
  save_gene_results(output, pairs, table.get());
  logprintf("sQTL summary statistics for %ld genes and %ld SNPs are saved in file %s.\n",
            static_cast<long>(G), static_cast<long>(besd._snpNum), output.besd_path().c_str());
}

}  // namespace VQTL
