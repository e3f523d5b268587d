#!/usr/bin/python3
"""Reference correlations for the LD kernel test.

    /usr/bin/python3 tests/tools/ld_reference.py

The fixture (6 variables of 40 values, float32) is rebuilt by the test
with the same integer formulas; numpy.corrcoef gives the correlations, printed
in the packed order (row i, then j < i).
"""
import numpy as np

M, N = 6, 40


def fixture():
    x = np.zeros((M, N), dtype=np.float32)
    for i in range(M):
        for k in range(N):
            if i == 4:
                x[i, k] = x[1, k]  # a copy of variable 1
            elif i == 5:
                x[i, k] = -x[2, k]  # variable 2 negated
            else:
                x[i, k] = np.float32(((i * 7 + k * k + k * (i + 1)) % 3) + 0.25 * ((k * (i + 2)) % 5))
    return x


if __name__ == "__main__":
    r = np.corrcoef(fixture().astype(np.float64))
    print(",\n".join(repr(float(r[i, j])) for i in range(M) for j in range(i)))
