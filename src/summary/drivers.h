// Drivers of the summary-data operations: query, rewrite and meta-analysis
// of BESD sets, meta-analysis of GWAS/EWAS summaries, genomic control.
#pragma once

#include "base/analysis_args.h"

namespace QPX {

// Writes the selected SNP-probe pairs with p at or below the threshold as a
// text table to the output path itself.
void query_besd(SummaryQuery query);

// Rewrites the selected part of a BESD set as <out>.besd/.esi/.epi. The query
// threshold and make_besd_dense are received and not read.
void make_besd(SummaryQuery query, bool make_besd_dense, bool to_qpx, bool besd_shrink,
               bool std_probe, const char* freq_file, const char* var_file);

// Meta-analysis (mecs_method 0) or MeCS (1) of the BESD sets listed in
// `besd_flist`, over the probes and SNPs `query` selects in each (its
// BESD prefix and query threshold are not read): <out>.besd/.esi/.epi.
void meta(const char* besd_flist, const SummaryQuery& query, int mecs_method, double pmecs,
          int nmecs, bool trans_meta);

// Meta-analysis of GWAS or EWAS summary files; the table goes to `out` itself.
void meta_gwas(const char* gwas_flist, const char* ewas_flist, const char* out, int mecs_method,
               double pmecs, int mecs_mth, const char* cor_mat, const char* extract_snp,
               const char* extract_probe, bool pcc_z, bool pairwise_common, bool all_common);

// Genomic control of an EWAS summary; the table goes to `out` itself.
void gc_ewas(const char* out, const char* ewas_summary);

}  // namespace QPX
