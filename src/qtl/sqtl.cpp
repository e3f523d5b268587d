// --sqtl: per gene and SNP, a test of whether the SNP's effects on the
// gene's isoforms differ; written as a BESD set whose probes are the genes,
// with the isoform effect table beside it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/output_files.h"
#include "qtl/drivers.h"
#include "qtl/eqtl_scans.h"
#include "qtl/gene_annotation.h"
#include "qtl/qtl_besd_output.h"
#include "qtl/sqtl_gene_scan.h"
#include "qtl/sqtl_outputs.h"
#include "qtl/sqtl_setup.h"
#include "summary/esi_epi_files.h"

namespace VQTL {

// Runs in three stages: settle the options and load the data, test groups of genes in parallel,
// then save. Each gene collects its pairs in its own slot and its table lines in its own text, so
// that the output follows gene order whichever group finishes first.
void sQTL(const char* out, const char* efile, const char* befile, const char* bfile, bool tefile,
          int data_type, ProbeSelection probes, IndividualLists indi, DataTypeSwitches types,
          ValueFilters filters, DetectionFilters detection, GenotypeFilters geno, TaskSplit task,
          CovariateArgs covar, bool to_qpx, bool /*no_fast_linear*/, bool cis, int cis_wind,
          double zero_ratio_probe, double call, const char* bed, const char* covar_bod,
          const char* covar_efile, bool covar_tefile, bool use_top, bool trans, int trans_wind,
          bool no_isoform_eqtl, bool not_use_top) {
  logprintf("\n\33[0;32mEnter sQTL analysis...\33[0m\n");
  const SqtlMode mode = settle_sqtl_mode(cis, trans);
  const IsoformStatistic form = settle_statistic(use_top, not_use_top);
  logprintf("Using %d thread(s) to conduct analysis ...\n", thread_num);
  const SqtlInputs in = sqtl_inputs(mode, efile, befile, bfile, tefile, data_type, probes, indi,
                                    types, filters, detection, geno, task, covar, zero_ratio_probe,
                                    call, covar_bod, covar_efile, covar_tefile, cis_wind,
                                    trans_wind);

  QPX::eqtlInfo anno;
  if (bed)
    read_annofile(&anno, bed);
  else
    logprintf("a annotation file is needed.\n");
  SqtlData d;
  load_sqtl_data(d, in, anno);
  const std::string prefix = task_file_prefix(out, task);
  logprintf("\nPerforming sQTL analysis ...\n");

  // G counts genes, the probes of the written set; the isoforms stay in d.omics and are reached
  // through d.isoforms[g].
  const std::size_t G = d.genes.probe_keep.size();
  const std::size_t n = d.omics.indi_keep.size();
  // Both choices are sparse, in trans mode too, because a gene stores only the pairs it tested.
  // The tables are written at this point, so the kept SNPs and genes must not change afterwards.
  QtlBesdOutput output(prefix, to_qpx ? kSparseRows : kSparseCompact,
                       static_cast<int32_t>(d.geno.indi_keep.size()), d.geno.snp_keep.size(), G,
                       [&](QPX::BesdSetWriter& set) {
                         QPX::write_qpx_esi(set, &d.geno);
                         QPX::write_qpx_epi(set, &d.genes, true);
                       });
  // The table can be absent, which is why the callback below tests it before formatting a line.
  const std::unique_ptr<TableWriter> table =
      open_isoform_table(prefix, kIsoformTableHeader, !no_isoform_eqtl);
  GeneOrderedLines lines(table.get(), G);
  GeneLoopMessages messages(G);
  // Slot g is filled only by the task whose group contains g. That needs no lock as long as groups
  // do not overlap.
  std::vector<GenePairs> pairs(G);
  const IsoformRegressions regressions(d.geno, n);

  // One gene of a group being tested.
  struct GeneAtWork {
    std::size_t g;
    std::vector<uint32_t> snps;  // its set
    std::size_t next = 0;        // its first SNP not reached yet
    GeneIsoforms iso;
    std::unique_ptr<EqtlEngine> engine;
    std::vector<const std::string*> ids;
    std::string text;
  };
  // Genes are grouped so that one SNP block can be built once and used by all genes of the group.
  const std::vector<GeneGroup> groups = gene_groups(d.sets);
  parallel_blocks(groups.size(), [&](std::size_t k) {
    const GeneGroup& group = groups[k];
    std::vector<GeneAtWork> work;
    for (std::size_t g = group.first; g < group.last; ++g) {
      const int32_t grow = d.genes.probe_keep[g];
      const std::vector<int>& rows = d.isoforms[g];
      GeneAtWork w;
      w.g = g;
      w.snps = d.sets.snps(g);
      messages.start(d.genes.probe_gene[grow], d.genes.probe_id[grow],
                     static_cast<int>(rows.size()), static_cast<int>(w.snps.size()));
      // A gene skipped here or below never enters work, and its pairs slot stays empty, but it
      // keeps its place among the G genes.
      if (w.snps.empty()) {
        std::printf("gene %s was passed, because no snp contained.\n",
                    d.genes.probe_gene[grow].c_str());
        continue;
      }
      std::pair<int, int> involved;
      const GenePreparation ready = prepare_gene(d.omics, rows, w.iso, &involved);
      if (ready != GenePreparation::ready) {
        note_skipped_gene(d.omics, d.genes.probe_gene[grow], ready, rows, involved);
        continue;
      }
      // These point at strings inside d.omics, so probe_id must not be altered while the groups
      // run.
      for (int row : w.iso.rows) w.ids.push_back(&d.omics.probe_id[row]);
      w.engine = std::make_unique<EqtlEngine>(regressions.engine(w.iso.values));
      work.push_back(std::move(w));
    }
    // The walk needs one ascending list that contains the SNPs of each gene at work. work gets no
    // more entries from here on, so a reference into work[0] stays valid.
    const std::vector<uint32_t>& all = group.own && !work.empty() ? work[0].snps : group.snps;
    std::vector<Eigen::Index> cols;
    // When all genes of the group were skipped, work is empty and no block is built.
    for (std::size_t first = 0; first < all.size() && !work.empty(); first += kGeneSnpBlock) {
      const std::size_t count = std::min(kGeneSnpBlock, all.size() - first);
      SnpBlock block;
      regressions.build_block(all.data() + first, count, block);
      for (std::size_t j = 0; j < count; ++j) {
        const double mu = d.geno.snp_mu[d.geno.snp_keep[all[first + j]]];
        if (mu == 0.0 || mu == 2.0) messages.monomorphic();
      }
      for (GeneAtWork& w : work) {
        // The gene's SNPs among the block's (both lists ascending).
        cols.clear();
        // A merge of two ascending lists: block SNPs {3, 5, 8, 9} and gene SNPs {5, 9} give cols
        // {1, 3}. next carries over to the following block, so each gene's list is walked once. A
        // gene SNP missing from `all` would stop next there and hide the rest.
        for (std::size_t j = 0; j < count && w.next < w.snps.size(); ++j)
          if (all[first + j] == w.snps[w.next]) {
            cols.push_back(static_cast<Eigen::Index>(j));
            ++w.next;
          }
        const int32_t grow = d.genes.probe_keep[w.g];
        const IsoformLineGene gene{&d.genes.probe_id[grow], d.genes.probe_chr[grow],
                                   &d.genes.probe_gene[grow], d.genes.probe_strand[grow]};
        test_block(*w.engine, block, cols, static_cast<Eigen::Index>(w.iso.rows.size()), 1,
                   w.iso.r, form,
                   [&](Eigen::Index, Eigen::Index t, const IsoformSlopes& s, const IsoformTest& test) {
                     // A test without a valid result leaves no trace: neither a stored pair nor a
                     // table line.
                     if (!test.valid()) return;
                     // t counts the gene's own columns, so cols[t] leads back to the block. With
                     // cols {1, 3} and first = 0, t = 1 means all[3]. The result is a keep
                     // position, which is also the SNP's row in .esi.
                     const uint32_t pos = all[first + static_cast<std::size_t>(cols[t])];
                     const int32_t srow = d.geno.snp_keep[pos];
                     // snp_mu is a mean allele count from 0 to 2; 0.6 gives a frequency of 0.3.
                     const double freq = d.geno.snp_mu[srow] / 2.0;
                     const GeneEffect e = gene_effect(test, freq, static_cast<double>(n));
                     pairs[w.g].add(pos, e.beta, e.se);
                     if (table)
                       append_isoform_line(w.text, false,
                                           {&d.geno.snp_id[srow], d.geno.snp_chr[srow],
                                            d.geno.snp_bp[srow], &d.geno.snp_a1[srow],
                                            &d.geno.snp_a2[srow], freq},
                                           gene, e.beta, e.se, test.p, w.ids, s.b, s.se);
                   });
      }
    }
    // work holds the surviving genes in ascending order, so one cursor is enough. If gene 5 of
    // genes 4 to 6 was skipped, the deliveries are text, empty, text; the empty one stands in for
    // the skipped gene.
    std::size_t at = 0;
    for (std::size_t g = group.first; g < group.last; ++g) {
      if (at < work.size() && work[at].g == g)
        lines.deliver(g, std::move(work[at++].text));
      else
        lines.deliver(g, std::string());
    }
  });

  // Runs after the parallel loop, when the pairs of all genes are complete and can be put together
  // in gene order.
  save_gene_results(output, pairs, table.get());
  logprintf("sQTL summary statistics for %ld probes and %ld SNPs are saved in file %s.\n",
            static_cast<long>(d.omics.probe_keep.size()), static_cast<long>(d.geno.snp_keep.size()),
            output.besd_path().c_str());
}

}  // namespace VQTL
