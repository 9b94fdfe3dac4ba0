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

# Without TBB, so without the parallel insertion in space (our own threads,
# compiled only with TBB): with it CGAL's concurrent containers take memory
# from TBB's scalable allocator, whose hand-over of blocks between threads
# (as tiles build and drop structures at once) lives in libtbbmalloc, which
# is not instrumented, so TSan reports the reuse as races.
work=out/tsan
TAVREL_TBB=no tools/install-variant.sh "$work" tools/tsan.Makevars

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
