#!/usr/bin/env bash
# --linear on a BOD set whose values are three times the memory budget: N
# individuals x M probes (default 1,000 x 196,608: 1.5 GiB of values) with
# 1 % missing and three covariates, the budget --mem 0.5 (512 MiB), against
# the run that loads the values (the default budget, three quarters of
# physical memory), on T threads (default 8), interleaved (bench/lib.sh).
# Prints both times, both peak resident sizes (GNU time) and whether the
# two tables are byte-identical.
#   bench/streamed_scan.sh [build-dir] [N] [M] [threads] [mem-GB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
n=${2:-1000}
m=${3:-196608}
threads=${4:-8}
mem=${5:-0.5}
varn=$build/bin/varn
data=$root/bench/out/streamed_${n}x${m}
python=/usr/bin/python3
mkdir -p "$data"
source "$root/bench/lib.sh"
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) not found: skipped"; exit 0; }

if [ ! -s "$data/set.bod" ]; then
  echo "generating $n individuals x $m probes in $data"
  PYTHONPATH=$root/bench "$python" - "$n" "$m" "$data" <<'PY'
import sys
import numpy as np
from bod_set import individual_ids, write_random_set
n, m, d = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
write_random_set(d + "/set", n, m, 0.01, seed=3)
rng = np.random.default_rng(4)
ids = individual_ids(range(n))
C = rng.normal(size=(n, 3))
y = C @ np.array([0.3, -0.2, 0.1]) + rng.normal(size=n)
open(d + "/set.phen", "w").write("".join("%s\t%.8f\n" % (s, v) for s, v in zip(ids, y)))
open(d + "/set.qcovar", "w").write(
    "".join(s + "\t" + "\t".join("%.8f" % v for v in row) + "\n" for s, row in zip(ids, C)))
PY
fi

options=(--befile "$data/set" --pheno "$data/set.phen" --qcovar "$data/set.qcovar" --linear
         --thread-num "$threads")
# timed RUN OUT [ARGS...]: the run's seconds, its peak resident size (KiB)
# appended to OUT.rss.
timed() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$data/$name.time" "$varn" "${options[@]}" "$@" --out "$data/$name" \
    > "$data/$name.screen" 2>&1 || { echo "failed: $name" >&2; return 1; }
  cut -d' ' -f2 "$data/$name.time" >> "$data/$name.rss"
  cut -d' ' -f1 "$data/$name.time"
}
streamed() { timed streamed --mem "$mem"; }
loaded() { timed loaded; }
rm -f "$data/streamed.rss" "$data/loaded.rss"

machine_note
echo "--linear on $n individuals x $m probes ($(( n * m * 8 >> 20 )) MiB of values), $threads threads"
interleave "varn, --mem $mem (values read from the file)" streamed "varn, values loaded" loaded
grep -q "do not fit the memory budget" "$data/streamed.screen" || echo "the streamed run loaded its values"
echo "  peak resident size: $(( $(sort -n "$data/streamed.rss" | tail -1) >> 10 )) MiB with --mem $mem," \
  "$(( $(sort -n "$data/loaded.rss" | tail -1) >> 10 )) MiB loaded"
cmp "$data/streamed.linear" "$data/loaded.linear" && echo "  the two tables are byte-identical"
