#!/usr/bin/env bash
# Threads on a machine whose cores other processes use. For --reml on an ORM
# of 5,000 individuals, --make-orm-bin of 2,000 individuals x 50,000 probes
# and --zur on 2,000 individuals x 10,000 probes, whole runs, interleaved
# (bench/lib.sh):
#  1. with every core busy (one CPU-bound process per core, started here and
#     stopped at the end): varn on T threads (default 8) against varn on 1;
#  2. without the added load, the same T-thread run as the program now runs
#     it (waiting threads spin briefly, then sleep: GOMP_SPINCOUNT=3000, the
#     program's choice) against the OpenMP runtime's default waiting
#     (GOMP_SPINCOUNT=300000: threads spin a hundred times longer, as the
#     program ran before it chose the policy);
#  3. with BENCH_SPIN_UNDER_LOAD=1, comparison 2 under the load as well (the
#     spinning --reml then takes minutes a run, so it is left out by default).
# The load occupies every core for the whole of part 1 (2.5 minutes on 15
# cores with the default three rounds and no other work, 11 minutes at load
# 40, most of it the one-thread --reml runs): run it rarely on a shared
# machine.
#   bench/contended_threads.sh [build-dir] [threads] ["reml orm zur"] ["loaded idle"]
# (the list "data" only generates the data sets; the last argument picks
# the parts: "loaded" is parts 1 and 3, "idle" part 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
threads=${2:-8}
analyses=${3:-reml orm zur}
parts=${4:-loaded idle}
varn=$build/bin/varn
out=$root/bench/out/contended
python=/usr/bin/python3
mkdir -p "$out"
source "$root/bench/lib.sh"

if [ ! -s "$out/reml.orm.bin" ]; then
  echo "generating the three data sets in $out"
  OMP_NUM_THREADS=4 PYTHONPATH=$root/bench "$python" - "$out" <<'PY'
import sys
import numpy as np
from bod_set import individual_ids, write_random_set
d = sys.argv[1]
# --reml: the ORM Z Z' / m of a random 5,000 x 10,000 Z, a trait with half
# of its variance on it.
n = 5000
rng = np.random.default_rng(11)
Z = rng.standard_normal((n, 2 * n))
A = Z @ Z.T / (2 * n)
A[np.tril_indices(n)].astype('<f4').tofile(d + '/reml.orm.bin')
open(d + '/reml.orm.id', 'w').writelines(s + '\n' for s in individual_ids(range(n)))
y = Z @ rng.standard_normal(2 * n) / np.sqrt(2 * n) + rng.standard_normal(n)
open(d + '/reml.phen', 'w').writelines('%s\t%.8f\n' % (s, v) for s, v in zip(individual_ids(range(n)), y))
# --make-orm-bin: 2,000 x 50,000 with 1 % missing.
write_random_set(d + '/orm', 2000, 50000, 0.01)
# --zur: 2,000 x 10,000, a trait on the first 100 probes.
write_random_set(d + '/zur', 2000, 10000, 0.0, seed=2)
X = np.fromfile(d + '/zur.bod', dtype='<f8', offset=12, count=100 * 2000).reshape(100, 2000)
X = (X - X.mean(1, keepdims=True)) / X.std(1, keepdims=True)
t = X.T @ rng.normal(scale=0.1, size=100) + rng.standard_normal(2000)
open(d + '/zur.phen', 'w').writelines('%s\t%.8f\n' % (s, v) for s, v in zip(individual_ids(range(2000)), t))
PY
fi
[ "$analyses" = data ] && exit 0

run_analysis() {  # run_analysis NAME THREADS [ENV...]: the whole run's seconds
  local name=$1 t=$2
  shift 2
  case $name in
    reml) set -- env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT "$@" "$varn" --orm "$out/reml" --pheno "$out/reml.phen" --reml --reml-no-lrt ;;
    orm) set -- env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT "$@" "$varn" --befile "$out/orm" --make-orm-bin ;;
    zur) set -- env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT "$@" "$varn" --befile "$out/zur" --pheno "$out/zur.phen" --zur ;;
  esac
  wall_seconds "$@" --thread-num "$t" --out "$out/run_$name"
}

busy=()
start_load() {
  for _ in $(seq "$(nproc)"); do
    bash -c 'while :; do :; done' &
    busy+=($!)
  done
}
stop_load() {
  [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null
  busy=()
  wait 2>/dev/null || true
}
trap stop_load EXIT
trap 'exit 130' INT TERM

many() { run_analysis "$analysis" "$threads"; }
one() { run_analysis "$analysis" 1; }
spinning() { run_analysis "$analysis" "$threads" GOMP_SPINCOUNT=300000; }

machine_note
for analysis in $analyses; do
  if [[ " $parts " == *" loaded "* ]]; then
    echo "== $analysis, every core busy with another process ($(nproc) CPU-bound processes)"
    start_load
    sleep 2
    machine_note
    interleave "varn, $threads threads (short spin)" many "varn, 1 thread" one
    [ "${BENCH_SPIN_UNDER_LOAD:-0}" = 1 ] &&
      interleave "varn, $threads threads (short spin)" many "$threads threads, runtime default waiting" spinning
    echo "  at the end: $(machine_note)"
    stop_load
  fi
  if [[ " $parts " == *" idle "* ]]; then
    echo "== $analysis, without the added load"
    machine_note
    interleave "varn, $threads threads (short spin)" many "$threads threads, runtime default waiting" spinning
  fi
done
