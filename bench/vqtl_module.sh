#!/usr/bin/env bash
# The variance-QTL module (--vqtl --vqtl-mtd drm|svlm) on a generated set of
# P probes x N individuals x V variants (default 500 x 1,000 x 100,000:
# ten chromosomes of 10,000 variants 10 kb apart, 2 % missing calls, the
# BOD set's individuals in another order than the .fam's). Each method runs
# in cis mode (2 Mb windows, about 400 variants a probe) at two memory
# allowances: one large enough for all variants at once and one that holds
# about a tenth of them per slice; every run reports its wall time and peak
# resident memory (GNU time), and the .besd files of the two allowances must
# be identical. Then both cis runs together (the large allowance) are
# interleaved with the reference (see bench/lib.sh): numpy computing the
# same tests for the same pairs, vectorised over each probe's window (group
# medians by nanmedian, the regressions from sums), timed inside the
# interpreter including its reading of the .bed and .bod files; its betas
# are compared with varn's. Trans runs (--trans --pthresh 1e-4: every pair tested) of
# both methods on the first tenth of the probes (--task-num 10 --task-id 1)
# are timed too, without a reference.
#   bench/vqtl_module.sh [build-dir] [P] [N] [V] [threads (default 4)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
probes=${2:-500}
n=${3:-1000}
variants=${4:-100000}
threads=${5:-4}
varn=$build/bin/varn
data=$root/bench/out/vqtl_${probes}x${n}x${variants}
python=/usr/bin/python3
source "$root/bench/lib.sh"
skip_without /usr/bin/time
mkdir -p "$data"

if [ ! -s "$data/geno.bed" ]; then
  echo "generating $probes probes x $n individuals x $variants variants in $data"
  "$python" - "$probes" "$n" "$variants" "$data" <<'PY'
