#!/usr/bin/env bash
# Runs every benchmark script of bench/ with the build directory of the
# given binary (bench/run_all.sh build/bin/varn); each script takes the
# build directory or the binary as its first argument. A script that fails
# is reported and the others still run; the status is 1 when any failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
varn=${1:-$here/../build/bin/varn}
build=$(cd "$(dirname "$varn")/.." && pwd)
source "$here/lib.sh"
machine_note
failed=0
for script in "$here"/*.sh; do
  case "$(basename "$script")" in run_all.sh | lib.sh) continue ;; esac
  echo "== $(basename "$script")"
  if ! bash "$script" "$build"; then
    echo "FAILED: $(basename "$script")"
    failed=1
  fi
done
exit $failed
