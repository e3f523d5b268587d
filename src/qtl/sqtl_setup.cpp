/*
 * Turns the arguments of an sQTL run into the data a gene scan starts from, and words the messages
 * of that scan. The settled mode and the arguments travel in SqtlInputs; load_sqtl_data uses them
 * to fill SqtlData, in an order where later steps read what earlier ones have filtered or built.
 * The gene loop then reports through GeneLoopMessages, whose counters sit behind a lock, and
 * through note_skipped_gene.
 */
#include "qtl/sqtl_setup.h"

#include <cstdio>

#include "base/log.h"
#include "base/progress.h"
#include "genotype/snp_filters.h"
#include "omics/data/probe_adjustment.h"
#include "qtl/gene_annotation.h"

namespace VQTL {

SqtlMode settle_sqtl_mode(bool cis, bool trans) {
  if (cis && trans) {
    const char* message = "The cis_flag and trans_flag can not be true at same time.";
    logstr(message);
    std::fputs(message, stderr);
    TERMINATE();
  }
  return trans ? SqtlMode::Trans : SqtlMode::Cis;
}

SqtlInputs sqtl_inputs(SqtlMode mode, const char* efile, const char* befile, const char* bfile,
                       bool tefile, int data_type, const ProbeSelection& probes,
                       const IndividualLists& indi, const DataTypeSwitches& types,
                       const ValueFilters& filters, const DetectionFilters& detection,
                       const GenotypeFilters& geno, const TaskSplit& task,
                       const CovariateArgs& covar, double zero_ratio_probe, double call,
                       const char* covar_bod, const char* covar_efile, bool covar_tefile,
                       int cis_wind, int trans_wind) {
  SqtlInputs in;
  in.mode = mode;
  // The null stands where a phenotype file would go: the values of an sQTL run come from omics
  // data alone.
  in.workspace = workspace_inputs(efile, befile, nullptr, bfile, tefile, data_type, probes, indi,
                                  types, filters, detection, geno, task, covar);
  in.maf = geno.maf;
  in.call = call;
  // These are plain pointers, not copies, so the strings behind them must live until
  // load_sqtl_data has run.
  in.covar_bod = covar_bod;
  in.covar_efile = covar_efile;
  in.covar_tefile = covar_tefile;
  in.zero_ratio_probe = zero_ratio_probe;
  in.cis_wind = cis_wind;
  in.trans_wind = trans_wind;
  return in;
}

void load_sqtl_data(SqtlData& d, const SqtlInputs& in, const QPX::eqtlInfo& anno) {
  EFILE::init_einfo(&d.omics);
  EFILE::init_einfo(&d.second);
  // The caller's inputs are const, so the settings special to this analysis go into a copy.
  WorkspaceInputs w = in.workspace;
  w.analysis_kind = kSqtlAnalysis;
  w.zero_ratio_probe = in.zero_ratio_probe;
  if (in.covar_bod || in.covar_efile) {
    w.second = &d.second;
    w.second_befile = in.covar_bod;
    w.second_efile = in.covar_efile;
    w.second_tefile = in.covar_tefile;
  }
  load_vqtl_workspace(&d.omics, &d.geno, w);
  // The SNP filters come before the gene check and the SNP sets, since both take the genotypes as
  // they stand at that moment.
  if (in.maf > 0) BFILE::filter_snp_maf(&d.geno, in.maf);
  if (in.call > 0) BFILE::filter_snp_call(&d.geno, in.call);

  const bool trans = in.mode == SqtlMode::Trans;
  gene_check(&d.genes, d.isoforms, anno, &d.geno, &d.omics, !trans, trans);
  // An analysis without a gene would write an empty result.
  if (d.isoforms.empty())
    fatal("Error: no gene is left for the sQTL analysis: no gene of the annotation file has two "
          "or more isoforms in the data%s.\n",
          trans ? "" : " on a chromosome with SNPs");
  if (w.covar.covar || w.covar.qcovar) EFILE::adjprobe(&d.omics);
  if (trans)
    trans_eQTL_num(&d.genes, &d.geno, in.trans_wind, d.sets);
  else
    cis_eQTL_num_2(&d.genes, &d.geno, in.cis_wind, d.sets);
}

void GeneLoopMessages::start(const std::string& name, const std::string& id, int isoforms,
                             int snps) {
  // One lock covers the count, the log line and the progress call, so threads that start genes
  // together can't mix up their numbers.
  std::lock_guard<std::mutex> guard(lock_);
  ++done_;
  logprintf("\n\33[0;32m>\33[0mProcessing gene:%s, probe_id:%s (%d/%d).\n    This gene "
            "contains %d isoforms and %d SNPs.\n",
            name.c_str(), id.c_str(), done_, genes_, isoforms, snps);
  // The log counts from 1 and progress from 0: the first of 200 genes is logged as (1/200) and
  // passed on as 0.
  int i = done_ - 1;
  progress(i, next_, genes_);
}

void GeneLoopMessages::monomorphic() {
  // exchange returns the old value, so a single thread sees false and writes the warning.
  if (!monomorphic_.exchange(true)) logprintf("WARNING: MAF found 0 or 1 with SNP(s).\n");
}

void note_skipped_gene(const EFILE::eInfo& data, const std::string& gene, GenePreparation why,
                       const std::vector<int>& rows, std::pair<int, int> involved) {
  // The numbers in `involved` are positions within `rows`, which in turn gives the probe row: with
  // rows {12, 15, 19}, the pair (0, 2) names probes 12 and 19.
  if (why == GenePreparation::no_shared_individual)
    logprintf("Note: gene %s is skipped: its isoforms %s and %s have no individual with both "
              "values.\n",
              gene.c_str(), data.probe_id[rows[involved.first]].c_str(),
              data.probe_id[rows[involved.second]].c_str());
  else if (why == GenePreparation::constant_isoform)
    logprintf("Note: gene %s is skipped: the values of its isoform %s do not vary.\n",
              gene.c_str(), data.probe_id[rows[involved.first]].c_str());
  else
    logprintf("Note: gene %s is skipped: one isoform is left after removing the isoforms "
              "perfectly correlated with another.\n",
              gene.c_str());
}

}  // namespace VQTL
