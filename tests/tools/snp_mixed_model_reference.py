#!/usr/bin/python3
"""numpy GLS references of the SNP mixed-model statistics.

The test (tests/reml/snp_mixed_model_stats_test.cpp) builds the same data
from the same formulas, so no fixture file is needed:

  * n = 24 individuals, m = 10001 SNPs (two blocks of the SNP walk: 10000
    and 1); genotype of individual i at SNP j from a 32-bit hash h(i, j):
    missing when h % 23 == 0, else (h >> 8) % 3 copies of allele 1; SNP 5 is
    heterozygous in everyone but individual 0, who is missing (monomorphic);
  * V = 0.6 K + 0.4 I, K = Z Z' / 5 with Z[i, l] = ((3i + 5l + il) % 7 - 3) / 3;
  * y[i] = sin(i + 1) + 0.05 i; C = [1, cos(2i)].

x is the dosage minus its mean over the genotyped individuals, 0 where the
genotype is missing. Plain form: beta = x'Vi y / x'Vi x, se^2 = 1 / x'Vi x;
covariate form: the last coefficient of the GLS fit of y on [C, x] and the
last diagonal entry of (X'Vi X)^-1; p = chi2.sf((beta/se)^2, 1).

    /usr/bin/python3 tests/tools/snp_mixed_model_reference.py
"""
import numpy as np
from scipy.stats import chi2

N, M = 24, 10001
PINNED = [0, 1, 9998, 9999, 10000]
MASK = 0xFFFFFFFF


def snp_hash(i, j):
    h = (((i + 1) * 2654435761) & MASK) ^ (((j + 1) * 2246822519) & MASK)
    h ^= h >> 15
    h = (h * 2654435761) & MASK
    h ^= h >> 13
    return h


def genotype(i, j):
    if j == 5:
        return -1 if i == 0 else 1
    h = snp_hash(i, j)
    return -1 if h % 23 == 0 else (h >> 8) % 3


def main():
    Z = np.array([[((3 * i + 5 * l + i * l) % 7 - 3) / 3.0 for l in range(5)] for i in range(N)])
    V = 0.6 * Z @ Z.T / 5 + 0.4 * np.eye(N)
    Vi = np.linalg.inv(V)
    y = np.array([np.sin(i + 1) + 0.05 * i for i in range(N)])
    C = np.column_stack([np.ones(N), np.cos(2.0 * np.arange(N))])
    print('// numpy GLS (tests/tools/snp_mixed_model_reference.py): SNP, then beta, se, p of')
    print('// the plain form and of the covariate form.')
    for j in PINNED:
        g = np.array([genotype(i, j) for i in range(N)], dtype=float)
        used = g >= 0
        x = np.where(used, g - g[used].mean(), 0.0)
        q = x @ Vi @ x
        b = (x @ Vi @ y) / q
        se = np.sqrt(1 / q)
        X = np.column_stack([C, x])
        Ainv = np.linalg.inv(X.T @ Vi @ X)
        bc = (Ainv @ X.T @ Vi @ y)[-1]
        sec = np.sqrt(Ainv[-1, -1])
        print('    {%d, %.17g, %.17g, %.17g, %.17g, %.17g, %.17g},' % (
            j, b, se, chi2.sf((b / se) ** 2, 1), bc, sec, chi2.sf((bc / sec) ** 2, 1)))


if __name__ == '__main__':
    main()
