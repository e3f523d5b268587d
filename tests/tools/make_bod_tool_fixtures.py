#!/usr/bin/env python3
"""Writes the fixtures of the BOD data-set tools: tests/data/merge (sets to
merge and their expected union), tests/data/diff (copies of one set with one
thing changed) and tests/data/probe_stats (a set with edge-case probes).

The BOD files are written here with numpy (12-byte header of three
little-endian unsigned words, then probe-major little-endian doubles, 1e10
for missing), independently of varn's writers. The expected union of the
merge comes from pandas: the wide tables of the sets combined as an outer
join on the individual key and the probe ID (the earlier set's present value
first, then the later set's), reindexed to every key and probe of any set,
then sorted as the merge sorts (individuals by FID then IID, probes by
chromosome, position and ID). Deterministic: running it again reproduces the
committed files byte for byte.

    /usr/bin/python3 tests/tools/make_bod_tool_fixtures.py [tests/data]
"""
import os
import sys

import numpy as np
import pandas as pd

MISSING = 1e10
GENE_EXPRESSION = 0 << 8 | 2   # file type 0, value type "other"
METHYLATION_BETA = 1 << 8 | 0  # file type 1, value type beta


def write_set(d, prefix, indis, probes, values, word=GENE_EXPRESSION, header=None):
    """indis: (fid, iid, father, mother, sex) rows; probes: (chr, id, bp,
    gene, strand) rows; values: probes x individuals (NaN or None: missing)."""
    values = np.array(values, dtype='<f8').reshape(len(probes), len(indis))
    with open(os.path.join(d, prefix + '.oii'), 'w') as f:
        f.writelines('%s\t%s\t%s\t%s\t%s\n' % i for i in indis)
    with open(os.path.join(d, prefix + '.opi'), 'w') as f:
        f.writelines('%s\t%s\t%s\t%s\t%s\n' % p for p in probes)
    with open(os.path.join(d, prefix + '.bod'), 'wb') as f:
        words = header if header is not None else (word, len(indis), len(probes))
        np.array(words, dtype='<u4').tofile(f)
        values.tofile(f)


def chr_code(text):
    return {'X': 23, 'Y': 24, 'NA': -9}.get(text, None) or int(text)


# ---- the whole set the merge fixtures are cut from ----

# Individuals in merge order (FID, then IID, byte order: "F10" before "F2",
# upper case before lower case).
INDIS = [('F1', 'I1', '0', '0', '1'), ('F1', 'I2', 'P1', 'M1', '2'),
         ('F10', 'I1', '0', '0', 'NA'), ('F2', 'I1', '0', '0', '1'),
         ('F2', 'I3', '0', '0', '2'), ('F3', 'I1', '0', '0', '1'),
         ('f3', 'I1', '0', '0', '2'), ('f3', 'I2', '0', '0', 'NA')]
# Probes in merge order: fewer than half lack a chromosome or position, so
# by chromosome (missing -9 first), position, then ID for a tie.
PROBES = [('NA', 'cgNA', '500', 'GNA', 'NA'), ('1', 'cg01', '100', 'G1', '+'),
          ('1', 'cg02', '2000', 'G2', '-'), ('1', 'cg03a', '2000', 'G3', '+'),
          ('1', 'cg03b', '2000', 'G3', '+'), ('2', 'cg04', '50', 'G4', '-'),
          ('10', 'cg05', '70', 'G5', '+'), ('X', 'cg06', '10', 'G6', '+'),
          ('X', 'cg07', '900', 'G7', 'NA'), ('Y', 'cg08', '30', 'G8', '-')]


def whole_values():
    rng = np.random.default_rng(28)
    v = np.round(rng.normal(0.5, 0.2, (len(PROBES), len(INDIS))), 6)
    v[rng.random(v.shape) < 0.1] = MISSING
    return v


def subset(values, probe_rows, indi_rows):
    return values[np.ix_(probe_rows, indi_rows)]


