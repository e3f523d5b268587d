#!/usr/bin/env bash
# --moment (DAVARI) on a generated methylation BOD set of N individuals x M
# probes with one quantitative covariate, beside --zur on the same data, on
# T threads, interleaved (median of the rounds' ratios). The phases of both
# runs are timed from the moments their log lines appear:
#   DAVARI  load (BOD set, trait, covariate, standardisation), marginal
#           linear scan, components (the ORM sums of all probes and of the
#           first component), own fits (one REML fit per probe of the first
#           component, its window left out), common fit, statistics of the
#           other probes and the table
#   ZUR     load, ORM, REML fit, statistics and the table
# The trait has 10 causal probes, each with two correlated neighbours 10 kb
# away, and a polygenic share over all probes, so that the first component
# holds a few dozen probes.
#   bench/davari.sh [build-dir] [N] [M] [T]     (default 1000 20000 4)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
n=${2:-1000}
m=${3:-20000}
threads=${4:-4}
out=$root/bench/out
mkdir -p "$out"
python=/usr/bin/python3
data=$out/davari_${n}_${m}

if [ ! -f "$data.bod" ]; then
  "$python" - "$data" "$n" "$m" <<'PY'
import struct, sys
import numpy as np
prefix, n, m = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(11)
values = rng.normal(size=(n, 6)) @ rng.normal(scale=0.1, size=(6, m)) + rng.normal(size=(n, m))
causal = rng.choice(np.arange(1, m - 1), size=10, replace=False)
for j in causal:
    for k in (j - 1, j + 1):
        values[:, k] = 0.85 * values[:, j] + 0.5 * values[:, k]
z = (values - values.mean(0)) / values.std(0, ddof=1)
c = rng.normal(size=n)
y = 0.5 * c + 0.3 * z[:, causal].sum(axis=1) + z @ rng.normal(scale=np.sqrt(0.3 / m), size=m) \
    + rng.normal(scale=0.8, size=n)
with open(prefix + ".bod", "wb") as f:
    f.write(struct.pack("<III", (1 << 8) | 2, n, m))
    (0.5 + 0.1 * values).T.astype("<f8").tofile(f)
with open(prefix + ".oii", "w") as f:
    f.writelines("F%d\tI%d\t0\t0\t1\n" % (i, i) for i in range(n))
with open(prefix + ".opi", "w") as f:
    f.writelines("%d\tcg%d\t%d\tG%d\t+\n" % (1 + j // 1000, j, 100000 + 10000 * (j % 1000), j) for j in range(m))
with open(prefix + ".phen", "w") as f:
    f.writelines("F%d\tI%d\t%.8g\n" % (i, i, y[i]) for i in range(n))
with open(prefix + ".qcovar", "w") as f:
    f.writelines("F%d\tI%d\t%.8g\n" % (i, i, c[i]) for i in range(n))
PY
fi

# phases LABEL=MARKER... -- COMMAND...: runs varn and prints, for each
# phase, the seconds from the previous boundary to the moment the line
# holding MARKER reaches the pipe, then the whole run's seconds on the last
# line. The program flushes its screen output when it writes the next
# message, so a marker line arrives when the work after it is done: each
# marker below is the message that follows the phase it closes.
phases() {
  "$python" - "$@" <<'PY'
import subprocess, sys, time
args = sys.argv[1:]
cut = args.index("--")
pairs = [a.split("=", 1) for a in args[:cut]]
command = args[cut + 1:]
start = time.perf_counter()
seen = {}
proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
for raw in proc.stdout:
    line = raw.decode(errors="replace")
    for label, marker in pairs:
        if label not in seen and marker in line:
            seen[label] = time.perf_counter() - start
proc.wait()
total = time.perf_counter() - start
if proc.returncode != 0:
    sys.exit("varn failed: " + " ".join(command))
last = 0.0
for label, _ in pairs:
    t = seen.get(label, last)
    print("    %-52s %8.2f s" % (label, t - last))
    last = t
print("    %-52s %8.2f s" % ("the rest", total - last))
print(total)
PY
}

common=(--befile "$data" --pheno "$data.phen" --qcovar "$data.qcovar" --thread-num "$threads")
varn_moment() {
  phases "load (BOD set, trait, covariate, standardisation)=individuals are in common" \
    "marginal linear scan=probes have been returned" \
    "components (ORM sums of all probes, first component)=incldued in the first component" \
    "own fits of the first component=Performing  REML analysis" \
    "common fit=Summary result of REML analysis has been saved" \
    "statistics of the other probes, table=have been saved in file" \
    -- "$build/bin/varn" "${common[@]}" --moment --out "$out/davari"
}
varn_zur() {
  phases "load and ORM=individuals are in common" \
    "REML fit=Summary result of REML analysis has been saved" \
    "statistics and table=Saving the association analysis" \
    -- "$build/bin/varn" "${common[@]}" --zur --out "$out/zur"
}

source "$root/bench/lib.sh"
machine_note
echo "DAVARI (--moment) and ZUR (--zur) of $n individuals x $m probes, $threads threads"
interleave "varn --moment (whole run)" varn_moment "varn --zur (whole run)" varn_zur
echo "phases of a DAVARI run:"
varn_moment | sed '$d'
grep -h -m1 "incldued in the first component" "$out"/davari_*.log || true
echo "phases of a ZUR run:"
varn_zur | sed '$d'
