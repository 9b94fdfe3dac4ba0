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
                            chunks = NULL, rescale = FALSE, sphere = NULL, max_edge = Inf,
                            coords = NULL) {
  caller <- "linear_gradient"
  check_given(caller, points = missing(points), values = missing(values),
              queries = missing(queries))
  chunks <- checked_chunks(chunks, caller)
  # A left-out na.rm (NULL here) warns of missing values.
  na.rm <- given_na_rm(na.rm, missing(na.rm), caller)
  inputs <- checked_inputs(points, values, na.rm, duplicate, extrapolate,
                           fill, tolerance, caller, rescale, sphere, max_edge = max_edge,
                           coords = coords)
  samples <- inputs$samples
  check_in_memory(samples, caller)
  threads <- checked_threads(threads, caller)
  queries <- checked_queries(queries, samples, caller)
  gradients <- evaluate(samples, queries, inputs$outside, threads, caller, chunks, gradient = TRUE)
  in_given_units(gradients, samples$scale)
}

# Gradients in rescaled coordinates, per unit of the coordinates as given.
in_given_units <- function(gradients, scale) {
  if (is.null(scale)) return(gradients)
  factors <- array(rep(scale$factor, each = nrow(gradients)), dim(gradients))
  gradients / factors
}
