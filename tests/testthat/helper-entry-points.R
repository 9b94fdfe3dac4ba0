# Direct calls of the three entry points, coordinates given as one row per point.
point_major <- function(x) as.double(t(as.matrix(x)))

call_line <- function(points, values, queries) {
  .Call("linear_interpolate_1", points, values, queries, PACKAGE = "Tavrel")
}

call_space <- function(points, values, queries) {
  .Call("linear_interpolate_3", point_major(points), as.double(values),
        point_major(queries), PACKAGE = "Tavrel")
}

call_any_d <- function(points, values, queries) {
  points <- as.matrix(points)
  .Call("linear_interpolate_d", ncol(points), point_major(points),
        as.double(values), point_major(matrix(queries, ncol = ncol(points))),
        PACKAGE = "Tavrel")
}

# An affine field a + b . x evaluated at the rows of x.
affine_field <- function(x, a = 0.7, b = seq_len(ncol(x)) - 2.5) {
  drop(a + as.matrix(x) %*% b)
}

# Random points inside the unit cube of `d` dimensions, one per row.
runif_points <- function(n, d) matrix(runif(n * d), ncol = d)

# The entry point `path` on a saved case (samples, values and queries as
# matrices of points).
call_path <- function(path, case) {
  switch(path,
         linear_interpolate_1 = call_line(point_major(case$samples), case$values,
                                          point_major(case$queries)),
         linear_interpolate_3 = call_space(case$samples, case$values, case$queries),
         linear_interpolate_d = call_any_d(case$samples, case$values, case$queries))
}

# Samples in four tight clusters at the corners of the unit square, with
# wide empty gaps between them.
corner_clusters <- function(per_cluster) {
  corners <- expand.grid(c(0, 1), c(0, 1))
  do.call(rbind, lapply(seq_len(4), function(i) {
    cbind(corners[i, 1] + runif(per_cluster, -0.03, 0.03),
          corners[i, 2] + runif(per_cluster, -0.03, 0.03))
  }))
}
