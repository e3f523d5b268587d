# Shared by the benchmark scripts (sourced, not run).
# bench_program BUILD NAME: builds the timing program bench/NAME.cpp in the
# build directory BUILD and prints its path.
bench_program() {
  cmake --build "$1" --target "$2" >/dev/null
  echo "$(cd "$1" && pwd)/bench/$2"
}

# skip_without TOOL: ends the calling script (status 0) with a note when the
# reference tool TOOL is not installed.
skip_without() {
  if ! command -v "$1" >/dev/null; then
    echo "$1 not found: skipped"
    exit 0
  fi
}

# wall_seconds COMMAND...: runs COMMAND (its output discarded) and prints its
# wall time in seconds. A failing command ends the script.
wall_seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

# median: the median of the numbers on standard input, one per line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Number of rounds of every interleaved comparison: BENCH_ROUNDS, at least 3.
bench_rounds() {
  local r=${BENCH_ROUNDS:-3}
  [ "$r" -lt 3 ] && r=3
  echo "$r"
}

# interleave LABEL_A FUNC_A LABEL_B FUNC_B: runs the shell functions FUNC_A
# (varn's side) and FUNC_B (the reference's) in turn, A B A B ..., for
# bench_rounds rounds, so that both see the same load of the machine. Each
# function prints the seconds it measured (a whole run, or the part it
# times itself) on its last line. Prints both medians and the median of the
# rounds' ratios A / B, and leaves them in BENCH_A, BENCH_B and BENCH_RATIO.
interleave() {
  local la=$1 fa=$2 lb=$3 fb=$4 rounds a b ta tb ratios="" as="" bs=""
  rounds=$(bench_rounds)
  for _ in $(seq "$rounds"); do
    ta=$("$fa" | tail -1)
    tb=$("$fb" | tail -1)
    if ! [[ $ta =~ ^[0-9.]+$ && $tb =~ ^[0-9.]+$ ]]; then
      echo "a timing failed: '$ta' '$tb'" >&2
      return 1
    fi
    as="$as$ta"$'\n'
    bs="$bs$tb"$'\n'
    ratios="$ratios$(echo "$ta / $tb" | bc -l)"$'\n'
  done
  BENCH_A=$(printf '%s' "$as" | median)
  BENCH_B=$(printf '%s' "$bs" | median)
  BENCH_RATIO=$(printf '%s' "$ratios" | median)
  printf '  %-44s %9.3f s  (median of %d)\n' "$la" "$BENCH_A" "$rounds"
  printf '  %-44s %9.3f s\n' "$lb" "$BENCH_B"
  printf '  %-44s %9.2f   (median of the %d rounds'"'"' ratios)\n' "ratio" "$BENCH_RATIO" "$rounds"
}

# machine_note: cores and load, printed at the head of a benchmark.
machine_note() {
  echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
}
