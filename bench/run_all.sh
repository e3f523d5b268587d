#!/usr/bin/env bash
# Runs every benchmark script of bench/ with the build directory of the
# given binary (bench/run_all.sh build/bin/varn); each script takes the
# build directory or the binary as its first argument.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
varn=${1:-$here/../build/bin/varn}
build=$(cd "$(dirname "$varn")/.." && pwd)
for script in "$here"/*.sh; do
  [ "$(basename "$script")" = run_all.sh ] && continue
  echo "== $(basename "$script")"
  "$script" "$build"
done
