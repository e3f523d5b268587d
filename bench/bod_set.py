"""The BOD sets (.oii, .opi, .bod) that the benchmark scripts generate.

A script's Python finds it with PYTHONPATH=<bench dir>; the model of the
values stays in the script:

    from bod_set import write_bod_set, individual_ids
    write_bod_set(prefix, values, range(n), range(m), type_word=2)
"""
import numpy as np

MISSING = 1e10


def individual_ids(indis):
    """'F<i>\\tI<i>' of the individuals numbered `indis`, as the .oii holds them."""
    return ["F%d\tI%d" % (i, i) for i in indis]


def write_bod_set(prefix, values, indis, probes, type_word=0):
    """Writes <prefix>.oii, .opi and .bod for the individuals numbered
    `indis` and the probes numbered `probes` (sequences of integers).
    Individual i is F<i> I<i> with parents 0 and sex NA; probe p is p<p> on
    chromosome 1 + p % 22 at position 1000 (p + 1), gene and orientation NA,
    so a probe keeps its position in every set that holds it.

    `values` is the probes x individuals matrix in the .bod's own order
    (missing cells already 1e10), or an iterable of its consecutive row
    blocks, for sets that are better not held whole."""
    indis, probes = list(indis), list(probes)
    with open(prefix + ".oii", "w") as f:
        f.writelines("%s\t0\t0\tNA\n" % s for s in individual_ids(indis))
    with open(prefix + ".opi", "w") as f:
        f.writelines("%d\tp%d\t%d\tNA\tNA\n" % (1 + p % 22, p, 1000 * (p + 1)) for p in probes)
    rows = 0
    with open(prefix + ".bod", "wb") as f:
        np.array([type_word, len(indis), len(probes)], dtype="<u4").tofile(f)
        for block in [values] if isinstance(values, np.ndarray) else values:
            block = np.asarray(block, dtype="<f8")
            if block.ndim != 2 or block.shape[1] != len(indis):
                raise ValueError("a block of %s is not probes x %d individuals" % (prefix, len(indis)))
            block.tofile(f)
            rows += block.shape[0]
    if rows != len(probes):
        raise ValueError("%s.bod holds %d rows for %d probes" % (prefix, rows, len(probes)))


def write_random_set(prefix, n, m, miss, seed=1):
    """A set of n individuals and m probes whose values are normal around a
    mean of their probe's own (SD 3 between probes), a share `miss` of the
    cells missing; the values are generated and written in blocks of
    probes, so that large sets are never held whole."""
    rng = np.random.default_rng(seed)
    step = max(1, (1 << 24) // max(n, 1))
    def blocks():
        for first in range(0, m, step):
            count = min(step, m - first)
            values = rng.normal(size=(count, n)) + rng.normal(scale=3, size=(count, 1))
            values[rng.random((count, n)) < miss] = MISSING
            yield values
    write_bod_set(prefix, blocks(), range(n), range(m))
