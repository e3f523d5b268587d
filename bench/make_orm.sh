#!/usr/bin/env bash
# --make-orm-bin on a generated BOD set of N individuals and M probes (a
# share MISS of the cells missing), beside one bare product X X' of the same
# size (one cblas_dsyrk on the same OpenBLAS), both on T threads, for each
# thread count of the list T; the two are run in turn (A B A B ..., see
# bench/lib.sh) and compared by the median of the rounds' ratios.
#   bench/make_orm.sh [build-dir] [N] [M] ["T ..."] [MISS]   (default 2000 50000 "8 15" 0.01)
# The varn time covers the whole run: reading the .bod file, standardising
# the probes, both products (X X' and the counts of probes present in both)
# and writing the files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
n=${2:-2000}
m=${3:-50000}
thread_list=${4:-8 15}
miss=${5:-0.01}
out=$root/bench/out
mkdir -p "$out"
python=/usr/bin/python3
data=$out/orm_data_${n}_${m}_${miss}

if [ ! -f "$data.bod" ]; then
  PYTHONPATH=$root/bench "$python" - "$data" "$n" "$m" "$miss" <<'PY'
import sys
from bod_set import write_random_set
write_random_set(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]))
PY
fi

source "$root/bench/lib.sh"
prog=$(bench_program "$build" orm_product_bench)

orm_run() {
  wall_seconds "$build/bin/varn" --befile "$data" --make-orm-bin --thread-num "$threads" --out "$out/orm"
}
product() { OMP_NUM_THREADS=$threads OPENBLAS_NUM_THREADS=$threads "$prog" "$n" "$m"; }

machine_note
for threads in $thread_list; do
  echo "ORM of $n individuals over $m probes ($miss missing), $threads threads"
  interleave "varn --make-orm-bin (whole run)" orm_run "one dsyrk X X'" product
done
