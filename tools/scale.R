# One large call, for measuring time and peak memory from outside:
#   /usr/bin/time -f '%M KB %e s' Rscript tools/scale.R ENTRY D N M [SEED]
# ENTRY is 3 (linear_interpolate_3) or d (linear_interpolate_d); the samples
# and queries are uniform in the unit cube, the values an affine field.
invisible(loadNamespace("Tavrel"))
args <- commandArgs(trailingOnly = TRUE)
entry <- args[1L]
d <- as.integer(args[2L])
n <- as.numeric(args[3L])
m <- as.numeric(args[4L])
set.seed(if (length(args) > 4L) as.integer(args[5L]) else 1L)
stopifnot(entry %in% c("3", "d"), entry == "d" || d == 3L)

points <- runif(n * d)
values <- drop(matrix(points, ncol = d, byrow = TRUE) %*% seq_len(d))
queries <- runif(m * d)
elapsed <- system.time(
  result <- if (entry == "3") {
    .Call("linear_interpolate_3", points, values, queries, PACKAGE = "Tavrel")
  } else {
    .Call("linear_interpolate_d", d, points, values, queries, PACKAGE = "Tavrel")
  }
)[["elapsed"]]
inside <- !is.na(result)
expected <- drop(matrix(queries, ncol = d, byrow = TRUE)[inside, , drop = FALSE] %*% seq_len(d))
cat(sprintf("entry %s d %d n %g m %g: %.1f s in the call, %.1f%% inside the hull, max error %.3g\n",
            entry, d, n, m, elapsed, 100 * mean(inside), max(abs(result[inside] - expected))))
