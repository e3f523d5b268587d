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

# report_rounds LABEL_A LABEL_B FILE: FILE holds one line "A B" per round
# (varn's and the reference's seconds, measured one right after the other).
# Prints both medians and the median of the rounds' ratios A / B, and leaves
# them in BENCH_A, BENCH_B and BENCH_RATIO.
report_rounds() {
  local rounds
  rounds=$(grep -c . "$3")
  BENCH_A=$(cut -d' ' -f1 "$3" | median)
  BENCH_B=$(cut -d' ' -f2 "$3" | median)
  BENCH_RATIO=$(awk '{ print $1 / $2 }' "$3" | median)
  printf '  %-44s %9.3f s  (median of %d)\n' "$1" "$BENCH_A" "$rounds"
  printf '  %-44s %9.3f s\n' "$2" "$BENCH_B"
  printf '  %-44s %9.2f   (median of the %d rounds'"'"' ratios)\n' "ratio" "$BENCH_RATIO" "$rounds"
}

# is_seconds TEXT: whether TEXT is a plain non-negative number.
is_seconds() { [[ $1 =~ ^[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?$ ]]; }

# interleave LABEL_A FUNC_A LABEL_B FUNC_B: runs the shell functions FUNC_A
# (varn's side) and FUNC_B (the reference's) in turn, A B A B ..., for
# bench_rounds rounds, so that both see the same load of the machine. Each
# function prints the seconds it measured (a whole run, or the part it
# times itself) on its last line. Reports as report_rounds does.
interleave() {
  local la=$1 fa=$2 lb=$3 fb=$4 ta tb pairs
  pairs=$(mktemp)
  for _ in $(seq "$(bench_rounds)"); do
    ta=$("$fa" | tail -1)
    tb=$("$fb" | tail -1)
    if ! is_seconds "$ta" || ! is_seconds "$tb"; then
      echo "a timing failed: '$ta' '$tb'" >&2
      rm -f "$pairs"
      return 1
    fi
    echo "$ta $tb" >> "$pairs"
  done
  report_rounds "$la" "$lb" "$pairs"
  rm -f "$pairs"
}

# machine_note: cores and load, printed at the head of a benchmark.
machine_note() {
  echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

# The references' numpy and the peer tools run on the OpenBLAS build varn
# is linked with (Debian's OpenMP build) even where the system's BLAS
# alternative names another build, so that both sides use the same BLAS.
openmp_blas=/usr/lib/x86_64-linux-gnu/openblas-openmp
if [ -d "$openmp_blas" ]; then
  export LD_LIBRARY_PATH=$openmp_blas${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
fi
