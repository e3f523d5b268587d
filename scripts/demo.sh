#!/usr/bin/env bash
# Runs a representative varn command and says where its output went.
# For now that is the program entry itself: banner, run log, option check.
set -euo pipefail
varn=${1:-build/bin/varn}
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/demo_output"
varn=$(cd "$(dirname "$varn")" && pwd)/$(basename "$varn")
rm -rf "$out"
mkdir -p "$out"
cd "$out"
# The log's directory (demo/) is created by varn itself, with mode 0700.
"$varn" --out demo/run | tee screen.txt

# --- Omics data sets: the example efile converted to a BOD set ---
"$varn" --efile "$here/example/omics/expression.efile.txt" --tpm --make-bod \
  --out demo/expression | tee -a screen.txt
# --- end of omics data sets ---

echo
echo "Demo finished."
echo "  run log:        $out/demo/run_1_1.log"
echo "  screen output:  $out/screen.txt"
echo "  example BOD set: $out/demo/expression.bod, .oii, .opi"
