# The large runs of tiles, too large for the benchmark and for CI:
#   Rscript tools/scale_tiles.R [plane|space|all] [N] [M]     (Tavrel installed)
# plane: N random samples in the unit square onto an M x M grid, in tiles on
#   8 threads against one triangulation on one thread (default N = 1e7,
#   M = 4000);
# space: N random samples and N scattered queries in the unit cube, the same
#   way (default N = 1e7).
# Each run is a whole call from samples to values; the two results must be
# identical. Prints the times, their ratio and the peak resident memory of
# this process so far.
library(Tavrel)
args <- commandArgs(trailingOnly = TRUE)
which <- if (length(args) > 0L) args[1L] else "all"
n <- if (length(args) > 1L) as.numeric(args[2L]) else 1e7
side <- if (length(args) > 2L) as.numeric(args[3L]) else 4000
threads <- 8L

peak_gb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM", status, value = TRUE))) / 2^20
}

compare <- function(label, one, tiled) {
  untiled_time <- system.time(a <- one())[["elapsed"]]
  tiled_time <- system.time(b <- tiled())[["elapsed"]]
  cat(sprintf("%s: one triangulation, 1 thread %.1f s; tiles, %d threads %.1f s; %.2fx; identical %s; peak %.2f GB\n",
              label, untiled_time, threads, tiled_time, untiled_time / tiled_time,
              identical(a, b), peak_gb()))
}

set.seed(1)
if (which %in% c("plane", "all")) {
  points <- matrix(runif(2 * n), ncol = 2)
  values <- sin(6 * points[, 1]) + points[, 2]
  axes <- list(seq(0, 1, length.out = side), seq(0, 1, length.out = side))
  compare(sprintf("plane, %g samples onto %g x %g", n, side, side),
          function() linear_interpolate_grid(points, values, axes, duplicate = "last"),
          function() linear_interpolate_grid(points, values, axes, duplicate = "last",
                                             tiles = "auto", threads = threads))
  rm(points, values)
}
if (which %in% c("space", "all")) {
  points <- matrix(runif(3 * n), ncol = 3)
  values <- rowSums(points)
  queries <- matrix(runif(3 * n), ncol = 3)
  compare(sprintf("space, %g samples, %g queries", n, n),
          function() linear_interpolate(points, values, queries, duplicate = "last"),
          function() linear_interpolate(points, values, queries, duplicate = "last",
                                        tiles = "auto", threads = threads))
}
