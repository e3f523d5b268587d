#!/usr/bin/env bash
# Loading a BOD set of M probes x N individuals (default 100,000 x 1,000:
# 800 MB, from the page cache) into memory: varn's reader (read_beed, T
# threads, default 8) against numpy.fromfile of the same file, run in turn
# (A B A B ..., see bench/lib.sh). Both times cover the value matrix alone
# (numpy's is timed inside the interpreter); varn's release of the matrix
# is printed apart.
#   bench/bod_load.sh [build-dir] [M] [N] [T]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
m=${2:-100000}
n=${3:-1000}
threads=${4:-8}
python=/usr/bin/python3
data=$root/bench/out/load_${m}x${n}
mkdir -p "$data"
source "$root/bench/lib.sh"
prog=$(bench_program "$build" bod_load_bench)

if [ ! -s "$data/set.bod" ]; then
  PYTHONPATH=$root/bench "$python" - "$m" "$n" "$data" <<'PY'
import sys
import numpy as np
from bod_set import write_bod_set
m, n, d = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = np.random.default_rng(3)
blocks = (rng.normal(size=(min(10000, m - first), n)) for first in range(0, m, 10000))
write_bod_set(d + "/set", blocks, range(n), range(m))
PY
fi
cat "$data/set.bod" > /dev/null  # into the page cache

varn_load() { "$prog" "$data/set" "$threads" | tail -1; }
numpy_load() {
  "$python" - "$data/set.bod" <<'PY'
import sys, time
import numpy as np
t0 = time.perf_counter()
v = np.fromfile(sys.argv[1], dtype="<f8", offset=12)
t1 = time.perf_counter()
print(t1 - t0)
PY
}

machine_note
echo "loading $m probes x $n individuals ($(du -h "$data/set.bod" | cut -f1)), $threads threads"
interleave "varn read_beed" varn_load "numpy.fromfile" numpy_load
echo "  release of varn's matrix: $("$prog" "$data/set" "$threads" | grep '^release' | cut -d' ' -f2) s (one run)"
