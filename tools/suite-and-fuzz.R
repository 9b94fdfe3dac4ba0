# The test suite (or the test files whose names match FILTER), then a fuzz
# run (COUNT cases of every function, seed 1): what the sanitizer and
# valgrind runs execute. Calls that do not name their threads take
# getOption("Tavrel.threads"), so that option threads the fuzz too.
# Both always run; the exit status is 1 if either had a failure.
#   Rscript tools/suite-and-fuzz.R [COUNT [FILTER]]     (from the package directory)
args <- commandArgs(trailingOnly = TRUE)
count <- if (length(args) > 0L) as.integer(args[1L]) else 2000L
filter <- if (length(args) > 1L) args[2L] else NULL

Sys.setenv(NOT_CRAN = "true")  # not CRAN's run: tests may ask for up to 8 threads
results <- testthat::test_dir(file.path("tests", "testthat"), package = "Tavrel",
                              filter = filter, load_package = "installed",
                              stop_on_failure = FALSE,
                              reporter = testthat::SummaryReporter$new())
tests_passed <- !any(as.data.frame(results)$failed > 0 | as.data.frame(results)$error)
library(Tavrel)
for (helper in c("helper-threads.R", "helper-domains.R", "helper-fuzz.R", "helper-fuzz-functions.R"))
  source(file.path("tests", "testthat", helper))
fuzz_passed <- report_fuzz(count, 1L)
if (!(tests_passed && fuzz_passed)) quit(status = 1L)
