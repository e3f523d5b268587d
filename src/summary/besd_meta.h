// --meta and --mecs over BESD sets (--besd-flist, one set per cohort): the
// sets are combined probe by probe and SNP by SNP into one BESD set,
// <out>.besd/.esi/.epi, with <out>.failed.snp.list (the SNPs that failed
// the allele check of combined_tables.h).
//
// --meta combines each pair of a probe and a SNP over the sets holding it
// by inverse-variance weighting; --mecs by MeCS (besd_mecs.h), using only
// the SNPs in the cis window of each probe unless --trans-meta is given,
// and lists the probes it could not combine: <out>.nmecs<N>.probe.list
// (too few null SNPs to estimate the cohorts' correlation; written with
// the first set's values), <out>.non-invertible.probe.list and
// <out>.negative.probe.list.
//
// The output is format 5 (dense) when any input is dense and --meta is
// asked for, else format 3 (sparse); its header carries the summed sample
// size of the inputs, -9 when one is unknown. Probes and SNPs are sorted by
// chromosome and position.
//
// Work buffers of one probe: K rows (the sets holding the probe, in list
// order) of S floats for the betas and for the SEs, indexed by combined SNP
// index; an SE of -9 marks an empty slot. Row 0 receives the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QPX {

// The format code (word 0) and sample size (word 1; -9 for the formats
// whose 4-byte header holds none) of each set's .besd file, in list order.
void check_besds_format(const std::vector<std::string>& names, std::vector<int32_t>& formats,
                        std::vector<int32_t>& sampleSizes);

// The inverse-variance combination of the SNPs `snps` of a probe held by
// `cohortCount` sets: each SNP's slots of rows 0 to K-1 are read and
// emptied; row 0 receives B/W and 1/sqrt(W) over the present ones, or stays
// empty when none is present.
void meta_per_prob(float* beta, float* se, uint64_t snpCount, int cohortCount,
                   const std::vector<uint32_t>& snps);
// The same over every SNP.
void meta_per_prob(float* beta, float* se, uint64_t snpCount, int cohortCount);

}  // namespace QPX
