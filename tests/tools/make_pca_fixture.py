#!/usr/bin/env python3
"""Writes the principal-component fixture under tests/data/pca/ and the numpy
references that tests/e2e/pca_test.cpp pins. numpy only; fixed seed.

    /usr/bin/python3 tests/tools/make_pca_fixture.py

Data: n = 40 individuals, m = 150 expression probes driven by three latent
factors of different strength, 2 % of the cells missing.

Files:
  pca.oii/.opi/.bod       the BOD set
  pca.phen                a trait for 37 of the individuals (three "NA")
  ext.orm.bin/.orm.id     an ORM of 30 of the individuals in shuffled order
                          (32-bit floats, as ORM files hold them), made from
                          the first 100 probes
  ext.keep                20 of those 30 individuals
  reference/data.eigenval.txt, data.eigenvec.txt
      numpy.linalg.eigh of the ORM of the BOD set (probes centred on the
      mean of their present values and scaled to unit sample SD, missing 0;
      A = Z Z' / N, N the probes present in both individuals), all
      eigenvalues from the largest, and the eigenvectors of the 5 largest
  reference/pheno.eigenval.txt   the same over the 37 individuals with a trait
  reference/orm.eigenval.txt, orm.eigenvec.txt
      eigh of the stored ORM (its float values), 30 eigenvalues, 5 vectors
  reference/keep.eigenval.txt    eigh of the stored ORM restricted to the
      kept individuals
Eigenvector files hold one line per individual, "FID IID v1 ... v5", in the
order of the matrix.
"""
import os

import numpy as np

from bod_fixture import write_bod_set

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'data', 'pca')
REF = os.path.join(OUT, 'reference')

rng = np.random.default_rng(20260101)
n, m = 40, 150
F = rng.normal(size=(n, 3)) * np.array([3.0, 2.0, 1.2])
L = rng.normal(size=(3, m))
values = F @ L + rng.normal(size=(n, m)) + rng.uniform(2, 6, size=m)
present = rng.random((n, m)) >= 0.02
fids = ['F%02d' % i for i in range(n)]
iids = ['I%02d' % i for i in range(n)]


def orm(rows, cols):
    """ORM of algorithm 1 over individuals `rows` and probes `cols`."""
    X = values[np.ix_(rows, cols)]
    P = present[np.ix_(rows, cols)].astype(float)
    Z = np.zeros_like(X)
    for k in range(X.shape[1]):
        p = P[:, k] > 0
        x = X[p, k] - X[p, k].mean()
        Z[p, k] = x / np.sqrt((x * x).sum() / (p.sum() - 1))
    return (Z @ Z.T) / (P @ P.T)


def eig_desc(A):
    w, v = np.linalg.eigh(A)
    return w[::-1], v[:, ::-1]


def write_eigen(name, A, ids, vectors=5):
    w, v = eig_desc(A)
    with open(os.path.join(REF, name + '.eigenval.txt'), 'w') as f:
        f.writelines('%.17g\n' % x for x in w)
    if vectors:
        with open(os.path.join(REF, name + '.eigenvec.txt'), 'w') as f:
            for i, (fid, iid) in enumerate(ids):
                f.write('%s %s %s\n' % (fid, iid, ' '.join('%.17g' % x for x in v[i, :vectors])))


os.makedirs(REF, exist_ok=True)
write_bod_set(os.path.join(OUT, 'pca'), fids, iids, ['p%03d' % j for j in range(m)], values, present,
              2)   # gene expression, values "other"

everyone = np.arange(n)
write_eigen('data', orm(everyone, np.arange(m)), list(zip(fids, iids)))

no_trait = {5, 17, 33}
with open(os.path.join(OUT, 'pca.phen'), 'w') as f:
    for i in range(n):
        f.write('%s %s %s\n' % (fids[i], iids[i], 'NA' if i in no_trait else '%.6f' % rng.normal()))
with_trait = np.array([i for i in range(n) if i not in no_trait])
write_eigen('pheno', orm(with_trait, np.arange(m)), [], vectors=0)

# The stored ORM: 30 individuals in shuffled order, float32 lower triangle.
stored = rng.permutation(n)[:30]
A = orm(stored, np.arange(100)).astype(np.float32)
with open(os.path.join(OUT, 'ext.orm.bin'), 'wb') as f:
    f.write(A[np.tril_indices(30)].astype('<f4').tobytes())
with open(os.path.join(OUT, 'ext.orm.id'), 'w') as f:
    f.writelines('%s\t%s\n' % (fids[i], iids[i]) for i in stored)
A = A.astype(float)
write_eigen('orm', A, [(fids[i], iids[i]) for i in stored])

kept = sorted(rng.choice(30, size=20, replace=False))
with open(os.path.join(OUT, 'ext.keep'), 'w') as f:
    f.writelines('%s %s\n' % (fids[stored[k]], iids[stored[k]]) for k in kept)
write_eigen('keep', A[np.ix_(kept, kept)], [], vectors=0)