def as_frame(indis, probes, values):
    """Wide table: one row per individual key, one column per probe ID."""
    v = np.where(values >= 1e9, np.nan, values)
    return pd.DataFrame(v.T, index=['%s:%s' % (i[0], i[1]) for i in indis],
                        columns=[p[1] for p in probes])


def outer_join(sets):
    """Outer join of the wide tables on key and probe. A cell that a later
    set also holds must be missing in the earlier ones (the merge refuses
    any other overlap)."""
    joined = None
    for indis, probes, values in sets:
        frame = as_frame(indis, probes, values)
        if joined is None:
            joined = frame
            continue
        both = joined.reindex(index=frame.index, columns=frame.columns)
        assert not both.notna().to_numpy().any(), 'conflicting cells'
        joined = joined.combine_first(frame)
    return joined


def merged_tables(sets):
    """The union's individual and probe rows (annotation of the first set
    holding each), in merge order."""
    indis, probes = {}, {}
    for set_indis, set_probes, _ in sets:
        for i in set_indis:
            indis.setdefault('%s:%s' % (i[0], i[1]), i)
        for p in set_probes:
            probes.setdefault(p[1], p)
    indi_rows = sorted(indis.values(), key=lambda i: (i[0].encode(), i[1].encode()))
    lacking = sum(1 for p in probes.values() if p[0] == 'NA' or p[2] == 'NA')
    if 2 * lacking < len(probes):
        key = lambda p: (chr_code(p[0]), -9 if p[2] == 'NA' else int(p[2]), p[1].encode())
    else:
        key = lambda p: p[1].encode()
    return indi_rows, sorted(probes.values(), key=key)


def write_expected(d, name, sets):
    indis, probes = merged_tables(sets)
    joined = outer_join(sets).reindex(index=['%s:%s' % (i[0], i[1]) for i in indis],
                                      columns=[p[1] for p in probes])
    with open(os.path.join(d, name + '.oii'), 'w') as f:
        f.writelines('%s\t%s\t%s\t%s\t%s\n' % i for i in indis)
    with open(os.path.join(d, name + '.opi'), 'w') as f:
        f.writelines('%s\t%s\t%s\t%s\t%s\n' % p for p in probes)
    # Probe-major, one line per probe: ID and the value of every individual
    # in order, "NA" for missing, written to round-trip exactly.
    with open(os.path.join(d, name + '.values.txt'), 'w') as f:
        for p in probes:
            col = joined[p[1]].to_numpy()
            f.write(p[1] + '\t' + '\t'.join('NA' if np.isnan(x) else repr(float(x))
                                            for x in col) + '\n')


