# Results of one build on fixed inputs, to compare builds to the last bit
# (other compilers, other CGAL versions):
#   Rscript tools/probe.R OUT.rds [COUNT]     (from the package directory)
# writes the outcome (value or error message) of COUNT generated cases of
# every function and entry point (tests/testthat/helper-fuzz*.R, seed 1) and
# of the entry points on the saved reference inputs.
#   Rscript tools/probe.R --compare A.rds B.rds
# prints how many outcomes are identical and exits with status 1 if any differs.
args <- commandArgs(trailingOnly = TRUE)

# What of an outcome can be compared: triangulations by their simplices,
# rasters by their values, functions not at all.
probe_comparable <- function(x) {
  if (inherits(x, "tavrel_triangulation")) return(Tavrel::simplices(x))
  if (inherits(x, "SpatRaster")) return(terra::values(x))
  if (is.function(x)) return("a function")
  if (is.list(x)) x[] <- lapply(x, probe_comparable)
  x
}

probe_outcome <- function(call) {
  tryCatch(probe_comparable(suppressWarnings(call())), error = conditionMessage)
}

probe <- function(count) {
  suppressPackageStartupMessages(library(Tavrel))
  for (helper in list.files(file.path("tests", "testthat"), "^helper-.*\\.R$", full.names = TRUE))
    source(helper)
  cases <- list()
  for (target in names(fuzz_targets)) for (i in seq_len(count)) {
    set.seed(case_seed(1L, target, i))
    case <- make_case(target)
    cases[[sprintf("%s %d", target, i)]] <- probe_outcome(case$call)
  }
  reference <- readRDS(file.path("tests", "testthat", "fixtures", "reference-results.rds"))
  for (name in names(reference)) for (path in names(reference[[name]]$results)) {
    cases[[sprintf("%s %s", name, path)]] <- probe_outcome(function() call_path(path, reference[[name]]))
  }
  cases
}

if (identical(args[1L], "--compare")) {
  a <- readRDS(args[2L])
  b <- readRDS(args[3L])
  same <- mapply(identical, a, b[names(a)])
  cat(sprintf("%d of %d outcomes identical\n", sum(same), length(a)))
  if (!all(same) || !identical(names(a), names(b))) {
    cat("differ:", head(names(a)[!same], 20L), sep = "\n  ")
    quit(status = 1L)
  }
} else {
  saveRDS(probe(if (length(args) > 1L) as.integer(args[2L]) else 200L), args[1L])
}
