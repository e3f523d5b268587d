#!/usr/bin/env bash
# Times the conversion of omics data sets of a given size and, in the same
# run, the same bytes read and written by numpy (the reference).
#
#   bench/bod_convert.sh [varn] [probes] [individuals]     (default 20000 x 1000)
#
# Generates (numpy, fixed seed) a BOD set and its efile text form in a
# temporary directory, then times, each beside its reference in turn
# (A B A B ..., see bench/lib.sh):
#   bod -> bod (all probes)     --befile --make-bod
#   bod -> bod (60% of probes)  --befile --extract-probe --make-bod
#   efile -> bod                --efile --make-bod
#   bod -> efile                --befile --make-efile
# and prints the medians with the median ratio to the numpy reference of the same work
# (np.fromfile + tofile for binary, np.loadtxt-free fast paths are not used:
# the text reference is pandas read_csv / to_csv-free %.8f formatting).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
varn=${1:-build/bin/varn}
[ -d "$varn" ] && varn=$varn/bin/varn
m=${2:-20000}
n=${3:-1000}
py=/usr/bin/python3
varn=$(cd "$(dirname "$varn")" && pwd)/$(basename "$varn")
work=$(mktemp -d /tmp/varn_bench_bod_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

PYTHONPATH=$here $py - "$m" "$n" <<'PY'
import sys
import numpy as np
from bod_set import MISSING, write_bod_set
m, n = int(sys.argv[1]), int(sys.argv[2])
rng = np.random.default_rng(7)
X = rng.random((m, n))
X[rng.random((m, n)) < 0.01] = MISSING
write_bod_set('set', X, range(n), range(m), type_word=2)
with open('probes60.txt', 'w') as f:
    f.writelines('p%d\n' % p for p in range(m) if p % 5 < 3)
# The efile: individuals in rows.
with open('set.efile', 'w') as f:
    f.write('FID IID ' + ' '.join('p%d' % p for p in range(m)) + '\n')
    T = X.T
    for i in range(n):
        row = ['NA' if v >= 1e9 else '%.8f' % v for v in T[i]]
        f.write('F%d I%d ' % (i, i) + ' '.join(row) + '\n')
PY

ref_binary() {
  $py - <<'PY'
import time, numpy as np
t = time.time()
h = np.fromfile('set.bod', dtype='<u4', count=3)
X = np.fromfile('set.bod', dtype='<f8', offset=12)
with open('ref.bod', 'wb') as f:
    h.tofile(f); X.tofile(f)
print(time.time() - t)
PY
}
ref_binary_subset() {
  $py - <<'PY'
import time, numpy as np
t = time.time()
h = np.fromfile('set.bod', dtype='<u4', count=3)
n, m = int(h[1]), int(h[2])
X = np.fromfile('set.bod', dtype='<f8', offset=12).reshape(m, n)
rows = [p for p in range(m) if p % 5 < 3]
with open('ref.bod', 'wb') as f:
    np.array([2, n, len(rows)], dtype='<u4').tofile(f)
    np.ascontiguousarray(X[rows]).tofile(f)
print(time.time() - t)
PY
}
ref_text_in() {
  $py - <<'PY'
import time, numpy as np, pandas as pd
t = time.time()
d = pd.read_csv('set.efile', sep=' ', na_values=['NA'], engine='c')
X = np.ascontiguousarray(d.iloc[:, 2:].to_numpy(dtype='<f8').T)
X[np.isnan(X)] = 1e10
with open('ref.bod', 'wb') as f:
    np.array([2, X.shape[1], X.shape[0]], dtype='<u4').tofile(f); X.tofile(f)
print(time.time() - t)
PY
}
ref_text_out() {
  $py - <<'PY'
import time, numpy as np
t = time.time()
h = np.fromfile('set.bod', dtype='<u4', count=3)
n, m = int(h[1]), int(h[2])
X = np.fromfile('set.bod', dtype='<f8', offset=12).reshape(m, n).T
np.savetxt('ref.efile', X, fmt='%.8f', delimiter=' ')
print(time.time() - t)
PY
}

bod_all() { wall_seconds "$varn" --befile set --make-bod --out out1; }
bod_sub() { wall_seconds "$varn" --befile set --extract-probe probes60.txt --make-bod --out out2; }
efile_in() { wall_seconds "$varn" --efile set.efile --make-bod --out out3; }
efile_out() { wall_seconds "$varn" --befile set --make-efile --out out4.efile; }

machine_note
echo "data set: $m probes x $n individuals ($(du -h set.bod | cut -f1) binary, $(du -h set.efile | cut -f1) text)"
# Warm the page cache once so that every timing reads from memory.
cat set.bod set.efile >/dev/null
echo "bod -> bod"
interleave "varn --befile --make-bod" bod_all "numpy fromfile + tofile" ref_binary
cmp -s out1.bod set.bod || echo "WARNING: bod -> bod is not byte-identical"
echo "bod -> bod (60% of the probes)"
interleave "varn --extract-probe --make-bod" bod_sub "numpy rows + tofile" ref_binary_subset
echo "efile -> bod"
interleave "varn --efile --make-bod" efile_in "pandas read_csv + tofile" ref_text_in
echo "bod -> efile"
interleave "varn --befile --make-efile" efile_out "numpy savetxt" ref_text_out