def merge_fixtures(d):
    os.makedirs(d, exist_ok=True)
    v = whole_values()
    everyone = list(range(len(INDIS)))
    # The whole set, individuals in merge order, probes in another order.
    probe_order = [5, 2, 0, 9, 1, 7, 3, 8, 4, 6]
    write_set(d, 'whole', INDIS, [PROBES[p] for p in probe_order], subset(v, probe_order, everyone))

    # Three overlapping sets, rows scrambled. A and B share individuals 3, 4
    # and probes 4, 5, 6: A holds those cells as missing, B their values.
    a_indis, a_probes = [4, 0, 3, 1, 2], [6, 0, 1, 5, 2, 3, 4]
    b_indis, b_probes = [7, 3, 5, 4], [9, 4, 5, 6, 8]
    c_indis, c_probes = [6, 7], [3, 7]
    a_vals = subset(v, a_probes, a_indis).copy()
    for pi, p in enumerate(a_probes):
        for ii, i in enumerate(a_indis):
            if p in b_probes and i in b_indis:
                a_vals[pi, ii] = MISSING
    sets = {
        'a': ([INDIS[i] for i in a_indis], [PROBES[p] for p in a_probes], a_vals),
        'b': ([INDIS[i] for i in b_indis], [PROBES[p] for p in b_probes],
              subset(v, b_probes, b_indis)),
        # C renames the gene of cg03a: the merge keeps A's annotation.
        'c': ([INDIS[i] for i in c_indis],
              [PROBES[3][:3] + ('OTHER', '-'), PROBES[7]], subset(v, c_probes, c_indis)),
    }
    for name, s in sets.items():
        write_set(d, name, *s)
    write_expected(d, 'expected_ab', [sets['a'], sets['b']])
    write_expected(d, 'expected_abc', [sets['a'], sets['b'], sets['c']])

    # Two complementary halves of the whole set: individuals 0-3 and 4-7.
    write_set(d, 'half1', INDIS[:4], PROBES, subset(v, range(10), range(4)))
    write_set(d, 'half2', INDIS[4:], PROBES[::-1], subset(v, range(9, -1, -1), range(4, 8)))

    # Cells held by two sets: present in both; missing in the earlier set;
    # missing in the later set over a present earlier value.
    two = [('F1', 'I1', '0', '0', '1'), ('F2', 'I2', '0', '0', '2')]
    shared = [('F1', 'I1', '0', '0', '1'), ('F3', 'I3', '0', '0', '1')]
    probes = [('1', 'p1', '100', 'G', '+'), ('1', 'p2', '200', 'G', '+')]
    dup_first = (two, probes, np.array([[1.0, 2.0], [MISSING, 4.0]]))
    dup_fills = (shared, probes[1:], np.array([[7.0, 8.0]]))
    write_set(d, 'dup_first', *dup_first)
    write_set(d, 'dup_present', shared, probes[:1], [[5.0, 6.0]])
    write_set(d, 'dup_fills', *dup_fills)
    write_set(d, 'dup_missing', shared, probes[:1], [[MISSING, 6.0]])
    write_expected(d, 'expected_fills', [dup_first, dup_fills])
    # The same probe ID at another position; at the same position on another
    # chromosome with another gene.
    write_set(d, 'moved', shared, [('1', 'p1', '101', 'G', '+')], [[5.0, 6.0]])
    renamed = ([('F9', 'I9', '0', '0', '1')], [('2', 'p1', '100', 'H', '-')], np.array([[9.0]]))
    write_set(d, 'renamed', *renamed)
    write_expected(d, 'expected_renamed', [dup_first, renamed])
    # Broken inputs: another file type, a header that disagrees with the
    # tables, a .bod shorter than its header, an empty .oii.
    write_set(d, 'methyl', [('F9', 'I9', '0', '0', '1')], probes[:1], [[0.5]], word=METHYLATION_BETA)
    write_set(d, 'bad_count', [('F9', 'I9', '0', '0', '1')], probes[:1], [[0.5]],
              header=(GENE_EXPRESSION, 2, 1))
    write_set(d, 'truncated', [('F9', 'I9', '0', '0', '1')], probes, [[0.5], [0.25]])
    with open(os.path.join(d, 'truncated.bod'), 'r+b') as f:
        f.truncate(12 + 8)
    write_set(d, 'empty', [], probes, np.zeros((2, 0)))
    # Half of the probes lack a position: ordered by ID.
    unplaced = ([('F1', 'I1', '0', '0', '1')],
                [('1', 'z1', '100', 'G', '+'), ('NA', 'a2', '200', 'G', '+'),
                 ('1', 'm3', 'NA', 'G', '+'), ('2', 'b4', '50', 'G', '+')],
                np.array([[1.0], [2.0], [3.0], [4.0]]))
    write_set(d, 'half_unplaced', *unplaced)
    write_expected(d, 'expected_unplaced', [unplaced])
    return v, probe_order


