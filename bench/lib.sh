# Shared by the benchmark scripts (sourced).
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
