# The test suite (or the test files whose names match FILTER), then a fuzz
# run (COUNT cases, seed 1): what the sanitizer and valgrind runs execute.
#   Rscript tools/suite-and-fuzz.R [COUNT [FILTER]]     (from the package directory)
args <- commandArgs(trailingOnly = TRUE)
count <- if (length(args) > 0L) as.integer(args[1L]) else 2000L
filter <- if (length(args) > 1L) args[2L] else NULL

testthat::test_dir(file.path("tests", "testthat"), package = "Tavrel", filter = filter,
                   load_package = "installed", stop_on_failure = TRUE,
                   reporter = testthat::SummaryReporter$new())
library(Tavrel)
source(file.path("tests", "testthat", "helper-fuzz.R"))
if (!report_fuzz(count, 1L)) quit(status = 1L)
