#!/usr/bin/env bash
# Builds that users elsewhere get, side by side with the package in out/lib
# (g++, the system's CGAL), which must be installed:
#  - configure stops with its message when no CGAL is found: a CGAL_DIR that
#    holds none, and the default paths switched off;
#  - CGAL 6 (Debian trixie's headers, unpacked under out/, never installed),
#    through --configure-vars, with the test suite and a fuzz run on it;
#  - clang++ at -Wall -Wextra -pedantic, without a warning;
#  - the outcomes of tools/probe.R identical to the last bit in all three.
# Usage (from the package directory): tools/portability.sh [PROBE_COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
work=$PWD/out/portability
probes=${1:-300}
rm -rf "$work" && mkdir -p "$work"

fail() { echo "portability: $*" >&2; exit 1; }

# R CMD INSTALL with these arguments must fail with configure's message.
expect_missing_cgal() {
  local label=$1 log="$work/no-cgal.log"
  shift
  if tools/install-variant.sh "$work/no-cgal" /dev/null "$@" > "$log" 2>&1; then
    fail "$label: installed without CGAL"
  fi
  for words in "Tavrel cannot be built" "CGAL >= 5.5" "libcgal-dev libeigen3-dev libgmp-dev" \
               "CGAL-devel" "brew install cgal" "RcppCGAL" "--configure-vars='CGAL_DIR="; do
    grep -qF -- "$words" "$log" || { cat "$log" >&2; fail "$label: no '$words' in the message"; }
  done
  echo "configure without CGAL ($label): stops with its message"
}
mkdir -p "$work/empty"
expect_missing_cgal "a CGAL_DIR without CGAL" --configure-vars="CGAL_DIR=$work/empty"
expect_missing_cgal "default paths off" --configure-vars="TAVREL_DEFAULT_PATHS=no"

# CGAL 6.
tools/fetch-trixie-cgal.sh "$work/cgal6"
tools/install-variant.sh "$work/cgal6-build" /dev/null \
  --configure-vars="CGAL_DIR=$work/cgal6/usr" > "$work/cgal6-build.log" 2>&1 ||
  { cat "$work/cgal6-build.log" >&2; fail "the build against CGAL 6 failed"; }
grep -E '^CGAL 6\.' "$work/cgal6-build.log" || fail "configure did not take CGAL 6"
R_LIBS="$work/cgal6-build/lib" Rscript tools/suite-and-fuzz.R 500

# clang++.
tools/install-variant.sh "$work/clang" tools/clang.Makevars > "$work/clang.log" 2>&1 ||
  { cat "$work/clang.log" >&2; fail "the clang++ build failed"; }
grep -q '^clang++' "$work/clang.log" || fail "the clang++ build did not use clang++"
if grep -n 'warning:' "$work/clang.log"; then fail "clang++ warned"; fi
echo "clang++ -Wall -Wextra -pedantic: no warning"

# The same bits everywhere; the three builds are probed side by side.
probing=()
for build in gcc:out/lib cgal6:"$work/cgal6-build/lib" clang:"$work/clang/lib"; do
  R_LIBS="${build#*:}" Rscript tools/probe.R "$work/probe-${build%%:*}.rds" "$probes" \
    > "$work/probe-${build%%:*}.log" 2>&1 &
  probing+=("${build%%:*}:$!")
done
for run in "${probing[@]}"; do
  wait "${run#*:}" || { cat "$work/probe-${run%%:*}.log" >&2; fail "the probe of ${run%%:*} failed"; }
done
for other in cgal6 clang; do
  echo -n "g++ and CGAL 5 against $other: "
  Rscript tools/probe.R --compare "$work/probe-gcc.rds" "$work/probe-$other.rds"
done
