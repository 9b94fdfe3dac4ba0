#!/usr/bin/env bash
# Runs the test suite and a fuzz run under valgrind's memcheck, with the
# package installed in build/lib (or the library in R_LIBS). Usage (from the
# package directory): [TESTS=regex] tools/valgrind.sh [FUZZ_COUNT]
#
# Children (the interrupt tests' Rscripts) run under valgrind too.
# Fails on any invalid read, write or free, any use of an uninitialised
# value, and any leak whose allocation stack passes through Tavrel.so; R's
# own memory that it keeps until exit is not ours and is not counted. The
# whole log stays in build/valgrind/ for reading.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind > /dev/null || {
  echo "valgrind is missing: apt-get install -y --no-install-recommends valgrind" >&2
  exit 2
}

# Under valgrind the decimal grids of the space and any-dimension test files
# take hours (the any-dimension file did not finish in 45 minutes), most
# likely because of the rounding described below, which sends their
# predicates to exact arithmetic. By default those files are left out (the fuzz cases still reach all three entry
# points, grids included, at small sizes); TESTS=. runs every file.
tests="${TESTS:-^(fuzz|interface|interrupt|line)$}"
out=build/valgrind
mkdir -p "$out" && rm -f "$out"/memcheck.*
export R_LIBS="${R_LIBS:-$PWD/build/lib}"
status=0
R -d "valgrind --leak-check=full --num-callers=40 --trace-children=yes --log-file=$PWD/$out/memcheck.%p" \
  --vanilla --no-echo -f tools/suite-and-fuzz.R --args "${1:-300}" "$tests" || status=$?

awk -f tools/valgrind-findings.awk "$out"/memcheck.* > "$out/findings.txt"
grep -h "ERROR SUMMARY\|definitely lost:\|indirectly lost:\|possibly lost:" "$out"/memcheck.* || true
if [ -s "$out/findings.txt" ]; then
  echo "valgrind: findings in our code (see $out/findings.txt):" >&2
  head -n 60 "$out/findings.txt" >&2
  exit 1
fi
# valgrind keeps rounding to nearest where CGAL's interval filters switch the
# rounding mode, so under it some geometric answers, and with them some test
# expectations, come out differently (status 1). Only memcheck's findings and
# a crash count here.
case "$status" in
  0) ;;
  1) echo "valgrind: some expectations differ under valgrind's rounding; not counted" >&2 ;;
  *) echo "the run under valgrind failed (status $status)" >&2; exit "$status" ;;
esac
echo "valgrind: no invalid access and no leak from Tavrel"
