# Quick start on Debian: `make demo` (installs what building needs, builds
# the package with its vignette, runs an example), `make test` (the whole
# test suite), `make check` (R CMD check --as-cran) and `make portability`
# (CGAL 6, clang++, configure's message when CGAL is missing).
R_LIB   := out/lib
RSCRIPT := R_LIBS=$(CURDIR)/$(R_LIB) Rscript
JOBS    := $(shell nproc)
SUDO    := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
SOURCES := DESCRIPTION NAMESPACE configure $(wildcard R/*.R src/*.cpp src/*.h src/core/*.cpp src/core/*.h src/Makevars.in) \
           $(wildcard inst/* vignettes/*)
TARBALL := out/Tavrel_$(shell sed -n 's/^Version: *//p' DESCRIPTION).tar.gz

# The Debian packages each step needs: building (with the vignette), the
# tests, the check.
# R asks for the packages named in LinkingTo (BH, RcppEigen) even where the
# system's Boost and Eigen serve. TBB builds samples in space on several threads.
BUILD_DEBS := r-base-dev libcgal-dev libeigen3-dev libgmp-dev libtbb-dev r-cran-matrix r-cran-bh \
              r-cran-rcppeigen
# R CMD check wants checkbashisms (devscripts) for configure, and qpdf.
CHECK_DEBS := devscripts qpdf
PORTABILITY_DEBS := clang
TEST_DEBS  := r-cran-testthat r-cran-geometry r-cran-sf r-cran-terra r-cran-stars r-cran-future \
              r-cran-future.apply r-cran-future.batchtools r-cran-progressr
DOC_DEBS   := r-cran-knitr r-cran-rmarkdown pandoc
# A one-node Slurm cluster for `make cluster`, not for CI.
SLURM_DEBS := slurm-wlm munge
DEBS       := $(BUILD_DEBS) $(DOC_DEBS)

.PHONY: deps debs install demo test vignette check portability clean fuzz soak sanitize valgrind tsan bench scale cluster

# Installs the Debian packages in DEBS that are not there yet.
deps:
	@missing=$$(for p in $(DEBS); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

# Every Debian package the targets above need, for CI to install at once.
debs:
	@echo $(BUILD_DEBS) $(TEST_DEBS) $(DOC_DEBS) $(CHECK_DEBS) $(PORTABILITY_DEBS)

# The source tarball, its vignette built, installed into out/lib, so that
# vignette("tavrel") finds it there: R CMD build installs the package once
# more, into a folder of its own, to run the vignette.
$(R_LIB)/Tavrel/DESCRIPTION: $(SOURCES) | deps
	mkdir -p $(R_LIB)
	rm -f $(TARBALL)
	cd out && MAKEFLAGS=-j$(JOBS) R CMD build ..
	MAKEFLAGS=-j$(JOBS) R CMD INSTALL --no-test-load --library=$(R_LIB) $(TARBALL)

install: $(R_LIB)/Tavrel/DESCRIPTION

demo: install
	$(RSCRIPT) inst/demo.R

# Ends with the line "N passed, N failed" (expectations; an error in a test
# counts as a failure), and fails when N failed is not 0. Not CRAN's run: the
# tests may ask for up to 8 threads.
test: install
	@$(MAKE) --no-print-directory deps DEBS="$(TEST_DEBS)"
	NOT_CRAN=true $(RSCRIPT) -e 'results <- as.data.frame(testthat::test_dir("tests/testthat", package = "Tavrel", load_package = "installed", reporter = testthat::SummaryReporter$$new(), stop_on_failure = FALSE))' \
	  -e 'failed <- sum(results$$failed) + sum(results$$error)' \
	  -e 'cat(sprintf("%d passed, %d failed\n", sum(results$$passed), failed))' \
	  -e 'quit(status = failed > 0)'

# The same as install, by its older name.
vignette: install

# R CMD check --as-cran offline (no remote checks, no clock to compare file
# times with) on the built tarball, with CRAN's limit of 2 cores; fails on an
# ERROR, a WARNING or a NOTE that cran-comments.md does not explain
# (tools/check-notes.sh). An example may take 10 s, not 5: loading terra's
# namespace alone takes 2.5 to 4.5 s on the machines CI runs on.
check: deps
	@$(MAKE) --no-print-directory deps DEBS="$(TEST_DEBS) $(DOC_DEBS) $(CHECK_DEBS)"
	rm -rf out/check && mkdir -p out/check && cd out/check && MAKEFLAGS=-j$(JOBS) R CMD build ../.. && \
	  _R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false \
	  _R_CHECK_SYSTEM_CLOCK_=false _R_CHECK_EXAMPLE_TIMING_THRESHOLD_=10 \
	  _R_CHECK_LIMIT_CORES_=true MAKEFLAGS=-j$(JOBS) R CMD check --as-cran --no-manual Tavrel_*.tar.gz
	tools/check-notes.sh out/check/Tavrel.Rcheck/00check.log cran-comments.md

# Builds and tests against CGAL 6 (Debian trixie's headers, unpacked, not
# installed), builds with clang++ free of warnings, compares the results of
# these builds to the last bit, and checks configure's message without CGAL.
portability: install
	@$(MAKE) --no-print-directory deps DEBS="$(TEST_DEBS) $(PORTABILITY_DEBS)"
	tools/portability.sh

# Reliability runs (tools/): a long fuzz run of FUZZ_COUNT cases of every
# function, `make fuzz FUZZ_COUNT=1e6 FUZZ_SEED=7` (it prints the cases and
# problems of each); a soak run of build / query / drop cycles, `make soak
# SOAK_COUNT=1000`; the tests, a fuzz run and a short soak run (SOAK_COUNT,
# 50 cycles by default there) under ASan and UBSan, under valgrind's
# memcheck, and (`make tsan`) threaded under ThreadSanitizer. Each fails on
# a finding.
FUZZ_COUNT ?= 100000
FUZZ_SEED  ?= 1
SOAK_COUNT ?= 10000

fuzz: install
	$(RSCRIPT) tools/fuzz.R $(FUZZ_COUNT) $(FUZZ_SEED)

soak: install
	$(RSCRIPT) tools/soak.R $(SOAK_COUNT)

sanitize: deps
	@$(MAKE) --no-print-directory deps DEBS="$(TEST_DEBS)"
	tools/sanitize.sh

valgrind: deps
	@$(MAKE) --no-print-directory deps DEBS="$(TEST_DEBS)"
	tools/valgrind.sh

# The threaded tests and a fuzz run, 4 threads a call, under ThreadSanitizer.
tsan: deps
	@$(MAKE) --no-print-directory deps DEBS="$(TEST_DEBS)"
	tools/tsan.sh

# Benchmarks against the peers and a bare CGAL loop (bench/, the loop compiled
# with g++): `make bench`, or `make bench QUICK=1` for small sizes. Writes out/bench/results.csv and out/bench/scaling.png.
BENCH_DEBS := r-cran-geometry r-cran-interp time python3-scipy

bench: install
	@$(MAKE) --no-print-directory deps DEBS="$(BENCH_DEBS)"
	$(RSCRIPT) bench/run.R $(if $(QUICK),--quick)

# The large runs of tiles (minutes, and several GB): tools/scale_tiles.R;
# its file mode (a FlatGeobuf of 1e7 or 1e8 samples) runs on its own.
scale: install
	$(RSCRIPT) tools/scale_tiles.R all

# A one-node Slurm cluster on this machine, run as root from a temporary
# folder (tools/slurm.sh): a tiled raster on Slurm jobs through
# future.batchtools and the package's template (inst/batchtools.slurm.tmpl)
# must be identical to the one made in this process; prints both times and
# the number of jobs, and stops the daemons at the end.
cluster: install
	@$(MAKE) --no-print-directory deps DEBS="$(TEST_DEBS) $(SLURM_DEBS)"
	$(SUDO) env R_LIBS=$(CURDIR)/$(R_LIB) tools/slurm.sh

clean:
	rm -rf out config.log src/Makevars src/*.o src/*.so src/core/*.o