import sys
import numpy as np
P, n, V, d = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = np.random.default_rng(26)
per_chr = -(-V // 10)
chrom = 1 + np.arange(V) // per_chr
pos = 100000 + 10000 * (np.arange(V) % per_chr)
freq = rng.uniform(0.05, 0.5, V)
with open(d + "/geno.fam", "w") as f:
    f.writelines("F%d I%d 0 0 1 -9\n" % (i, i) for i in range(n))
with open(d + "/geno.bim", "w") as f:
    f.writelines("%d\tv%d\t0\t%d\tA\tG\n" % (chrom[j], j, pos[j]) for j in range(V))
bits = np.array([3, 2, 0, 1], dtype=np.uint8)  # codes 0, 1, 2, missing
raw = (n + 3) // 4
with open(d + "/geno.bed", "wb") as f:
    f.write(bytes([0x6c, 0x1b, 0x01]))
    for start in range(0, V, 5000):
        k = min(5000, V - start)
        g = rng.binomial(2, freq[start:start + k, None], size=(k, n)).astype(np.int64)
        g[rng.random((k, n)) < 0.02] = 3
        padded = np.full((k, raw * 4), 3, dtype=np.int64)  # padding: code 0 bits 11
        padded[:, :n] = g
        b = bits[padded].reshape(k, raw, 4)
        packed = b[:, :, 0] | (b[:, :, 1] << 2) | (b[:, :, 2] << 4) | (b[:, :, 3] << 6)
        f.write(packed.astype(np.uint8).tobytes())
order = rng.permutation(n)
with open(d + "/expr.oii", "w") as f:
    f.writelines("F%d\tI%d\t0\t0\t1\n" % (i, i) for i in order)
pchr = rng.integers(1, 11, P)
ppos = rng.integers(200000, 100000 + 10000 * per_chr, P)
with open(d + "/expr.opi", "w") as f:
    f.writelines("%d\tp%d\t%d\tG%d\t+\n" % (pchr[k], k, ppos[k], k) for k in range(P))
vals = rng.normal(5.0, 1.0, size=(P, n))
vals[rng.random((P, n)) < 0.01] = -9
with open(d + "/expr.bod", "wb") as f:
    np.array([2, n, P], dtype="<u4").tofile(f)
    vals.astype("<f8").tofile(f)
PY
fi

# run LABEL OUT ARGS...: one module run, its wall seconds and peak memory.
run() {
  local label=$1 out=$2 secs kb
  shift 2
  /usr/bin/time -f "%e %M" -o "$data/$out.time" "$varn" --vqtl --geno "$data/geno" \
    --pheno-bod "$data/expr" --thread-num "$threads" --out "$data/$out" "$@" \
    >/dev/null 2>"$data/$out.err" || { echo "failed: $label" >&2; cat "$data/$out.err" >&2; return 1; }
  read -r secs kb < "$data/$out.time"
  printf '  %-40s %8.2f s  %7.1f MB peak\n' "$label" "$secs" "$(echo "$kb / 1024" | bc -l)"
}

# The allowance that holds about a tenth of the variants: the genotype codes
# take N bytes a variant.
small=$(echo "scale=4; ($n * $variants / 10 + 8 * 1048576) / 1073741824" | bc -l)
machine_note
echo "variance QTLs of $probes probes x $n individuals x $variants variants, $threads threads"
for method in drm svlm; do
  run "$method cis, --mem 4 (one slice)" "${method}_big" --vqtl-mtd "$method" --mem 4
  run "$method cis, --mem $small (slices)" "${method}_small" --vqtl-mtd "$method" --mem "$small"
  grep -h "variant load len" "$data/${method}_small.log" | tail -1 | sed 's/^/    /'
  cmp "$data/${method}_big.besd" "$data/${method}_small.besd" && echo "    the two .besd files are identical"
done
for method in drm svlm; do
  run "$method trans, a tenth of the probes" "${method}_trans" --vqtl-mtd "$method" --trans \
    --pthresh 1e-4 --mem 4 --task-num 10 --task-id 1
done

# Both cis runs of the large allowance, their wall seconds together.
both_cis() {
  local a b
  a=$(wall_seconds "$varn" --vqtl --vqtl-mtd drm --geno "$data/geno" --pheno-bod "$data/expr" \
    --thread-num "$threads" --mem 4 --out "$data/drm_big")
  b=$(wall_seconds "$varn" --vqtl --vqtl-mtd svlm --geno "$data/geno" --pheno-bod "$data/expr" \
    --thread-num "$threads" --mem 4 --out "$data/svlm_big")
  echo "$a + $b" | bc -l
}

# The reference: the same cis tests in numpy, per probe vectorised over its
# window; its last line is its time. With "check" it compares the betas
# with varn's instead.
reference() {
OMP_NUM_THREADS=$threads "$python" - "$data" "${1:-}" <<'PY'
import sys, time
import numpy as np
d = sys.argv[1]
t0 = time.perf_counter()
fam = [l.split()[:2] for l in open(d + "/geno.fam")]
bim = [l.split("\t") for l in open(d + "/geno.bim")]
chrom = np.array([int(b[0]) for b in bim]); pos = np.array([int(b[3]) for b in bim])
n, V = len(fam), len(bim)
raw = (n + 3) // 4
packed = np.fromfile(d + "/geno.bed", dtype=np.uint8, offset=3).reshape(V, raw)
codes = np.stack([(packed >> (2 * k)) & 3 for k in range(4)], axis=2).reshape(V, raw * 4)[:, :n]
geno = np.array([2.0, np.nan, 1.0, 0.0])[codes]          # 00 -> 2, 01 -> missing, 10 -> 1, 11 -> 0
oii = [l.split()[:2] for l in open(d + "/expr.oii")]
row = {tuple(k): i for i, k in enumerate(fam)}
geno = geno[:, [row[tuple(k)] for k in oii]]
opi = [l.split() for l in open(d + "/expr.opi")]
P = len(opi)
vals = np.fromfile(d + "/expr.bod", dtype="<f8", offset=12).reshape(P, n)
vals[(vals == -9) | (vals >= 1e9)] = np.nan

def slope(x, y):
    ok = ~np.isnan(x) & ~np.isnan(y)
    m = ok.sum(1)
    xm = np.where(ok, x, 0).sum(1) / m
    ym = np.where(ok, y, 0).sum(1) / m
    dx = np.where(ok, x - xm[:, None], 0); dy = np.where(ok, y - ym[:, None], 0)
    sxx = (dx * dx).sum(1)
    b = (dx * dy).sum(1) / sxx
    r = np.where(ok, dy - b[:, None] * dx, 0)
    return b, np.sqrt((r * r).sum(1) / (m - 2) / sxx), ym - b * xm

results = {"drm": [], "svlm": []}
for k in range(P):
    c, p = int(opi[k][0]), int(opi[k][2])
    w = np.nonzero((chrom == c) & (pos >= p - 2000000) & (pos <= p + 2000000))[0]
    G = geno[w]
    Y = np.broadcast_to(vals[k], G.shape).copy()
    Y[np.isnan(G)] = np.nan
    D = np.full_like(Y, np.nan)
    for g in (0.0, 1.0, 2.0):
        Yg = np.where(G == g, Y, np.nan)
        with np.errstate(all="ignore"):
            import warnings
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                med = np.nanmedian(Yg, axis=1)
        D = np.where(G == g, np.abs(Y - med[:, None]), D)
    results["drm"].append((w, slope(G, D)[0]))
    b, _, a = slope(G, Y)
    R2 = (Y - a[:, None] - b[:, None] * G) ** 2
    results["svlm"].append((w, slope(G, R2)[0]))
t1 = time.perf_counter()
if sys.argv[2] != "check":
    print(t1 - t0)
    sys.exit(0)
for method in ("drm", "svlm"):
    raw = open(d + "/%s_big.besd" % method, "rb").read()
    h = np.frombuffer(raw, "<i4", 16); Pn = int(h[3])
    Vs = int(np.frombuffer(raw, "<u8", 1, 64)[0])
    off = np.frombuffer(raw, "<u8", 2 * Pn + 1, 72).astype(np.int64)
    base = 72 + (2 * Pn + 1) * 8
    rows = np.frombuffer(raw, "<u4", Vs, base); vals_ = np.frombuffer(raw, "<f4", Vs, base + 4 * Vs)
    worst, differ = 0.0, 0
    for k in range(Pn):
        w, b = results[method][k]
        got = dict(zip(rows[off[2 * k]:off[2 * k + 1]].tolist(), vals_[off[2 * k]:off[2 * k + 1]].tolist()))
        tested = {j: bj for j, bj in zip(w.tolist(), b.tolist()) if np.isfinite(bj)}
        differ += set(got) != set(tested)
        for j, bj in tested.items():
            if j in got:
                worst = max(worst, abs(got[j] - bj) / max(1.0, abs(bj)))
    print("  %s: %d probes whose stored variants differ from numpy's tests; largest relative "
          "difference of the betas %.1e" % (method, differ, worst))
PY
}

interleave "varn drm and svlm, cis" both_cis "numpy/SciPy, the same tests" reference
reference check
