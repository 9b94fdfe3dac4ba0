# A long fuzz run of the cases in tests/testthat/helper-fuzz.R:
#   Rscript tools/fuzz.R [COUNT] [SEED]        (from the package directory)
# Prints the cases that misbehaved (the seed and case number reproduce one)
# and exits with status 1 if there were any.
args <- commandArgs(trailingOnly = TRUE)
count <- if (length(args) > 0L) as.integer(args[1L]) else 100000L
seed <- if (length(args) > 1L) as.integer(args[2L]) else 1L

library(Tavrel)
source(file.path("tests", "testthat", "helper-fuzz.R"))
if (!report_fuzz(count, seed)) quit(status = 1L)
