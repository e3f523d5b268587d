// The .esi (SNP) and .epi (probe) tables of a BESD set: their readers into
// an eqtlInfo and their writers from a BESD, an omics or a genotype set.
//
// .epi line: chromosome, probe ID, genetic distance, position, gene(s),
// orientation. .esi line: chromosome, SNP ID, genetic distance, position,
// allele 1, allele 2, frequency of allele 1 (a six-column line is an older
// table without frequencies). Columns are separated by runs of blanks or
// tabs; no header line. Chromosome X/x is 23, Y/y 24, NA/na -9; a position
// or frequency of NA/na is -9; an orientation of "NA" is '*'.
//
// Numeric columns are checked: a genetic distance, position or frequency
// that is not a number ends the run with a message naming the file, the
// line (counted from 0) and the token. A chromosome that is not a number
// (chr1, say) is set to 0 with a warning, as any chromosome 0 is.
//
// Written lines have one tab between columns and end with a line feed; the
// genetic distance is written as 0, -9 as "NA" (chromosome, position,
// frequency) and '*' as "NA"; chromosomes 23 and 24 as X and Y; a
// frequency with 6 significant digits (%g).
#pragma once

#include "genotype/binfo.h"
#include "omics/data/einfo.h"
#include "summary/besd_output.h"
#include "summary/eqtl_info.h"

namespace QPX {

// Replace the probe (SNP) table of `info` by the file's rows, every row
// included, and set _probeNum (_snpNum). A duplicate or NA identifier, a
// line of fewer than six columns and a bad number end the run.
void read_qpx_epifile(eqtlInfo* info, const char* path);
void read_qpx_esifile(eqtlInfo* info, const char* path);

// Write <prefix>.epi of `out` from the included probes, in keep order. The
// omics overload with `midpoint` writes start + (end - start) / 2 (from
// probe_end) as the position. Each writer logs "Saving ... information ..."
// first unless `log_saving` is false (the meta-analysis has its own
// heading).
void write_qpx_epi(BesdSetWriter& out, const eqtlInfo* info, bool log_saving = true);
void write_qpx_epi(BesdSetWriter& out, const EFILE::eInfo* data, bool midpoint);
// Write <prefix>.esi of `out` from the included SNPs, in keep order. The
// genotype overload writes half of snp_mu as the frequency, or NA for every
// SNP when snp_mu is empty.
void write_qpx_esi(BesdSetWriter& out, const eqtlInfo* info, bool log_saving = true);
void write_qpx_esi(BesdSetWriter& out, const BFILE::bInfo* data);

}  // namespace QPX
