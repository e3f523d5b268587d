"""The PLINK sets (.bed, .bim, .fam) that the benchmark scripts generate.

A script's Python finds it with PYTHONPATH=<bench dir>; the model of the
genotypes stays in the script:

    from plink_set import write_bed, write_bim, write_fam
    write_bed(prefix, [G.T], n)        # SNP-major blocks of allele-1 counts
"""
import numpy as np

# .bed codes of 2, 1 and 0 copies of allele 1 (01, missing, is not written).
CODES = np.array([0b11, 0b10, 0b00], dtype=np.uint8)


def write_bed(prefix, blocks, n):
    """Writes <prefix>.bed in SNP-major order from `blocks`, an iterable of
    SNPs x n arrays of allele-1 counts (0, 1 or 2), consecutive SNPs."""
    nb = (n + 3) // 4
    with open(prefix + ".bed", "wb") as f:
        f.write(b"\x6c\x1b\x01")
        for G in blocks:
            c = np.zeros((G.shape[0], 4 * nb), dtype=np.uint8)
            c[:, :n] = CODES[G]
            c = c.reshape(G.shape[0], nb, 4)
            f.write((c[:, :, 0] | c[:, :, 1] << 2 | c[:, :, 2] << 4 | c[:, :, 3] << 6).tobytes())


def write_bim(prefix, chrom, bp, allele1, allele2):
    """<prefix>.bim of SNPs snp<j> at chromosome chrom[j], position bp[j]."""
    with open(prefix + ".bim", "w") as f:
        f.writelines("%d\tsnp%d\t0\t%d\t%s\t%s\n" % (chrom[j], j, bp[j], allele1[j], allele2[j])
                     for j in range(len(chrom)))


def write_fam(prefix, ids):
    """<prefix>.fam with FID = IID = ids[i], no parents, male, no trait."""
    with open(prefix + ".fam", "w") as f:
        f.writelines("%s %s 0 0 1 -9\n" % (i, i) for i in ids)


# Two chromosomes of this many bases.
CHROMOSOME_LENGTH = 100_000_000


def two_chromosome_snps(rng, S):
    """Chromosomes (1 for the first half, 2 for the rest) and distinct sorted
    positions of S SNPs on two chromosomes of CHROMOSOME_LENGTH bases."""
    chrom = np.repeat([1, 2], [S // 2, S - S // 2])
    bp = np.concatenate([np.sort(rng.choice(CHROMOSOME_LENGTH, S // 2, replace=False)) + 1,
                         np.sort(rng.choice(CHROMOSOME_LENGTH, S - S // 2, replace=False)) + 1])
    return chrom, bp


def two_chromosome_probes(rng, P):
    """Chromosomes and sorted positions of P probes on the same chromosomes,
    at least 1 Mb from either end."""
    chrom = np.repeat([1, 2], [P // 2, P - P // 2])
    ends = (1_000_000, CHROMOSOME_LENGTH - 1_000_000)
    bp = np.concatenate([np.sort(rng.integers(*ends, P // 2)), np.sort(rng.integers(*ends, P - P // 2))])
    return chrom, bp


def random_alleles(rng, S):
    """Two different alleles of ACGT for each of S SNPs."""
    alleles = np.array(list("ACGT"))
    a = rng.integers(0, 4, S)
    b = (a + rng.integers(1, 4, S)) % 4
    return alleles[a], alleles[b]
