# The test suite (or the test files whose names match FILTER), then a fuzz
# run (COUNT cases, seed 1): what the sanitizer and valgrind runs execute.
# Both always run; the exit status is 1 if either had a failure.
#   Rscript tools/suite-and-fuzz.R [COUNT [FILTER]]     (from the package directory)
args <- commandArgs(trailingOnly = TRUE)
count <- if (length(args) > 0L) as.integer(args[1L]) else 2000L
filter <- if (length(args) > 1L) args[2L] else NULL

results <- testthat::test_dir(file.path("tests", "testthat"), package = "Tavrel",
                              filter = filter, load_package = "installed",
                              stop_on_failure = FALSE,
                              reporter = testthat::SummaryReporter$new())
tests_passed <- !any(as.data.frame(results)$failed > 0 | as.data.frame(results)$error)
library(Tavrel)
source(file.path("tests", "testthat", "helper-fuzz.R"))
fuzz_passed <- report_fuzz(count, 1L)
if (!(tests_passed && fuzz_passed)) quit(status = 1L)
