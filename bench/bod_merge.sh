#!/usr/bin/env bash
# Times the merge of two BOD sets (--befile-flist) and, in the same run,
# numpy doing the same reads and writes (the reference).
#
#   bench/bod_merge.sh [varn] [probes] [individuals]     (default 20000 x 1000)
#
# Generates (numpy, fixed seed) two sets of the given size in a temporary
# directory: disjoint individuals, half of the probes shared, 1% of the cells
# missing, the second set's rows in another order. The merged set has twice
# the individuals and one and a half times the probes. The reference reads
# both tables and both value files, builds the union of individuals and
# probes in the merge's order, places the values and writes the three files.
# varn and the reference run in turn (bench_rounds rounds, BENCH_ROUNDS);
# the medians and the median ratio are printed, and the two merged sets are
# compared byte for byte.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
varn=${1:-build/bin/varn}
[ -d "$varn" ] && varn=$varn/bin/varn
m=${2:-20000}
n=${3:-1000}
py=/usr/bin/python3
varn=$(cd "$(dirname "$varn")" && pwd)/$(basename "$varn")
work=$(mktemp -d /tmp/varn_bench_merge_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

PYTHONPATH=$here $py - "$m" "$n" <<'PY'
import sys
import numpy as np
from bod_set import MISSING, write_bod_set
m, n = int(sys.argv[1]), int(sys.argv[2])
rng = np.random.default_rng(28)

def write(prefix, indis, probes):
    X = rng.random((len(probes), len(indis)))
    X[rng.random(X.shape) < 0.01] = MISSING
    write_bod_set(prefix, X, indis, probes, type_word=2)

write('s1', list(range(n)), list(range(m)))
write('s2', list(range(2 * n - 1, n - 1, -1)), list(range(m // 2, m + m // 2)))
with open('list.txt', 'w') as f:
    f.write('s1\ns2\n')
PY

varn_merge() { wall_seconds "$varn" --befile-flist list.txt --out merged; }

numpy_merge() {
  $py - <<'PY'
import time
import numpy as np
import pandas as pd
t = time.time()
names = ['s1', 's2']
oii = [pd.read_csv(p + '.oii', sep='\t', header=None, dtype=str, keep_default_na=False) for p in names]
opi = [pd.read_csv(p + '.opi', sep='\t', header=None, dtype=str, keep_default_na=False) for p in names]
bod = []
for p, i, o in zip(names, oii, opi):
    h = np.fromfile(p + '.bod', dtype='<u4', count=3)
    bod.append(np.fromfile(p + '.bod', dtype='<f8', offset=12).reshape(len(o), len(i)))
indis = pd.concat(oii).drop_duplicates(subset=[0, 1]).sort_values([0, 1]).reset_index(drop=True)
probes = pd.concat(opi).drop_duplicates(subset=[1])
probes = probes.assign(c=probes[0].astype(int), b=probes[2].astype(int))
probes = probes.sort_values(['c', 'b', 1]).reset_index(drop=True)
key = pd.Series(np.arange(len(indis)), index=indis[0] + ':' + indis[1])
pid = pd.Series(np.arange(len(probes)), index=probes[1])
out = np.full((len(probes), len(indis)), 1e10)
for i, o, X in zip(oii, opi, bod):
    rows = pid[o[1]].to_numpy()
    cols = key[i[0] + ':' + i[1]].to_numpy()
    block = out[np.ix_(rows, cols)]
    assert (block >= 1e9).all()
    out[np.ix_(rows, cols)] = X
probes[[0, 1, 2, 3, 4]].to_csv('ref.opi', sep='\t', header=False, index=False)
indis.to_csv('ref.oii', sep='\t', header=False, index=False)
with open('ref.bod', 'wb') as f:
    np.array([2, len(indis), len(probes)], dtype='<u4').tofile(f)
    out.tofile(f)
print(time.time() - t)
PY
}

machine_note
echo "two sets of $m probes x $n individuals ($(du -h s1.bod | cut -f1) each)"
cat s1.bod s2.bod >/dev/null  # warm the page cache
interleave "varn --befile-flist" varn_merge "numpy/pandas, the same reads and writes" numpy_merge
for s in bod oii opi; do
  cmp -s merged.$s ref.$s || echo "WARNING: merged.$s differs from the numpy reference"
done
