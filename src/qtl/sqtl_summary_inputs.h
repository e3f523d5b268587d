// What the sQTL test on summary data takes from an isoform-level BESD set
// (sparse storage, tables compacted by the reader): the SNP sets of the
// genes, the effect and standard-error matrices of one gene, and the
// correlation of its isoforms' effect estimates from SNPs without a clear
// effect.
//
// The candidate SNPs of a gene are those its isoforms carry in the sparse
// storage. With the gene window of gene_snp_sets.h, an isoform's cis SNPs
// are its stored SNPs of chromosome c with lo <= position <= hi, its trans
// SNPs the others but those of chromosome c with lo < position < hi; the
// gene's cis set is the SNPs in the cis SNPs of every isoform, its trans set
// those in the trans SNPs of at least one. Entries are SNP rows of the set.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"
#include "qtl/gene_snp_sets.h"
#include "summary/eqtl_info.h"

namespace VQTL {

// The cis and trans sets of the genes of `genes` (isoform lists of the
// summary gene check: probe rows of `besd`); `besd` and `isoforms` must
// outlive `sets`. Return the largest count.
int cis_eQTL_num_2(EFILE::eInfo* genes, QPX::eqtlInfo* besd, int window_kb,
                   const std::vector<std::vector<int>>& isoforms, GeneSnpSets& sets);
int trans_eQTL_num(EFILE::eInfo* genes, QPX::eqtlInfo* besd, int window_kb,
                   const std::vector<std::vector<int>>& isoforms, GeneSnpSets& sets);

// Fills beta and se (rows: the SNPs of `snp_list`, columns: the isoforms,
// sized and set to -9 by the caller) with the stored values of each
// isoform. A SNP of the list whose frequency is missing (-9) ends the run;
// a missing frequency of a SNP outside the list does not matter. With
// `dump`, appends a line per value filled: isoform, SNP, frequency, beta,
// se (tab-separated, six significant digits).
void make_bs(const QPX::eqtlInfo* besd, const std::vector<int>& isoforms,
             const std::vector<uint32_t>& snp_list, Eigen::MatrixXd& beta, Eigen::MatrixXd& se,
             std::string* dump = nullptr);

// The k x k correlation (r sized by the caller) of the isoforms' effects
// over the null SNPs of each pair: the rows where both are present and both
// squared z-values lie below qchisq(p_threshold, 1). A pair with fewer than
// `min_null` null SNPs (or fewer than two: no correlation) takes the mean
// of the estimated pairs. False when no pair could be estimated (r then
// holds 0 off the diagonal).
bool pcc(Eigen::MatrixXd& r, const Eigen::MatrixXd& beta, const Eigen::MatrixXd& se,
         double p_threshold, int min_null);

}  // namespace VQTL
