"""Writing a BOD set (.oii, .opi, .bod) for the fixture scripts of tests/tools."""
import struct

import numpy as np

MISSING = 1e10


def write_bod_set(prefix, fids, iids, probes, values, present, type_word, probe_rows=None):
    """values and present are individuals x probes; missing cells are written
    1e10. `probe_rows` gives the .opi line of every probe as (chromosome,
    position, gene, orientation) texts; by default chromosome 1 + j % 22,
    position 1000 (j + 1), gene G<j>, '+'. Sexes alternate 1, 2."""
    n, m = values.shape
    with open(prefix + '.oii', 'w') as f:
        f.writelines('%s\t%s\t0\t0\t%d\n' % (fids[i], iids[i], 1 + i % 2) for i in range(n))
    if probe_rows is None:
        probe_rows = [(str(1 + j % 22), str(1000 * (j + 1)), 'G%03d' % j, '+') for j in range(m)]
    with open(prefix + '.opi', 'w') as f:
        for j in range(m):
            chrom, bp, gene, strand = probe_rows[j]
            f.write('%s\t%s\t%s\t%s\t%s\n' % (chrom, probes[j], bp, gene, strand))
    with open(prefix + '.bod', 'wb') as f:
        f.write(struct.pack('<3I', type_word, n, m))
        f.write(np.where(present, values, MISSING).T.astype('<f8').tobytes())
