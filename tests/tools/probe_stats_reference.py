#!/usr/bin/env python3
"""Reference numbers of the probe mixed-model statistics and of the probe BLUP
effects pinned in tests/reml/probe_mixed_model_stats_test.cpp and
tests/reml/blup_files_test.cpp. numpy and scipy only.

    /usr/bin/python3 tests/tools/probe_stats_reference.py
"""
import numpy as np
from scipy.stats import chi2

MISSING = 1e10

# ---- the small mixed-model case: n = 8 individuals ----
n = 8
A = np.array([[0.5 ** abs(i - j) for j in range(n)] for i in range(n)])
V = 0.6 * A + 0.4 * np.eye(n)
Vi = np.linalg.inv(V)
y = np.array([0.3, -1.2, 0.8, 2.1, -0.4, 0.0, 1.5, -0.9])
c1 = np.array([1.0, 0.5, -0.3, 2.0, 1.1, -1.4, 0.2, 0.7])
probes = [
    [1.0, 2.0, 0.5, 3.2, -0.7, 1.1, 0.0, 2.4],
    [0.4, MISSING, 1.9, -0.2, 1e9, 0.8, 1.3, -1.1],   # two missing (1e10 and 1e9)
    [2.5] * n,                                         # constant
    [MISSING] * n,                                     # no present value
    [-3.0, 1.0, 0.2, 0.9, 4.4, -2.1, 0.6, 1.7],
]


def centred(v):
    v = np.array(v)
    ok = v < 1e9
    x = np.zeros(n)
    if ok.any():
        x[ok] = v[ok] - v[ok].mean()
    return x


print("plain statistics, y as given (b, se, p):")
for j, v in enumerate(probes[:2] + probes[4:]):
    x = centred(v)
    q = x @ Vi @ x
    b = (x @ Vi @ y) / q
    se = np.sqrt(1 / q)
    print("  %.12g, %.12g, %.12g" % (b, se, chi2.sf((b / se) ** 2, 1)))

C = np.column_stack([np.ones(n), c1])
P = Vi - Vi @ C @ np.linalg.inv(C.T @ Vi @ C) @ C.T @ Vi
print("covariates kept, C = [1, c1] (b, se, p):")
for v in probes[:2] + probes[4:]:
    x = centred(v)
    q = x @ P @ x
    b = (x @ P @ y) / q
    se = np.sqrt(1 / q)
    print("  %.12g, %.12g, %.12g" % (b, se, chi2.sf((b / se) ** 2, 1)))

# ---- probe BLUP effects ----
# 5 individuals F0:I0 .. F4:I4 in the data set; the BLUP file lists I4, I0,
# I2, I1 (I3 absent), I1 twice (the second line wins), plus I9 (unknown).
# Probes over the 5 individuals (1e10 missing).
vals = np.array([
    [1.0, 2.0, 3.0, 4.0, 5.0],
    [0.5, MISSING, -1.0, 9.0, 2.0],
    [MISSING, MISSING, MISSING, 1.0, MISSING],   # only I3 present (I3 dropped)
    [7.0, 7.0, 7.0, 7.0, 7.0],                   # variance 0
])
blup = {0: 0.25, 1: -0.75, 2: 1.5, 4: -0.1}      # first number of each pair
kept = [0, 1, 2, 4]
m = vals.shape[0]
print("probe BLUP effects:")
for p in range(m):
    xs = [(vals[p, i], blup[i]) for i in kept if vals[p, i] < 1e9]
    if not xs:
        print("  0")
        continue
    present = np.array([x for x, _ in xs])
    mean = present.mean()
    var = present.var(ddof=1) if len(present) > 1 else MISSING
    inv = 0.0 if abs(var) < 1e-50 else 1.0 / var
    s = sum((x - mean) * g for x, g in xs)
    print("  %.6g" % (len(kept) / m * inv * s / len(xs)))
