#!/usr/bin/env bash
# Builds the package with AddressSanitizer and UBSan into out/sanitize/lib
# and runs the test suite, a fuzz run and a short soak run (tools/soak.R)
# under them. Usage (from the package directory):
#   [SOAK_COUNT=cycles] tools/sanitize.sh [FUZZ_COUNT]
#
# R itself is not built with ASan, so the ASan runtime must be the first
# library in the process: it is preloaded (LD_PRELOAD, the libasan of the gcc
# that compiles the package). Leak detection is off (detect_leaks=0) because
# R does not free everything at exit and LeakSanitizer would report R's own
# memory; `make valgrind` checks our leaks. Any ASan or UBSan report aborts R
# with a non-zero status, which fails this script.
set -euo pipefail
cd "$(dirname "$0")/.."

work=out/sanitize
tools/install-variant.sh "$work" tools/sanitize.Makevars

export LD_PRELOAD="$(gcc -print-file-name=libasan.so)"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:exitcode=23
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export R_LIBS="$PWD/$work/lib"
Rscript tools/suite-and-fuzz.R "${1:-5000}"
Rscript tools/soak.R "${SOAK_COUNT:-50}"
