#!/usr/bin/env python3
"""Writes the simulation fixture under tests/data/simu/ and the numpy
references that tests/e2e/simulation_test.cpp compares with. numpy only;
fixed seed, so running it again reproduces the committed files byte for byte.

    /usr/bin/python3 tests/tools/make_simu_fixture.py

Data: 40 individuals (F01/I01 .. F40/I40), 10 probes cg01 .. cg10 of normal
values with their own means and SDs, except
  cg03  missing for individuals 5 and 18,
  cg07  the same value (0.5) for everyone,
  cg08  0.9 cg01 plus a little noise (r2 with cg01 about 0.97).
simu.phen: a trait for every individual but I10 ("NA").
causal.txt / causal2.txt: causal-probe files (an ID absent from the data,
an ID without an effect), for the README examples.

References (reference/):
  g.txt         per individual: the genetic value of the effects
                cg02 1.5, cg03 -0.5, cg05 0.8 on the standardised probes
                (centred on the mean of the present values, divided by their
                SD with divisor count - 1, missing 0) and on the raw probes
                (missing values replaced by the probe mean); then the
                two-set trait g1 + c g2 of set 1 (those effects, R2 0.6) and
                set 2 (cg09 0.3, cg10 -1.2 on standardised probes, R2 0.4),
                c = sqrt(var(g1) 0.4 / (var(g2) 0.6)).
  noise.txt     the first 40 standard normal deviates of the polar method
                over the minimal standard generator with a 32-entry shuffle
                table started from -12345 (an independent transcription).
  reverse_m0.txt, reverse_m1.txt
                --simu-reverse with R2 0.3 on cg03, cg05, cg07 over the 39
                individuals with a trait: per probe "ID c v_1 .. v_39", the
                probe prepared (mode 0: centred on the present mean, missing
                0, divided by the SD over all 39 entries; mode 1: missing
                values replaced by the mean) plus c y, with
                c = sqrt(var(x) 0.3 / (0.7 var(y))).
"""
import os
import struct

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'data', 'simu')
MISSING = 1e10
N, M = 40, 10


def write(path, data):
    with open(path, 'wb' if isinstance(data, bytes) else 'w') as f:
        f.write(data)


def make_data():
    rng = np.random.default_rng(30)
    means = rng.uniform(-1, 3, M)
    sds = rng.uniform(0.3, 2.0, M)
    X = rng.standard_normal((N, M)) * sds + means
    X[:, 6] = 0.5
    X[:, 7] = 0.9 * X[:, 0] + 0.1 * rng.standard_normal(N)
    X[[4, 17], 2] = np.nan
    y = rng.normal(1.0, 2.0, N)
    y[9] = np.nan
    return X, y


def std_present(x):
    p = ~np.isnan(x)
    z = np.where(p, x - x[p].mean(), 0.0)
    sd = np.sqrt((z[p] ** 2).sum() / (p.sum() - 1))
    return z / sd


def impute(x):
    p = ~np.isnan(x)
    return np.where(p, x, x[p].mean())


class Generator:
    """Minimal standard generator with a 32-entry shuffle and polar normals."""
    M, A = 2147483647, 16807

    def __init__(self, start):
        # gasdev(-start): the table is filled from start.
        s = start
        self.table = [0] * 32
        for j in range(39, -1, -1):
            s = self.A * s % self.M
            if j < 32:
                self.table[j] = s
        self.last = self.table[0]
        self.seed = s
        self.spare = None

    def uniform(self):
        self.seed = self.A * self.seed % self.M
        j = self.last // 67108864
        self.last = self.table[j]
        self.table[j] = self.seed
        return min(self.last / self.M, 1 - 3.0e-16)

    def normal(self):
        if self.spare is not None:
            v, self.spare = self.spare, None
            return v
        while True:
            u = 2 * self.uniform() - 1
            v = 2 * self.uniform() - 1
            r = u * u + v * v
            if 0 < r < 1:
                break
        f = np.sqrt(-2 * np.log(r) / r)
        self.spare = u * f
        return v * f


def r(v):
    return repr(float(v))


def main():
    os.makedirs(os.path.join(OUT, 'reference'), exist_ok=True)
    X, y = make_data()
    ids = ['cg%02d' % (k + 1) for k in range(M)]
    write(os.path.join(OUT, 'simu.oii'),
          ''.join('F%02d\tI%02d\t0\t0\t%d\n' % (i + 1, i + 1, 1 + i % 2) for i in range(N)))
    write(os.path.join(OUT, 'simu.opi'),
          ''.join('%d\t%s\t%d\tGENE%d\t%s\n' % (1 + k % 3, ids[k], 10000 * (k + 1), k + 1, '+-'[k % 2])
                  for k in range(M)))
    cells = np.where(np.isnan(X), MISSING, X).T.ravel()
    write(os.path.join(OUT, 'simu.bod'),
          struct.pack('<III', 1 << 8 | 0, N, M) + struct.pack('<%dd' % cells.size, *cells))
    write(os.path.join(OUT, 'simu.phen'),
          ''.join('F%02d I%02d %s\n' % (i + 1, i + 1, 'NA' if np.isnan(y[i]) else r(y[i]))
                  for i in range(N)))
    write(os.path.join(OUT, 'causal.txt'), 'cg05 0.8\ncg02\ncg99 1.0\ncg03 -0.5\n')
    write(os.path.join(OUT, 'causal2.txt'), 'cg09 0.3\ncg10\n')

    col = {k: X[:, ids.index(k)] for k in ids}
    effects = {'cg02': 1.5, 'cg03': -0.5, 'cg05': 0.8}
    g_std = sum(b * std_present(col[k]) for k, b in effects.items())
    g_raw = sum(b * impute(col[k]) for k, b in effects.items())
    g2 = 0.3 * std_present(col['cg09']) - 1.2 * std_present(col['cg10'])
    c = np.sqrt(np.var(g_std, ddof=1) * 0.4 / (np.var(g2, ddof=1) * 0.6))
    two = g_std + c * g2
    write(os.path.join(OUT, 'reference', 'g.txt'),
          '# IID g_standardised g_raw two_set\n' +
          ''.join('I%02d %s %s %s\n' % (i + 1, r(g_std[i]), r(g_raw[i]), r(two[i])) for i in range(N)))

    gen = Generator(12345)
    write(os.path.join(OUT, 'reference', 'noise.txt'),
          ''.join(r(gen.normal()) + '\n' for _ in range(N)))

    keep = ~np.isnan(y)
    yk = y[keep]
    for mode in (0, 1):
        lines = []
        for k in ('cg03', 'cg05', 'cg07'):
            x = col[k][keep]
            p = ~np.isnan(x)
            if mode == 0:
                z = np.where(p, x - x[p].mean(), 0.0)
                sd = np.sqrt((z ** 2).sum() / (z.size - 1))
                x = z / sd if sd > 1e-30 else np.zeros_like(z)
            else:
                x = np.where(p, x, x[p].mean())
            factor = np.sqrt(np.var(x, ddof=1) * 0.3 / (0.7 * np.var(yk, ddof=1)))
            lines.append(' '.join([k, r(factor)] + [r(v) for v in x + factor * yk]))
        write(os.path.join(OUT, 'reference', 'reverse_m%d.txt' % mode), '\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
