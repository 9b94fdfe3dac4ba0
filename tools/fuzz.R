# A long fuzz run of the cases in tests/testthat/helper-fuzz*.R, COUNT cases
# of every function, spread over the cores in forked processes:
#   Rscript tools/fuzz.R [COUNT] [SEED]        (from the package directory)
# Prints per function the cases, problems and time, then each problem with
# the seed that makes its case again (see case_seed()), and exits with
# status 1 if there were any.
args <- commandArgs(trailingOnly = TRUE)
count <- if (length(args) > 0L) as.integer(args[1L]) else 100000L
seed <- if (length(args) > 1L) as.integer(args[2L]) else 1L

library(Tavrel)
Sys.setenv(NOT_CRAN = "true")  # not CRAN's run: cases may ask for up to 8 threads
for (helper in c("helper-threads.R", "helper-domains.R", "helper-fuzz.R", "helper-fuzz-functions.R"))
  source(file.path("tests", "testthat", helper))
cores <- parallel::detectCores()
spread <- function(x, f) {
  runs <- parallel::mclapply(x, f, mc.cores = cores, mc.preschedule = FALSE)
  failed <- vapply(runs, inherits, NA, "try-error")
  if (any(failed)) stop("a fuzz process failed: ", runs[[which(failed)[1L]]])
  runs
}
if (!report_fuzz(count, seed, apply = spread, blocks = cores)) quit(status = 1L)
