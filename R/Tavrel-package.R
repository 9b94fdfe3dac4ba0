#' Tavrel: piecewise-linear interpolation of scattered data
#'
#' @md
#' @description
#' Tavrel interpolates scattered samples (points with one value each) by the
#' function that is linear on every simplex of the Delaunay triangulation of
#' the samples, on a line, in the plane, in space and in any dimension. The
#' triangulations come from CGAL with exact geometric predicates.
#'
#' * [linear_interpolate()]: values at query points; its help page states the
#'   domain (the closed interval between the smallest and largest abscissa on
#'   a line, the closed convex hull elsewhere), why the result depends on the
#'   scaling of the coordinates, how non-unique triangulations are settled,
#'   what happens at repeated points, to missing values and to non-finite
#'   coordinates, and how to port a call of [stats::approx()] or
#'   `interp::interp()`.
#' * [linear_interpolate_grid()]: values on a regular grid, ready for
#'   [graphics::image()] and [graphics::contour()].
#' * [linear_interpolator()]: a function of the query points, in the manner of
#'   [stats::approxfun()].
#'
#' `vignette("tavrel", package = "Tavrel")` shows them at work.
#'
#' @keywords internal
#' @useDynLib Tavrel
"_PACKAGE"
