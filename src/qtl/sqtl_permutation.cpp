// --sqtl --permutation: each gene's strongest sQTL made comparable across
// genes of different SNP counts by permuting the individuals of its
// isoforms N times.
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/output_files.h"
#include "qtl/drivers.h"
#include "qtl/eqtl_scans.h"
#include "qtl/gene_annotation.h"
#include "qtl/permutation_pvalues.h"
#include "qtl/sqtl_gene_scan.h"
#include "qtl/sqtl_outputs.h"
#include "qtl/sqtl_setup.h"

namespace PERMU {

// One gene's line of the permutation table.
struct permuRlt {
  std::string probe;  // gene identifier
  uint32_t probe_bp = 0;
  std::string gene;  // gene name
  int8_t probe_chr = 0;
  char strand = '*';
  uint32_t snp_contained = 0;
  std::string snp;  // the top SNP, empty when no SNP gave p below 1
  int8_t snp_chr = 0;
  uint32_t snp_bp = 0;
  // Starting value of the search for the smallest p; a gene whose tests give nothing below 1 keeps
  // it, with an empty SNP and zero position.
  double p_nominal = 1;
  double beta_ml1 = 0, beta_ml2 = 0, p_emp = 1, p_bml = 1;
  // Set as the last step of a gene, so a gene skipped earlier gets no line in the table.
  bool written = false;
};

// The annotation reader of the permutation: identifiers are upper-cased
// as in the scan, so both find the same genes.
void read_annofile(QPX::eqtlInfo* anno, char* path) { VQTL::read_annofile(anno, path); }

namespace {

using Eigen::Index;
using Eigen::MatrixXd;

// The 14 columns must keep the order of the format string that writes the lines in permu_sqtl.
const char* const kPermutationHeader =
    "#Probe\tProbe_Chr\tProbe_bp\tgene\tOritation\tsnp_contained\tSNP\tChr\tbp\tp_nominal\t"
    "beta_ml1\tbeta_ml2\tp_emp\tp_bml\n";

// Columns of one product: permutations of a gene's isoforms tested together.
constexpr Index kColumnsPerProduct = 128;

// The generator of gene g: its own stream of the run seed.
uint64_t gene_seed(uint64_t run_seed, std::size_t g) {
  // SplitMix64 mixing of the run seed and the gene's position. Every step is invertible, so two
  // genes of a run never get the same seed, and the result does not depend on which thread takes
  // the gene. A change to the gene list shifts the positions and with them the streams.
  uint64_t z = run_seed + 0x9E3779B97F4A7C15ull * (static_cast<uint64_t>(g) + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The next permutation of the individuals: drawn from the identity by
// swapping position i with r mod (i + 1) for i = 1 .. n-1, applied to the
// current order (individual i takes the values individual pi(i) has now).
void next_permutation(std::mt19937_64& rng, std::vector<uint32_t>& order,
                      std::vector<uint32_t>& pi, std::vector<uint32_t>& scratch) {
  const std::size_t n = order.size();
  std::iota(pi.begin(), pi.end(), 0u);
  for (std::size_t i = 1; i < n; ++i) {
    // Uses the generator's output directly: the standard fixes the sequence of mt19937_64 but not
    // that of its distributions, so a seed repeats across standard libraries. Each permutation
    // takes exactly n - 1 draws.
    const std::size_t j = static_cast<std::size_t>(rng() % (i + 1));
    if (j != i) std::swap(pi[i], pi[j]);
  }
  // Needs the second buffer, since writing into order would destroy values still to be read. With
  // order {2, 0, 1} and pi {1, 2, 0} the result is {0, 1, 2}.
  for (std::size_t i = 0; i < n; ++i) scratch[i] = order[pi[i]];
  order.swap(scratch);
}

void show_count(int t) {
  // Ten backspaces cover the ten-character field, so each count overwrites the one before.
  std::printf("\b\b\b\b\b\b\b\b\b\b%-10d", t);
  std::fflush(stdout);
}

}  // namespace

// Tests every gene on its observed values and on N permuted copies, keeps the smallest p of each
// copy over all the gene's SNPs, and derives the empirical and fitted p-values from those minima.
// Genes run in parallel and fill their own records; the table is written afterwards by one thread.
void permu_sqtl(const char* out, const char* efile, const char* befile, const char* bfile,
                bool tefile, int data_type, ProbeSelection probes, IndividualLists indi,
                DataTypeSwitches types, ValueFilters filters, DetectionFilters detection,
                GenotypeFilters geno, TaskSplit task, CovariateArgs covar, bool /*no_fast_linear*/,
                bool cis, int cis_wind, double zero_ratio_probe, double call, const char* bed,
                const char* covar_bod, const char* covar_efile, bool covar_tefile, bool use_top,
                bool not_use_top, bool trans, int trans_wind, unsigned int permu_times, int seed) {
  if (use_top && not_use_top)
    std::fprintf(stderr, "use_top and not_use_top can not both be true.\nSet use_top_p to true.\n");
  const VQTL::IsoformStatistic form = VQTL::settle_statistic(use_top, not_use_top);
  const VQTL::SqtlMode mode = VQTL::settle_sqtl_mode(cis, trans);
  // With fewer than two permutations the permuted minima have no variance
  // to fit a distribution to.
  if (permu_times < 2)
    fatal("Error: --permu-times should be at least 2 for the sQTL permutation.\n");
  if (!bed) fatal("Error: the sQTL permutation needs a gene annotation file (--bed).\n");
  const std::size_t N = permu_times;
  // The sign is dropped, so 5 and -5 give the same run. Widening before the negation keeps the
  // lowest int from overflowing.
  const uint64_t run_seed = static_cast<uint64_t>(seed < 0 ? -static_cast<int64_t>(seed) : seed);
  logprintf("\nUsing %d thread(s) to conduct analysis ...\n", thread_num);

  const VQTL::SqtlInputs in = VQTL::sqtl_inputs(
      mode, efile, befile, bfile, tefile, data_type, probes, indi, types, filters, detection, geno,
      task, covar, zero_ratio_probe, call, covar_bod, covar_efile, covar_tefile, cis_wind,
      trans_wind);

  // With several tasks each one gets a file name of its own; otherwise `out` is the complete name,
  // with no suffix added.
  const std::string name =
      task.task_num > 1 ? task_file_prefix(out, task) + "permutation.txt" : std::string(out);
  TableWriter table(name, kPermutationHeader,
                    OutputErrors{"Open outFile failed\n", "ERROR: in writing file %s .\n"});
  QPX::eqtlInfo anno;
  read_annofile(&anno, const_cast<char*>(bed));
  VQTL::SqtlData d;
  VQTL::load_sqtl_data(d, in, anno);
  logprintf("The permutations of gene g use stream g of the random seed %llu (give it with "
            "--simu-seed to repeat them).\n",
            static_cast<unsigned long long>(run_seed));

  const std::size_t G = d.genes.probe_keep.size();
  const std::size_t n = d.omics.indi_keep.size();
  const VQTL::IsoformRegressions regressions(d.geno, n);
  VQTL::GeneLoopMessages messages(G);
  // One slot per gene: a worker writes only results[g], so no lock is needed and the table comes
  // out in gene order.
  std::vector<permuRlt> results(G);

  VQTL::parallel_blocks(G, [&](std::size_t g) {
    // Two kinds of index are in use: g is the position among the kept genes and selects SNP sets
    // and isoforms, grow is the row in the gene annotation.
    const int32_t grow = d.genes.probe_keep[g];
    const std::vector<uint32_t> snps = d.sets.snps(g);
    const std::vector<int>& rows = d.isoforms[g];
    messages.start(d.genes.probe_gene[grow], d.genes.probe_id[grow], static_cast<int>(rows.size()),
                   static_cast<int>(snps.size()));
    if (snps.empty()) {
      std::printf("gene %s was passed, because not snp contained.\n",
                  d.genes.probe_gene[grow].c_str());
      return;
    }
    VQTL::GeneIsoforms iso;
    std::pair<int, int> involved;
    const VQTL::GenePreparation ready = VQTL::prepare_gene(d.omics, rows, iso, &involved);
    if (ready != VQTL::GenePreparation::ready) {
      VQTL::note_skipped_gene(d.omics, d.genes.probe_gene[grow], ready, rows, involved);
      return;
    }
    permuRlt& rec = results[g];
    rec.probe = d.genes.probe_id[grow];
    rec.probe_bp = static_cast<uint32_t>(d.genes.probe_bp[grow]);
    rec.gene = d.genes.probe_gene[grow];
    rec.probe_chr = static_cast<int8_t>(d.genes.probe_chr[grow]);
    rec.strand = d.genes.probe_strand[grow];
    rec.snp_contained = static_cast<uint32_t>(snps.size());

    const Index K = static_cast<Index>(iso.rows.size());
    // Five isoforms give 25 copies, or 125 columns, per product. Above 128 isoforms the division
    // gives 0, and without the lower bound of 1 the loop over t0 would not advance.
    const Index per_product = std::max<Index>(1, kColumnsPerProduct / K);
    // The counter moves the cursor back, which would garble the output of several threads.
    const bool counting = thread_num == 1;
    if (counting) std::printf("    Start Permutation...\n    Permutation Count:          ");
    // Slot 0 is for the observed data, slots 1 to N for the permutations. A copy without a valid
    // test keeps the value 1.
    std::vector<double> minima(N + 1, 1.0);
    std::vector<uint32_t> order(n), pi(n), scratch(n);
    // A gene of 1300 SNPs is taken as 512, 512 and 276. The minima carry over from block to block,
    // so only their state after the last block describes the whole gene.
    for (std::size_t first = 0; first < snps.size(); first += VQTL::kGeneSnpBlock) {
      const std::size_t count = std::min(VQTL::kGeneSnpBlock, snps.size() - first);
      VQTL::SnpBlock block;
      regressions.build_block(snps.data() + first, count, block);
      for (std::size_t j = 0; j < count; ++j) {
        // Two lookups are needed: snps holds keep positions, which snp_keep turns into rows of the
        // genotype data. A mean allele count of 0 or 2 means that everyone carries the same
        // genotype.
        const double mu = d.geno.snp_mu[d.geno.snp_keep[snps[first + j]]];
        if (mu == 0.0 || mu == 2.0) messages.monomorphic();
      }
      // Every block of SNPs sees the same permutations: the gene's stream
      // starts again.
      std::mt19937_64 rng(gene_seed(run_seed, g));
      // The order has to restart along with the generator, because next_permutation builds on the
      // current order. Only then does minima[t] combine p-values of the same permutation across
      // blocks.
      std::iota(order.begin(), order.end(), 0u);
      // Runs up to and including N because there are N + 1 copies. For N = 1000 and 25 copies per
      // product, 40 products cover copies 0 to 999 and a last one holds copy 1000 alone.
      for (std::size_t t0 = 0; t0 <= N; t0 += static_cast<std::size_t>(per_product)) {
        const Index copies = static_cast<Index>(std::min<std::size_t>(per_product, N + 1 - t0));
        MatrixXd Y(static_cast<Index>(n), copies * K);
        for (Index c = 0; c < copies; ++c) {
          // Copy 0 is left in the identity order: it is the observed data. Each later copy
          // advances the generator once, so copy t is the same permutation whatever the product
          // size.
          if (t0 + static_cast<std::size_t>(c) > 0) next_permutation(rng, order, pi, scratch);
          for (Index k = 0; k < K; ++k)
            for (std::size_t i = 0; i < n; ++i)
              Y(static_cast<Index>(i), c * K + k) = iso.values(order[i], k);
        }
        const VQTL::EqtlEngine engine = regressions.engine(std::move(Y));
        VQTL::test_block(
            engine, block, K, copies, iso.r, form,
            [&](Index c, Index j, const VQTL::IsoformSlopes&, const VQTL::IsoformTest& test) {
              if (!test.valid()) return;
              const std::size_t t = t0 + static_cast<std::size_t>(c);
              minima[t] = std::min(minima[t], test.p);
              // The strict comparison keeps the first SNP among equal p-values. j counts the
              // columns of this block, so first + j is the SNP's position in the gene's set.
              if (t == 0 && test.p < rec.p_nominal) {
                const int32_t srow = d.geno.snp_keep[snps[first + static_cast<std::size_t>(j)]];
                rec.p_nominal = test.p;
                rec.snp = d.geno.snp_id[srow];
                rec.snp_chr = static_cast<int8_t>(d.geno.snp_chr[srow]);
                rec.snp_bp = static_cast<uint32_t>(d.geno.snp_bp[srow]);
              }
            });
        // Later blocks go through the same permutations, so only the first one moves the counter.
        // The number shown is the last copy finished: 24 after a first product of 25.
        if (counting && first == 0) show_count(static_cast<int>(t0 + copies - 1));
      }
    }
    if (counting) std::printf("\n");
    const PermutationPvalues pv = permutation_pvalues(minima);
    rec.beta_ml1 = pv.shape1;
    rec.beta_ml2 = pv.shape2;
    rec.p_emp = pv.p_emp;
    rec.p_bml = pv.p_bml;
    // Also reached when no test was valid; such a gene is written with p_nominal 1 and no SNP
    // name.
    rec.written = true;
  });

  // A table without a gene line would be an empty result.
  if (std::none_of(results.begin(), results.end(), [](const permuRlt& r) { return r.written; }))
    fatal("Error: the sQTL permutation has no result: no gene has a SNP to test (the notes above "
          "say why genes were skipped).\n");
  logprintf("Writing result file...\n");
  std::string line;
  for (const permuRlt& r : results) {
    if (!r.written) continue;
    line.clear();
    // The chromosome codes are int8_t, which promotes to int here and prints as a number, not as a
    // character.
    VQTL::append_format(line, "%s\t%d\t%u\t%s\t%c\t%u\t%s\t%d\t%u\t%le\t%le\t%le\t%le\t%le\n",
                  r.probe.c_str(), r.probe_chr, r.probe_bp, r.gene.c_str(), r.strand,
                  r.snp_contained, r.snp.c_str(), r.snp_chr, r.snp_bp, r.p_nominal, r.beta_ml1,
                  r.beta_ml2, r.p_emp, r.p_bml);
    table.write_line(line);
  }
  table.commit();
  logprintf("Done, result was saved to %s\n", name.c_str());
}

}  // namespace PERMU
