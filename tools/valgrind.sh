#!/usr/bin/env bash
# Builds the package for valgrind (tools/valgrind.Makevars) into
# out/valgrind/lib and runs the test suite, a fuzz run and a short soak run
# (tools/soak.R) under valgrind's memcheck. Usage (from the package
# directory):
#   [TESTS=regex] [SOAK_COUNT=cycles] tools/valgrind.sh [FUZZ_COUNT]
#
# Children (the interrupt tests' Rscripts) run under valgrind too.
# Fails on any invalid read, write or free, any use of an uninitialised
# value, and any overlapping copy or leak whose stack passes through
# Tavrel.so; R's own memory that it keeps until exit is not ours and is not
# counted (tools/valgrind-findings.awk). The whole log stays in
# out/valgrind/ for reading.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind > /dev/null || {
  echo "valgrind is missing: apt-get install -y --no-install-recommends valgrind" >&2
  exit 2
}

# The whole run takes the better part of an hour under valgrind, most of it
# in the fuzz: its test file and the fuzz run. TESTS=regex (matched against
# the test file names) picks files, so that parts can run side by side, each
# in a clone of its own (the build goes to out/valgrind).
tests="${TESTS:-.}"
out=out/valgrind
tools/install-variant.sh "$out" tools/valgrind.Makevars
export R_LIBS="$PWD/$out/lib"
memcheck="valgrind --leak-check=full --num-callers=40 --trace-children=yes --log-file=$PWD/$out/memcheck.%p"
status=0
R -d "$memcheck" --vanilla --no-echo -f tools/suite-and-fuzz.R --args "${1:-300}" "$tests" || status=$?
# Sourced, not read with -f: a forked worker's exit can move the offset of a
# script file it shares with R, which then reads part of it again.
R -d "$memcheck" --vanilla --no-echo -e 'source("tools/soak.R")' --args "${SOAK_COUNT:-50}" ||
  status=$?

awk -f tools/valgrind-findings.awk "$out"/memcheck.* > "$out/findings.txt"
grep -h "ERROR SUMMARY\|definitely lost:\|indirectly lost:\|possibly lost:" "$out"/memcheck.* || true
if [ -s "$out/findings.txt" ]; then
  echo "valgrind: findings in our code (see $out/findings.txt):" >&2
  head -n 60 "$out/findings.txt" >&2
  exit 1
fi
[ "$status" = 0 ] || { echo "the run under valgrind failed (status $status)" >&2; exit "$status"; }
echo "valgrind: no invalid access and no leak from Tavrel"
