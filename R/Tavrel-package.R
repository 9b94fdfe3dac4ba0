#' Tavrel: piecewise-linear interpolation of scattered data
#'
#' @md
#' @description
#' Tavrel interpolates scattered samples (points with one value each) by the
#' function that is linear on every simplex of the Delaunay triangulation of
#' the samples, on a line, in the plane, in space, in any dimension and on
#' the sphere. The triangulations come from CGAL with exact geometric
#' predicates. This page is a map of the package: each topic names the help
#' page that tells it in full.
#'
#' `vignette("tavrel", package = "Tavrel")` shows the functions at work.
#'
#' @details
#' # Values at points, on grids, as a function
#' * [linear_interpolate()]: values at query points. Its help page is the
#'   reference for every function: the domain (the closed interval between
#'   the smallest and largest abscissa on a line, the closed convex hull
#'   elsewhere) and what a query outside it gets (`extrapolate`, `fill`,
#'   `tolerance`), domains that are not convex (`max_edge`), why the result
#'   depends on the scaling of the coordinates (`rescale`), how non-unique
#'   triangulations are settled, repeated points (`duplicate`), missing
#'   values (`na.rm`), non-finite coordinates, and how to port a call of
#'   [stats::approx()] or `interp::interp()`.
#' * [linear_interpolate_grid()]: values on a regular grid in any
#'   dimension; in the plane `list(x, y, z)`, ready for [graphics::image()]
#'   and [graphics::contour()].
#' * [linear_interpolator()]: a function of the query points, in the
#'   manner of [stats::approxfun()], which triangulates its samples once.
#'   It is a model too: [`predict()`][predict.tavrel_interpolator] gives its
#'   values, and `terra::interpolate()` takes it as it is.
#'
#' # Triangulations
#' * [triangulate()]: the Delaunay triangulation of the samples, built once
#'   and given for `points` to every function, so that a second value set,
#'   a weight matrix or a batch of queries costs only its queries; its print
#'   and summary say what it holds.
#' * [locate()]: the simplex that holds each query, its corners (rows of the
#'   samples) and the query's barycentric weights there, how each query was
#'   answered and how far from the domain it lies; [simplices()]: the
#'   simplices of a triangulation.
#' * [barycentric_weights()]: the sparse matrix `W` with `W %*% values`
#'   equal to the interpolation, for any values.
#'
#' # Gradients
#' [linear_gradient()] gives the gradient of the interpolant at each query,
#' that of the simplex that gives the query its value, with the arguments of
#' [linear_interpolate()]. [linear_interpolate_raster()] adds gradient
#' layers (`gradient = TRUE`) and slope and aspect (`terrain = TRUE`) to a
#' map.
#'
#' # Rasters and spatial data
#' `sf` POINT geometries and terra `SpatVector` points stand in for
#' `points` and `queries` in every function, with `values` naming their
#' columns, and their CRS is kept and checked: see the argument `points` of
#' [linear_interpolate()]. [linear_interpolate_raster()] fills a terra
#' raster (or a `stars` object) with the extent, resolution and CRS of a
#' template, one layer per value set, in memory or written to a file block
#' by block (its section *Rasters larger than memory*); it also says why
#' other tools' linear gridding may differ on raw projected coordinates.
#' The model of [linear_interpolator()] works with `terra::interpolate()`
#' ([predict.tavrel_interpolator()]).
#'
#' # The sphere
#' Longitude and latitude in degrees (points in a geographic CRS, or any
#' points with `sphere = TRUE`) are triangulated on the sphere, without a
#' seam at the antimeridian: section *On the sphere* of
#' [linear_interpolate()]; [triangulate()] keeps the choice, and
#' [linear_interpolate_raster()] makes it for a template in longitude and
#' latitude.
#'
#' # Tiles and files of samples
#' For many samples in the plane or in space, `tiles` (in
#' [linear_interpolate()], [linear_interpolate_grid()] and
#' [linear_interpolate_raster()]) triangulates the samples near each tile of
#' the queries' box on its own thread, with values identical to those of one
#' triangulation: section
#' *Tiles* of [linear_interpolate()]. `points` may also be the path of a
#' FlatGeobuf or GeoPackage file of points (or a terra `SpatVectorProxy`),
#' read part by part and never whole: section *Files of points* of
#' [linear_interpolate()].
#'
#' # Threads, workers and progress
#' `threads` (default `getOption("Tavrel.threads", 1)`) locates the queries
#' on several threads of one triangulation, with results identical for any
#' number. Under a [future::plan()] other than sequential, the query chunks
#' (`chunks`), or the tiles in parts of the samples, go to the plan's
#' workers: `future::multisession` on this machine, other machines by
#' `future::cluster`, a Slurm cluster by `future.batchtools` with the
#' package's template, `system.file("batchtools.slurm.tmpl", package =
#' "Tavrel")`. Calls with millions of queries report their progress through
#' progressr after `progressr::handlers(global = TRUE)` (in a script, with
#' `options(progressr.enable = TRUE)` as well). All three: section
#' *Progress and parallel work* of [linear_interpolate()], and *Tiles* for
#' the workers of tiles and the Slurm template's resources.
#'
#' # Installation
#' [tavrel_versions()] tells which CGAL, Eigen, Boost, GMP and compiler an
#' installation was built with; please give it in bug reports.
#'
#' @keywords internal
#' @useDynLib Tavrel
"_PACKAGE"
