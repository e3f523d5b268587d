#!/usr/bin/python3
"""Reference values of the probe transforms' unit tests
(tests/omics/analyses/probe_transforms_test.cpp).

    /usr/bin/python3 tests/tools/probe_transforms_reference.py

- The rank-based inverse-normal transform: scipy's normal quantiles of
  (average rank - 0.5) / n for the test's two probes.
- The noise of --add-eff: a transcription of the generator in plain Python
  (minimal standard generator with multiplier 16807 and modulus 2^31 - 1,
  state -seed as an unsigned 64-bit value modulo the modulus, 0 taken as 1;
  each uniform from two outputs; the polar method, b*m returned first and
  a*m kept for the next call).
"""
import math

import numpy as np
import scipy.stats


def rint(values):
    values = np.array([v for v in values if v is not None], dtype=float)
    ranks = scipy.stats.rankdata(values, method='average')
    return scipy.stats.norm.ppf((ranks - 0.5) / len(values))


print('rint probe 0:', [repr(float(v)) for v in rint([50, 10, 30, None, 20, 40])])
print('rint probe 1:', [repr(float(v)) for v in rint([3, 1, None, 3, 2, None])])

MODULUS = 2147483647
MULTIPLIER = 16807
SPAN = 2147483646.0


class Noise:
    def __init__(self, seed):
        self.state = ((-seed) % (1 << 64)) % MODULUS
        if self.state == 0:
            self.state = 1
        self.spare = None

    def step(self):
        self.state = self.state * MULTIPLIER % MODULUS
        return self.state

    def uniform(self):
        x1 = float(self.step())
        x2 = float(self.step())
        u = ((x1 - 1) + (x2 - 1) * SPAN) / (SPAN * SPAN)
        return math.nextafter(1.0, 0.0) if u >= 1 else u

    def next(self):
        if self.spare is not None:
            value, self.spare = self.spare, None
            return value
        while True:
            a = 2 * self.uniform() - 1
            b = 2 * self.uniform() - 1
            r = a * a + b * b
            if not (r > 1 or r == 0):
                break
        m = math.sqrt(-2 * math.log(r) / r)
        self.spare = a * m
        return b * m


for seed, count in ((12345, 5), (1, 3)):
    g = Noise(seed)
    print('deviates from seed', seed, [repr(g.next()) for _ in range(count)])
