#!/usr/bin/python3
"""Writes the genotype fixtures of tests/data/genotype and PLINK's results on them.

Genotypes come from numpy (fixed seed): 45 individuals (not a multiple of
four, so the last byte of every .bed block is partly used), 240 SNPs on
chromosomes 1 to 3, allele frequencies drawn from U(0.02, 0.98), one
monomorphic SNP, and about 5 % of the calls set missing. They are written as
a VCF and converted by plink2; PLINK 1.9 then computes the reference results
that the tests pin:

    plink2   --vcf geno.vcf --id-delim _ --make-bed --out geno
    plink1.9 --bfile geno --freq --keep-allele-order --out geno          -> geno.frq
    plink1.9 --bfile geno --freq counts --keep-allele-order --out geno   -> geno.frq.counts
    plink1.9 --bfile geno --missing --out geno                           -> geno.lmiss
    plink1.9 --bfile geno --maf 0.1 --write-snplist --out geno.maf0.1    -> geno.maf0.1.snplist
    plink1.9 --bfile geno --make-grm-bin --out geno                      -> geno.grm.{bin,N.bin,id}
    plink1.9 --bfile geno --make-grm-gz --out geno                       -> geno.grm.gz

plink2 writes the VCF's ALT allele as allele 1 (fifth .bim column). Run
with Debian's Python (numpy) and both PLINK versions on PATH:

    /usr/bin/python3 tests/tools/make_genotype_fixtures.py [output-dir]
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

N_INDI = 45
N_SNP = 240
MISSING_RATE = 0.05
MAF_THRESHOLD = 0.1
# No SNP's minor allele frequency may lie this close to the MAF threshold, so
# that rounding cannot decide which side of it a SNP falls.
MAF_MARGIN = 0.002


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def write_vcf(path, genotypes, alleles, chroms, positions):
    gt = {0: '0/0', 1: '0/1', 2: '1/1'}
    with open(path, 'w') as f:
        f.write('##fileformat=VCFv4.2\n')
        for c in sorted(set(chroms)):
            f.write('##contig=<ID=%d>\n' % c)
        f.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
        f.write('#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t')
        f.write('\t'.join('fam%d_ind%d' % (i // 3, i) for i in range(N_INDI)) + '\n')
        for j in range(N_SNP):
            calls = ['./.' if g < 0 else gt[g] for g in genotypes[:, j]]
            f.write('%d\t%d\tsnp%d\t%s\t%s\t.\t.\t.\tGT\t%s\n' %
                    (chroms[j], positions[j], j, alleles[j][0], alleles[j][1], '\t'.join(calls)))


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'genotype')
    rng = np.random.default_rng(20240515)
    freq = rng.uniform(0.02, 0.98, N_SNP)
    genotypes = rng.binomial(2, freq, size=(N_INDI, N_SNP))
    genotypes[:, 17] = 0  # monomorphic
    missing = rng.random((N_INDI, N_SNP)) < MISSING_RATE
    genotypes[missing] = -1
    bases = np.array(list('ACGT'))
    alleles = [tuple(rng.choice(bases, 2, replace=False)) for _ in range(N_SNP)]
    chroms = [1 + (3 * j) // N_SNP for j in range(N_SNP)]
    positions = [1000 + 37 * j for j in range(N_SNP)]

    called = np.where(genotypes >= 0, genotypes, 0)
    n_called = (genotypes >= 0).sum(0)
    alt_freq = called.sum(0) / (2.0 * n_called)
    maf = np.minimum(alt_freq, 1 - alt_freq)
    close = np.abs(maf - MAF_THRESHOLD) < MAF_MARGIN
    if close.any():
        sys.exit('SNPs too close to the MAF threshold: %s' % np.flatnonzero(close))

    work = tempfile.mkdtemp()
    try:
        write_vcf(os.path.join(work, 'geno.vcf'), genotypes, alleles, chroms, positions)
        run(['plink2', '--vcf', 'geno.vcf', '--id-delim', '_', '--make-bed', '--out', 'geno'], work)
        run(['plink1.9', '--bfile', 'geno', '--freq', '--keep-allele-order', '--out', 'geno'], work)
        run(['plink1.9', '--bfile', 'geno', '--freq', 'counts', '--keep-allele-order', '--out',
             'geno'], work)
        run(['plink1.9', '--bfile', 'geno', '--missing', '--out', 'geno'], work)
        run(['plink1.9', '--bfile', 'geno', '--maf', str(MAF_THRESHOLD), '--write-snplist',
             '--out', 'geno.maf0.1'], work)
        run(['plink1.9', '--bfile', 'geno', '--make-grm-bin', '--out', 'geno'], work)
        run(['plink1.9', '--bfile', 'geno', '--make-grm-gz', '--out', 'geno'], work)
        os.makedirs(out_dir, exist_ok=True)
        for name in ['geno.bed', 'geno.bim', 'geno.fam', 'geno.frq', 'geno.frq.counts',
                     'geno.lmiss', 'geno.maf0.1.snplist', 'geno.grm.bin', 'geno.grm.N.bin',
                     'geno.grm.id', 'geno.grm.gz']:
            shutil.copy(os.path.join(work, name), os.path.join(out_dir, name))
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
