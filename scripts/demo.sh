#!/usr/bin/env bash
# Runs a representative analysis on the example data of the repository.
set -eu
varn=${1:-build/bin/varn}
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/demo_output"
mkdir -p "$out"
varn=$(cd "$(dirname "$varn")" && pwd)/$(basename "$varn")
cd "$out"
"$varn" --out "$out/demo/run"
echo
echo "Demo finished: output and log under $out/demo (log: $out/demo/run_1_1.log)"
