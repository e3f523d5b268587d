# Shared by the benchmark scripts (sourced).
# bench_program BUILD NAME: builds the timing program bench/NAME.cpp in the
# build directory BUILD and prints its path.
bench_program() {
  cmake --build "$1" --target "$2" >/dev/null
  echo "$(cd "$1" && pwd)/bench/$2"
}
