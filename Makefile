# Quick start on Debian: `make demo` (installs what is missing, builds, runs an
# example) and `make test` (the whole test suite).
R_LIB   := build/lib
RSCRIPT := R_LIBS=$(CURDIR)/$(R_LIB) Rscript
SUDO    := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
DEBS    := r-base-dev libcgal-dev libeigen3-dev libgmp-dev r-cran-testthat r-cran-geometry r-cran-knitr r-cran-rmarkdown pandoc
SOURCES := DESCRIPTION NAMESPACE $(wildcard R/*.R src/*.cpp src/*.h src/Makevars)

.PHONY: deps install demo test check clean fuzz sanitize valgrind bench

# Installs the Debian packages that are not there yet.
deps:
	@missing=$$(for p in $(DEBS); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

$(R_LIB)/Tavrel/DESCRIPTION: $(SOURCES) | deps
	mkdir -p $(R_LIB)
	R CMD INSTALL --preclean --no-test-load --library=$(R_LIB) .

install: $(R_LIB)/Tavrel/DESCRIPTION

demo: install
	$(RSCRIPT) inst/demo.R

test: install
	$(RSCRIPT) -e 'testthat::test_dir("tests/testthat", package = "Tavrel", load_package = "installed", reporter = testthat::SummaryReporter$$new(), stop_on_failure = TRUE)'

check: deps
	mkdir -p build && cd build && R CMD build .. && _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual Tavrel_*.tar.gz

# Reliability runs (tools/): a long fuzz run, `make fuzz FUZZ_COUNT=1e6
# FUZZ_SEED=7`; the tests and a fuzz run under ASan and UBSan, and under
# valgrind's memcheck. Each fails on a finding.
FUZZ_COUNT ?= 100000
FUZZ_SEED  ?= 1

fuzz: install
	$(RSCRIPT) tools/fuzz.R $(FUZZ_COUNT) $(FUZZ_SEED)

sanitize: deps
	tools/sanitize.sh

valgrind: deps
	tools/valgrind.sh

# Benchmarks against the peers and a bare CGAL loop (bench/, the loop compiled
# with g++): `make bench`, or `make bench QUICK=1` for small sizes. Writes build/bench/results.csv and build/bench/scaling.png.
BENCH_DEBS := r-cran-geometry r-cran-interp time python3-scipy

bench: install
	@$(MAKE) --no-print-directory deps DEBS="$(BENCH_DEBS)"
	$(RSCRIPT) bench/run.R $(if $(QUICK),--quick)

clean:
	rm -rf build src/*.o src/*.so
