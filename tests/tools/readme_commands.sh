#!/usr/bin/env bash
# Runs the command blocks of the README the way a user would, so that the
# manual cannot drift from the program.
#
#   tests/tools/readme_commands.sh BUILD_DIR [SOURCE_DIR]
#
# The build is installed with `cmake --install` into a scratch prefix (which
# also checks the install rule and that the installed binary finds its
# libraries), the prefix's bin goes first on PATH, and the repository's
# example/ and tests/data/ are copied into a scratch working directory that
# stands for the repository root. Then every block fenced as ```sh runs, in
# README order, with `bash -e -o pipefail` in that directory (files written
# by one block are there for the next; variables are not). A block fails the
# test when it ends with a non-zero status. (Under pipefail a reader that
# stops early, `cmd | head`, can fail its writer with SIGPIPE: the README
# puts `head` first in a pipeline.)
#
# A block fenced as ```output right after a ```sh block is what that block
# prints (standard output and standard error together). Its lines are
# compared with the printed lines in order, each line with its runs of
# blanks and tabs made one space, its ends trimmed and carriage returns
# taken as line ends: a line "..." stands for any number of printed lines;
# without "..." at the start the first line must be the first printed one,
# and without it at the end the last must be the last. Lines that name the clock or the host (the start and
# finish lines, the banner's build time, "Hostname:", "Computational time",
# the module's temporary directory) are left out on both sides. Blocks of
# any other fence language are not run.
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SOURCE_DIR]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
SRC=$(cd "${2:-$(dirname "$0")/../..}" && pwd)
README=$SRC/README.md

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/varn_readme.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

# The install rule: the installed binary must run from its prefix.
if ! cmake --install "$BUILD" --prefix "$SCRATCH/prefix" > "$SCRATCH/install.log" 2>&1; then
  cat "$SCRATCH/install.log"
  echo "FAILED: cmake --install $BUILD --prefix <scratch>" >&2
  exit 1
fi
if [ ! -x "$SCRATCH/prefix/bin/varn" ]; then
  echo "FAILED: the install did not put bin/varn under its prefix" >&2
  exit 1
fi
export PATH="$SCRATCH/prefix/bin:$PATH"

WORK=$SCRATCH/repo
mkdir -p "$WORK/tests"
cp -R "$SRC/example" "$WORK/example"
cp -R "$SRC/tests/data" "$WORK/tests/data"

# Split the README into blocks: blocks/N.sh and, where one follows, N.out.
BLOCKS=$SCRATCH/blocks
mkdir -p "$BLOCKS"
awk -v dir="$BLOCKS" '
  function flush() { if (file != "") close(file); file = "" }
  /^```/ {
    if (in_block) { in_block = 0; flush(); if (kind == "sh") last_sh = n; else last_sh = 0; next }
    lang = substr($0, 4); sub(/[ \t].*/, "", lang)
    in_block = 1; kind = lang
    if (lang == "sh") { n++; file = sprintf("%s/%03d.sh", dir, n);
                        printf "# README line %d\n", NR > file }
    else if (lang == "output" && last_sh) file = sprintf("%s/%03d.out", dir, last_sh)
    else file = ""
    next
  }
  in_block && file != "" { print > file }
  END { if (in_block) { print "unterminated code block" > "/dev/stderr"; exit 1 } }
' "$README" || exit 1

# Lines that name the clock or the host, and the normalisation of a line.
normalise() {
  tr '\r' '\n' | sed -e 's/\x1b\[[0-9;]*m//g' \
      -e 's/[[:blank:]][[:blank:]]*/ /g' -e 's/^ //' -e 's/ $//' |
    grep -v -E '^(Analysis started at|Analysis finished|Hostname:|Computational time|\* Build at)|varntmp_' || true
}

# compare EXPECTED ACTUAL: the expected lines, cut into runs by "..." lines,
# against the printed ones. Each run must appear as consecutive printed
# lines after the one before it; the first at the start unless "..." leads,
# the last at the end unless "..." closes. Prints why on a mismatch and
# returns 1.
compare() {
  awk '
    NR == FNR { want[++ne] = $0; next }
    { act[++na] = $0 }
    function matches_at(p, from, to,    k) {
      if (p < 1 || p + (to - from) > na) return 0
      for (k = from; k <= to; k++) if (act[p + k - from] != want[k]) return 0
      return 1
    }
    END {
      pos = 1; i = 1
      while (i <= ne) {
        gap = 0
        while (i <= ne && want[i] == "...") { gap = 1; i++ }
        if (i > ne) { pos = na + 1; break }
        from = i
        while (i <= ne && want[i] != "...") i++
        to = i - 1
        last = (i > ne)
        if (last) {
          # the closing run: at the end of the printed lines
          p = na - (to - from)
          if (!gap && p != pos) p = -1
          if (p < pos || !matches_at(p, from, to)) {
            printf "the last shown lines (from \"%s\") are not the last printed\n", want[from]
            if (pos <= na) printf "printed from there: %s\n", act[pos]
            exit 1
          }
          pos = na + 1
          break
        }
        if (!gap) {
          if (!matches_at(pos, from, to)) {
            printf "expected: %s\nprinted:  %s\n", want[from], (pos > na ? "(nothing more)" : act[pos])
            exit 1
          }
        } else {
          while (pos <= na && !matches_at(pos, from, to)) pos++
          if (pos > na) { printf "shown lines not printed, from: %s\n", want[from]; exit 1 }
        }
        pos += to - from + 1
      }
      if (ne > 0 && want[ne] != "..." && pos <= na) {
        printf "printed more than shown, from: %s\n", act[pos]; exit 1
      }
    }' "$1" "$2"
}

failed=0
count=0
for block in "$BLOCKS"/*.sh; do
  count=$((count + 1))
  where=$(head -1 "$block")
  out=$SCRATCH/printed.txt
  (cd "$WORK" && bash -e -o pipefail "$block") > "$out" 2>&1
  status=$?
  if [ $status -ne 0 ]; then
    echo "FAILED ($where): the block ended with status $status" >&2
    sed 's/^/    /' "$block" >&2
    echo "  printed:" >&2
    tail -20 "$out" | sed 's/^/    /' >&2
    failed=$((failed + 1))
    continue
  fi
  expected=${block%.sh}.out
  if [ -f "$expected" ]; then
    normalise < "$expected" > "$SCRATCH/exp.norm"
    normalise < "$out" > "$SCRATCH/act.norm"
    if ! why=$(compare "$SCRATCH/exp.norm" "$SCRATCH/act.norm"); then
      echo "FAILED ($where): the output differs from the README" >&2
      echo "$why" | sed 's/^/    /' >&2
      failed=$((failed + 1))
    fi
  fi
done

if [ $count -eq 0 ]; then
  echo "FAILED: no sh block found in $README" >&2
  exit 1
fi
if [ $failed -ne 0 ]; then
  echo "$failed of $count README blocks failed" >&2
  exit 1
fi
echo "all $count README blocks ran as shown"
