#!/usr/bin/env bash
# Builds the package with ThreadSanitizer into out/tsan/lib and runs the
# tests of threads, triangulations and queries outside the hull, then a fuzz
# run (1,000 cases of every function by default), all with 4 threads a call
# (option Tavrel.threads). Usage (from the package directory):
#   tools/tsan.sh [FUZZ_COUNT]
#
# R is not built with TSan, so its runtime is preloaded into R's binary,
# which runs here without its shell wrapper (the shell does not start with
# the runtime in it). R's own code is not instrumented and cannot be
# reported; ours and CGAL's as we call it are (tools/tsan.supp names the one
# report of a library we do not call from threads). Any report ends R with a
# non-zero status, which fails this script.
set -euo pipefail
cd "$(dirname "$0")/.."

# With TBB, as the package is built where it is found, so that the parallel
# insertion in space is checked: it runs on our own threads, with CGAL's
# concurrent containers and grid of locks (their code is compiled here, so
# instrumented). No TBB scheduler runs, whose synchronisation in libtbb TSan
# could not see; TBB's allocator only hands out memory during a build.
work=out/tsan
tools/install-variant.sh "$work" tools/tsan.Makevars

r_home=$(R RHOME)
directories=$(Rscript -e 'cat(R.home("share"), R.home("include"), R.home("doc"))')
read -r share include doc <<< "$directories"
R_HOME="$r_home" R_SHARE_DIR="$share" R_INCLUDE_DIR="$include" R_DOC_DIR="$doc" \
  LD_LIBRARY_PATH="$r_home/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  R_LIBS="$PWD/$work/lib" TSAN_OPTIONS=halt_on_error=1:exitcode=66:report_signal_unsafe=0:suppressions=$PWD/tools/tsan.supp \
  LD_PRELOAD="$(gcc -print-file-name=libtsan.so)" \
  "$r_home/bin/exec/R" --no-echo --no-restore \
  -e 'options(Tavrel.threads = 4L)' -e 'source("tools/suite-and-fuzz.R")' \
  --args "${1:-1000}" "threads|triangulation|outside|weights"
