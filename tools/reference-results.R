# Writes tests/testthat/fixtures/reference-results.rds: sample sets of every
# kind the tests use, with queries and the results of the three entry points
# as they were before the evaluation core was rewritten. The test
# "reference results" checks that every later build gives the same values.
# Usage, with the package installed: Rscript tools/reference-results.R
library(Tavrel)
set.seed(20261223)

uniform <- function(n, d) matrix(runif(n * d), ncol = d)
decimal_grid <- function(d, step = 0.1, to = 1) {
  as.matrix(expand.grid(rep(list(seq(0, to, by = step)), d)))
}
# Queries: the samples themselves, points inside their bounding box, grid
# nodes across it, and a few just outside.
queries_for <- function(samples, count = 600) {
  lo <- apply(samples, 2, min)
  hi <- apply(samples, 2, max)
  d <- ncol(samples)
  inside <- t(lo + (hi - lo) * t(uniform(count, d)))
  nodes <- as.matrix(expand.grid(lapply(seq_len(d), function(i)
    seq(lo[i], hi[i], length.out = if (d <= 3) 7 else 3))))
  outside <- t(lo - 0.1 * (hi - lo) + 1.2 * (hi - lo) * t(uniform(50, d)))
  unname(rbind(samples, inside, nodes, outside))
}

circle <- function(count) {
  angle <- 2 * pi * seq_len(count) / count
  cbind(cos(angle), sin(angle))
}
sets <- list(
  plane_random = uniform(400, 2),
  plane_grid = decimal_grid(2),
  plane_cocircular = rbind(circle(12), c(0, 0)),
  plane_collinear = cbind(seq(0, 1, by = 0.1), 2 * seq(0, 1, by = 0.1) + 1),
  plane_repeated = rbind(uniform(60, 2), uniform(60, 2)[1:20, ])[sample(80), ],
  space_random = uniform(400, 3),
  space_grid = decimal_grid(3, 0.2),
  space_coplanar = cbind(uniform(80, 2), 0) %*% matrix(c(1, 0, 0.5, 0, 1, -0.25, 0, 0, 1), 3),
  space_collinear = outer(seq(0, 1, by = 0.125), c(1, 2, 3)),
  space_repeated = rbind(uniform(60, 3), decimal_grid(3, 0.5))[sample(87), ],
  d4_random = uniform(200, 4),
  d4_grid = decimal_grid(4, 0.5),
  d4_flat = cbind(uniform(60, 3), 0.5),
  d5_random = uniform(120, 5),
  line_random = uniform(300, 1),
  line_ties = matrix(sample(round(runif(80), 1))),
  line_grid = matrix(seq(0, 1, by = 0.05))
)
# Repeated points with different values: the duplicates above reuse rows.
sets$plane_repeated[sample(80, 10), ] <- sets$plane_repeated[1:10, ]

entry <- function(name, d) {
  if (d == 1) "linear_interpolate_1" else if (d == 3 && startsWith(name, "space")) "both" else "linear_interpolate_d"
}
call_entry <- function(which, samples, values, queries) {
  p <- as.double(t(samples))
  q <- as.double(t(queries))
  switch(which,
         linear_interpolate_1 = .Call("linear_interpolate_1", p, values, q, PACKAGE = "Tavrel"),
         linear_interpolate_3 = .Call("linear_interpolate_3", p, values, q, PACKAGE = "Tavrel"),
         linear_interpolate_d = .Call("linear_interpolate_d", ncol(samples), p, values, q,
                                      PACKAGE = "Tavrel"))
}

cases <- lapply(names(sets), function(name) {
  samples <- unname(sets[[name]])
  values <- rnorm(nrow(samples))
  queries <- queries_for(samples)
  which <- entry(name, ncol(samples))
  paths <- if (which == "both") c("linear_interpolate_3", "linear_interpolate_d") else which
  results <- lapply(setNames(paths, paths), call_entry, samples = samples,
                    values = values, queries = queries)
  list(samples = samples, values = values, queries = queries, results = results)
})
names(cases) <- names(sets)
saveRDS(cases, "tests/testthat/fixtures/reference-results.rds", version = 2)
cat("wrote", length(cases), "cases\n")
