#' Gradients of the piecewise-linear interpolant
#'
#' @md
#' @description
#' The gradient, at each query point, of the function that
#' [linear_interpolate()] evaluates: constant on each simplex of the Delaunay
#' triangulation of the samples (each segment on a line), it is the gradient
#' of the simplex that gives the query its value.
#'
#' @inheritParams linear_interpolate
#' @param fill not used: a query outside the domain with `extrapolate =
#'   "none"` has an `NA` gradient (the argument is there so that a call of
#'   [linear_interpolate()] turns into one of `linear_gradient()` by its
#'   name).
#'
#' @return For one value set, a matrix with one row per query point and one
#'   column per coordinate (named as the columns of `points`, else `x1`,
#'   `x2`, ...): the partial derivatives of the interpolant, in the units of
#'   the values per unit of each coordinate (as given, also with `rescale =
#'   TRUE`); on the sphere columns `east` and `north`, per metre. For a value
#'   matrix, an array of dimension m x d x k, with the coordinates and the
#'   value sets as its dimnames.
#'
#' @details
#' A query on a face that several simplices share gets the gradient of the
#' simplex that gives its value (the one whose corners come first in
#' lexicographic order), whatever the other queries and the threads; the
#' gradient of a simplex depends on all its corners' values, so a missing
#' value at a corner makes it `NA` even where that corner's weight is zero.
#' Outside the domain the gradient is that of the rule that gives the
#' value: `NA` for `"none"`, 0 for `"nearest"` (a constant), and for
#' `"boundary"` the gradient of the linear function of the hull face that
#' holds the nearest hull point, which lies in that face. For samples that
#' do not span their space the gradient lies within their affine hull.
#'
#' On the sphere (see [linear_interpolate()]) the gradient lies in the
#' tangent plane: the columns are `east` and `north`, in units of the values
#' per metre on the Earth (its mean radius, 6371008.8 m), taken at the point
#' whose value the query gets (the query, or with `"boundary"` its nearest
#' point on the hull's boundary). Scattered queries only there, and
#' `extrapolate = "linear"` is not available.
#'
#' @seealso [linear_interpolate_raster()] with `gradient = TRUE` for the
#'   layers of a raster, slope and aspect included.
#'
#' @examples
#' set.seed(1)
#' xy <- cbind(x = runif(50), y = runif(50))
#' z <- 2 * xy[, "x"] - 3 * xy[, "y"] + 1
#' linear_gradient(xy, z, rbind(c(0.5, 0.5), c(0.3, 0.6)))  # 2 and -3 everywhere
#'
#' # On a line: the slope of each segment
#' linear_gradient(c(0, 1, 3), c(0, 2, 3), c(0.5, 2))
#' @export
linear_gradient <- function(points, values, queries, na.rm = FALSE,
                            duplicate = c("last", "mean", "median", "error"),
                            extrapolate = c("none", "nearest", "boundary", "linear"), fill = NA,
                            tolerance = NULL, threads = getOption("Tavrel.threads", 1L),
                            chunks = NULL, rescale = FALSE, sphere = NULL, max_edge = Inf) {
  caller <- "linear_gradient"
  check_given(caller, points = missing(points), values = missing(values),
              queries = missing(queries))
  chunks <- checked_chunks(chunks, caller)
  inputs <- checked_inputs(points, values, na.rm, duplicate, extrapolate, fill, tolerance,
                           caller, rescale, sphere, max_edge = max_edge)
  samples <- inputs$samples
  check_in_memory(samples, caller)
  threads <- checked_threads(threads, caller)
  queries <- checked_queries(queries, samples, caller)
  if (samples$sphere) return(gradients_on_sphere(samples, queries, inputs$outside, threads, caller))
  gradients <- evaluate(samples, queries, inputs$outside, threads, caller, chunks, gradient = TRUE)
  in_given_units(gradients, samples$scale)
}

# Gradients on the sphere at scattered queries (longitude, latitude), in
# the shape linear_gradient() returns, with columns east and north.
gradients_on_sphere <- function(samples, queries, outside, threads, caller, warn = TRUE) {
  m <- nrow(queries)
  result <- array(NA_real_, c(m, 2L, samples$columns))
  for (set in samples$sets) {
    triangulation <- set$triangulation
    found <- in_caller(caller, .Call(
      "tavrel_locate", pointer_of(triangulation, caller), queries,
      outside$extrapolate, tolerance_in(outside, triangulation), threads, FALSE,
      PACKAGE = "Tavrel"))
    located <- list(samples = matrix(found[[1L]], m, 3L), weights = matrix(found[[2L]], m, 3L))
    result[, , set$columns] <- sphere_gradients(located, set$values, triangulation$points)
  }
  if (warn)
    warn_of_shape(structure_shape(samples$sets[[1L]]$triangulation, caller),
                  samples$sets[[1L]]$triangulation, outside, caller)
  components <- c("east", "north")
  if (!samples$several) return(matrix(result, m, 2L, dimnames = list(NULL, components)))
  dimnames(result) <- list(NULL, components,
                           samples$value_names %||% paste0("value", seq_len(samples$columns)))
  result
}

