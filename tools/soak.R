# A soak run: CYCLES build / query / drop cycles of lasting triangulations in
# one R process, in 1 to 4 dimensions and of several sizes, with serialize()
# and saveRDS() round trips, forked workers (parallel::mclapply) that use the
# parent's triangulation and restored ones, and a full gc() every 10 cycles.
# Fails (status 1) when a result is wrong, when the count of live
# triangulations goes negative or is not back at its start after a gc()
# (every one freed exactly once), or when resident memory at the end is more
# than 10 % above its value after the first 100 cycles (judged only for runs
# longer than that).
#   Rscript tools/soak.R [CYCLES]     (from the package directory)
suppressPackageStartupMessages(library(Tavrel))
args <- commandArgs(trailingOnly = TRUE)
cycles <- if (length(args) > 0L) as.integer(args[1L]) else 10000L
baseline_cycle <- 100L
gc_every <- 10L  # a full gc() costs 100 ms once Matrix is loaded
allowed_growth <- 0.10

live_count <- function() .Call("tavrel_live_count", PACKAGE = "Tavrel")

resident_mb <- function() {
  line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

# Every kind of dimension and size, in turn.
sizes <- c(8L, 40L, 150L)
cycle_shape <- function(i) {
  d <- 1L + i %% 4L
  n <- sizes[1L + (i %/% 4L) %% length(sizes)]
  list(d = d, n = if (d == 4L) min(n, 60L) else n)
}

failures <- character()
check <- function(ok, what, i) {
  if (!isTRUE(ok)) failures <<- c(failures, sprintf("cycle %d: %s", i, what))
}

# One cycle: builds, queries, round-trips and drops a triangulation; returns
# nothing that refers to it.
run_cycle <- function(i, rds) {
  shape <- cycle_shape(i)
  d <- shape$d
  points <- matrix(runif(shape$n * d), ncol = d)
  values <- cbind(rowSums(points), runif(shape$n))
  queries <- matrix(runif(30L * d, -0.1, 1.1), ncol = d)
  tri <- triangulate(points, rescale = i %% 2L == 0L)
  interpolated <- linear_interpolate(tri, values, queries)
  located <- locate(tri, queries)
  weights <- barycentric_weights(tri, queries)
  check(isTRUE(all.equal(as.vector(weights %*% values[, 1L]), interpolated[, 1L])),
        "weights and interpolation disagree", i)
  check(identical(is.na(located$samples[, 1L]), is.na(interpolated[, 1L])),
        "locate() and interpolation disagree on the domain", i)
  interpolator <- linear_interpolator(tri, values[, 2L], extrapolate = "nearest")
  check(!anyNA(interpolator(queries)), "nearest extrapolation left a gap", i)
  restored <- unserialize(serialize(tri, NULL))
  check(identical(linear_interpolate(restored, values, queries), interpolated),
        "a restored triangulation differs", i)
  rebuilt <- restored$cache$pointer
  linear_interpolate(restored, values, queries)
  check(identical(restored$cache$pointer, rebuilt), "a restored triangulation was built twice", i)
  if (i %% 25L == 0L) {
    saveRDS(tri, rds)
    check(identical(linear_interpolate(readRDS(rds), values, queries), interpolated),
          "a triangulation read back differs", i)
  }
  if (i %% 10L == 0L) {
    # The parent's pointer is valid in a fork; the unused copy is built there.
    unused <- unserialize(serialize(tri, NULL))
    forked <- parallel::mclapply(list(tri, restored, unused), linear_interpolate,
                                 values = values, queries = queries, mc.cores = 2L)
    check(all(vapply(forked, identical, TRUE, interpolated)), "a forked worker differs", i)
  }
  invisible(NULL)
}

start <- live_count()
rds <- tempfile(fileext = ".rds")
lowest <- start
baseline <- NA_real_
began <- proc.time()[["elapsed"]]
for (i in seq_len(cycles)) {
  set.seed(i)
  run_cycle(i, rds)
  lowest <- min(lowest, live_count())
  if (i %% gc_every == 0L || i == cycles) {
    invisible(gc())
    check(live_count() == start, sprintf("%g triangulations live after gc(), not %g",
                                         live_count(), start), i)
  }
  if (i == baseline_cycle) baseline <- resident_mb()
  if (i %% 1000L == 0L)
    cat(sprintf("soak: %d cycles, resident memory %.1f MB\n", i, resident_mb()))
  if (length(failures) > 0L) break
}
unlink(rds)
final <- resident_mb()
cat(sprintf("soak: %d cycles in %.0f s; live triangulations %g at the start, %g at the end, lowest %g\n",
            i, proc.time()[["elapsed"]] - began, start, live_count(), lowest))
check(lowest >= 0, "the live count went negative", i)
if (is.na(baseline)) {
  cat(sprintf("soak: resident memory %.1f MB at the end (too few cycles to judge growth)\n", final))
} else {
  growth <- final / baseline - 1
  cat(sprintf("soak: resident memory %.1f MB after %d cycles, %.1f MB at the end (%+.1f %%)\n",
              baseline, baseline_cycle, final, 100 * growth))
  check(growth <= allowed_growth, sprintf("resident memory grew by %.1f %%", 100 * growth), i)
}
if (length(failures) > 0L) {
  cat("soak: failed\n", paste0("  ", failures, "\n"), sep = "")
  quit(status = 1L)
}
cat("soak: passed\n")