def diff_fixtures(d, v, probe_order):
    """Copies of merge/whole (individuals in order, probes in probe_order)."""
    os.makedirs(d, exist_ok=True)
    probes = [PROBES[p] for p in probe_order]
    base = subset(v, probe_order, range(len(INDIS)))
    # Probes in the reverse order, same values.
    write_set(d, 'reordered', INDIS, probes[::-1], base[::-1])
    # One present cell moved by 2e-6 (probe cg02, individual F2:I1).
    changed = base.copy()
    row, col = probes.index(PROBES[2]), 3
    assert changed[row, col] < 1e9
    changed[row, col] += 2e-6
    write_set(d, 'changed', INDIS, probes, changed)
    # A present cell set to missing; a present cell that is not a number.
    missing = base.copy()
    missing[row, col] = MISSING
    write_set(d, 'missing', INDIS, probes, missing)
    nan = base.copy()
    nan[row, col] = np.nan
    write_set(d, 'nan', INDIS, probes, nan)
    # Individuals 0 and 1 swapped, values moved with them.
    swap = [1, 0] + list(range(2, len(INDIS)))
    write_set(d, 'swapped', [INDIS[i] for i in swap], probes, base[:, swap])
    # The last individual dropped; an extra probe.
    write_set(d, 'fewer', INDIS[:-1], probes, base[:, :-1])
    extra = np.vstack([base, np.full((1, len(INDIS)), 0.5)])
    write_set(d, 'extra', INDIS, probes + [('3', 'cg99', '10', 'G99', '+')], extra)
    # Two 1 x 2 sets whose cells differ by exactly 1e-6.
    one = [('F1', 'I1', '0', '0', '1'), ('F1', 'I2', '0', '0', '1')]
    write_set(d, 'zero', one, [('1', 'p1', '1', 'G', '+')], [[0.0, 1.0]])
    write_set(d, 'micro', one, [('1', 'p1', '1', 'G', '+')], [[1e-6, 1.0]])


def probe_stats_fixtures(d):
    """Six individuals, five probes: an ordinary probe, one with missing
    values, one with a single value, one without values, one whose variance
    is above 1e9."""
    os.makedirs(d, exist_ok=True)
    indis = [('F%d' % i, 'I%d' % i, '0', '0', '1') for i in range(1, 7)]
    probes = [('1', 'pr_plain', '100', 'G', '+'), ('1', 'pr_missing', '200', 'G', '+'),
              ('1', 'pr_single', '300', 'G', '+'), ('2', 'pr_empty', '400', 'G', '+'),
              ('2', 'pr_large', '500', 'G', '+')]
    M = MISSING
    values = [[0.125, -1.5, 2.25, 3.0, 0.75, 1.0 / 3.0],
              [M, 4.0, 5.5, M, 7.25, 1e-3],
              [M, M, 42.5, M, M, M],
              [M, M, M, M, M, M],
              [1e5, 2.5e5, 5e4, 3e5, M, 0.0]]
    write_set(d, 'stats', indis, probes, values)
    # The same data as an efile (individuals in rows, "NA" for missing).
    arr = np.array(values)
    with open(os.path.join(d, 'stats.efile.txt'), 'w') as f:
        f.write('FID IID ' + ' '.join(p[1] for p in probes) + '\n')
        for i, ind in enumerate(indis):
            cells = ['NA' if x >= 1e9 else repr(float(x)) for x in arr[:, i]]
            f.write('%s %s ' % ind[:2] + ' '.join(cells) + '\n')
    with open(os.path.join(d, 'keep.txt'), 'w') as f:
        f.write('F2 I2\nF3 I3\nF4 I4\nF5 I5\n')
    with open(os.path.join(d, 'nobody.txt'), 'w') as f:
        f.write('F99 I99\n')


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'data')
    v, order = merge_fixtures(os.path.join(root, 'merge'))
    diff_fixtures(os.path.join(root, 'diff'), v, order)
    probe_stats_fixtures(os.path.join(root, 'probe_stats'))


if __name__ == '__main__':
    main()
