// The gene annotation of the sQTL analyses and the gene check that groups
// isoform probes into genes.
//
// Annotation file (--bed): text, one gene per line, no header; fields split
// at runs of blanks, tabs and line ends; at least six fields, the rest
// ignored:
//   1 chromosome: X/x 23, Y/y 24, NA/na -9, else the leading decimal digits
//     (chr7 reads as 0), no range check;
//   2 start, 3 end: the leading decimal digits; NA/na ends the run;
//   4 gene identifier: upper-cased, unique in the file;
//   5 strand: its first character, '*' for exactly "NA";
//   6 gene name, as written (NA/na accepted with a warning).
// The rows go to the probe table of a QPX::eqtlInfo: probe_chr, probe_id
// (field 4), probe_gd (the end), probe_bp (the start), probe_gene (field 6),
// probe_strand, probe_keep (every row) and probe_index; _probeNum is the
// line count and _snpNum, _valueNum, _sampleSize are 0.
//
// Gene table: an EFILE::eInfo of which only the probe table is filled, one
// row per retained gene (probe_id, probe_chr, probe_bp = start, probe_end,
// probe_gene, probe_strand from the annotation; probe_keep 0 .. G-1).
// Isoform lists: per retained gene, in gene-table order, the probe rows of
// its isoforms in the data set's probe_keep order; at least two each.
#pragma once

#include <string>
#include <vector>

#include "genotype/binfo.h"
#include "omics/data/einfo.h"
#include "summary/eqtl_info.h"

namespace VQTL {

// Reads the annotation file into the probe table of `anno` (replacing it).
// A file that cannot be opened, a blank line, a line of fewer than six
// fields, a repeated identifier and an NA start or end end the run.
void read_annofile(QPX::eqtlInfo* anno, const char* path);

// Gene check on individual-level data: groups the kept probes of `data` by
// their upper-cased gene name, keeps the genes with at least two isoforms
// whose name is an annotation identifier and, in cis mode, whose annotated
// chromosome carries a kept SNP of `geno` (in trans mode every such gene),
// and fills `genes` (freshly constructed) and appends to `isoforms`.
// Without an annotation path no gene is retained.
void gene_check(EFILE::eInfo* genes, std::vector<std::vector<int>>& isoforms,
                const char* annofile, BFILE::bInfo* geno, EFILE::eInfo* data, bool cis,
                bool trans);
// The same with an annotation read already.
void gene_check(EFILE::eInfo* genes, std::vector<std::vector<int>>& isoforms,
                const QPX::eqtlInfo& anno, BFILE::bInfo* geno, EFILE::eInfo* data, bool cis,
                bool trans);
// Gene check on summary data: the isoforms are the included probes of
// `besd`; a gene is retained when its annotated chromosome is that of an
// included probe.
void gene_check(EFILE::eInfo* genes, std::vector<std::vector<int>>& isoforms,
                const char* annofile, QPX::eqtlInfo* besd);

// The chromosome as the isoform effect table writes it: 1-22, X, Y, Mt
// (25); any other code gives "NA" with a note on standard error. `buf`
// holds at least four characters.
void convert_chrom_num_to_string(int chr, char* buf);

}  // namespace VQTL