# Gradients in rescaled coordinates, per unit of the coordinates as given.
in_given_units <- function(gradients, scale) {
  if (is.null(scale)) return(gradients)
  factors <- array(rep(scale$factor, each = nrow(gradients)), dim(gradients))
  gradients / factors
}

# The mean radius of the Earth in metres (IUGG), for gradients on the sphere.
earth_radius <- 6371008.8

# Gradients on the sphere, per metre in the local east and north directions,
# from the queries' locations: inside a triangle (a, b, c) the interpolant is
# (A . p) / (B . p) at the direction p, with A = sum v_i n_i and B = sum n_i
# for n_a = b x c, n_b = c x a, n_c = a x b (the central projection's
# weights), and on a hull arc (a, b) likewise with n_a = b x N, n_b = N x a
# for N = a x b. Its gradient is taken at the point whose value the query
# has (the query, or its nearest boundary point), in that point's tangent
# plane. One corner (the nearest sample) has none.
sphere_gradients <- function(found, values, points) {
  corners <- found$samples
  weights <- found$weights
  m <- nrow(corners)
  count <- rowSums(!is.na(corners))
  vector_of <- function(k) {
    rows <- corners[, k]
    unit_vectors(points[ifelse(is.na(rows), 1L, rows), , drop = FALSE])
  }
  a <- vector_of(1L)
  b <- if (ncol(corners) >= 2L) vector_of(2L) else a
  c <- if (ncol(corners) >= 3L) vector_of(3L) else a
  normal <- cross_rows(a, b)
  triangle <- count == 3L
  n_a <- ifelse(triangle, 1, 0) * cross_rows(b, c) + ifelse(triangle, 0, 1) * cross_rows(b, normal)
  n_b <- ifelse(triangle, 1, 0) * cross_rows(c, a) + ifelse(triangle, 0, 1) * cross_rows(normal, a)
  n_c <- ifelse(triangle, 1, 0) * normal
  at <- a * weights[, 1L]
  if (ncol(corners) >= 2L) at <- at + b * ifelse(is.na(weights[, 2L]), 0, weights[, 2L])
  if (ncol(corners) >= 3L) at <- at + c * ifelse(is.na(weights[, 3L]), 0, weights[, 3L])
  at <- at / sqrt(rowSums(at^2))
  lon <- atan2(at[, 2L], at[, 1L])
  lat <- asin(pmax(-1, pmin(1, at[, 3L])))
  east <- cbind(-sin(lon), cos(lon), 0)
  north <- cbind(-sin(lat) * cos(lon), -sin(lat) * sin(lon), cos(lat))
  result <- array(NA_real_, c(m, 2L, ncol(values)))
  for (set in seq_len(ncol(values))) {
    value_of <- function(k) values[ifelse(is.na(corners[, k]), 1L, corners[, k]), set]
    v_c <- if (ncol(corners) >= 3L) value_of(3L) else 0
    v_b <- if (ncol(corners) >= 2L) value_of(2L) else 0
    big_a <- n_a * value_of(1L) + n_b * v_b + n_c * ifelse(triangle, v_c, 0)
    big_b <- n_a + n_b + n_c
    along_a <- rowSums(big_a * at)
    along_b <- rowSums(big_b * at)
    slope <- (big_a * along_b - big_b * along_a) / along_b^2
    flat <- cbind(rowSums(slope * east), rowSums(slope * north)) / earth_radius
    flat[count == 1L, ] <- ifelse(is.na(value_of(1L)[count == 1L]), NA, 0)
    flat[count == 0L, ] <- NA
    result[, , set] <- flat
  }
  result
}

cross_rows <- function(a, b) {
  cbind(a[, 2L] * b[, 3L] - a[, 3L] * b[, 2L], a[, 3L] * b[, 1L] - a[, 1L] * b[, 3L],
        a[, 1L] * b[, 2L] - a[, 2L] * b[, 1L])
}

unit_vectors <- function(lon_lat) {
  lon <- lon_lat[, 1L] * pi / 180
  lat <- lon_lat[, 2L] * pi / 180
  cbind(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat))
}
