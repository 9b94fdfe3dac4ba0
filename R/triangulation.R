#' A triangulation that lasts
#'
#' @md
#' @description
#' Builds the Delaunay triangulation of sample points once, for any number of
#' interpolations, weight matrices and locations after it. Every function that
#' takes `points` ([linear_interpolate()], [linear_interpolate_grid()],
#' [linear_interpolator()]) takes a triangulation in their place and then
#' costs only its queries; many value sets at the same points go in as the
#' columns of one value matrix.
#'
#' @param points the sample points, as for [linear_interpolate()]: a numeric
#'   vector on a line, otherwise a matrix or data frame with one row per
#'   sample, or `sf` or `SpatVector` points. Samples with a non-finite
#'   coordinate are left out with a warning.
#' @param max_edge the longest edge a simplex of the domain may have, in the
#'   coordinates as given (or as rescaled): simplices with a longer edge are
#'   left out (see *Domains that are not convex* in [linear_interpolate()]).
#'   `Inf` (the default) keeps every simplex. Not on the sphere. To choose
#'   it, triangulate once with the default and read the
#'   [summary()][summary.tavrel_triangulation] of the triangulation: the
#'   quantiles of the spacing of the samples (from each to its nearest other
#'   one) and of the longest edge of each simplex. `summary(tri, max_edge =
#'   c(...))` counts the simplices that candidate values leave out, and
#'   `plot(tri, max_edge = ...)` shows them, with no new triangulation. A
#'   value above the longest edges of the sparsest samples that are to be
#'   joined (some 1.5 to 2 times the spacing's upper quantiles) and below the
#'   width of the gaps keeps the first and cuts the second; a value read off
#'   the dense samples alone cuts holes where they are sparse. The examples
#'   choose it for the `meuse` data of the sp package.
#' @inheritParams linear_interpolate
#'
#' @return An object of class `"tavrel_triangulation"`: the checked sample
#'   points, their CRS (of `sf` or `SpatVector` points) and the triangulation
#'   built from them, held outside R's memory and freed when the object is
#'   no longer used. It is built here, so that its cost and its errors come
#'   with this call. Saved and restored (with [saveRDS()], [serialize()], or
#'   sent to another process), the object keeps its points and builds its
#'   triangulation again on first use. `print()`, `summary()` and (in the
#'   plane) `plot()` describe it; see [summary.tavrel_triangulation()].
#'
#'   Every later use checks its CRS as the first call would: `sf` or
#'   `SpatVector` queries and raster templates in another CRS are an error,
#'   and a raster made from it gets its CRS. Samples that do not span their
#'   space give a warning.
#'
#' @details
#' Sample indices (in [locate()], [simplices()] and the columns of
#' [barycentric_weights()]) are row numbers of `points` as given, non-finite
#' rows included. At a point given more than once the triangulation has one
#' vertex, which stands for the last of those rows.
#'
#' @seealso [locate()], [simplices()], [barycentric_weights()].
#'
#' @examples
#' set.seed(1)
#' stations <- cbind(x = runif(200), y = runif(200))
#' tri <- triangulate(stations)
#' tri
#' # Two variables at the same stations, one location per query
#' temperature <- 15 + 5 * stations[, "x"]
#' pressure <- 1000 + 10 * stations[, "y"]
#' linear_interpolate(tri, cbind(temperature, pressure), rbind(c(0.5, 0.5), c(0.2, 0.9)))
#'
#' # Choosing max_edge for the soil samples of the Meuse floodplain: the hull
#' # of the samples spans the bends of the river, where there are none.
#' if (requireNamespace("sp", quietly = TRUE)) {
#'   data(meuse, package = "sp")
#'   whole <- triangulate(meuse[, c("x", "y")])
#'   # The spacing (in metres) is 107 m at the median and 236 to 353 m at the
#'   # top; the longest edges' top 10%, 600 m to 2.9 km, span the bends.
#'   print(summary(whole, max_edge = c(400, 700)))
#'   # 400 m, near the sparse samples' spacing, also cuts holes among them
#'   # (in red); twice the largest spacing, 700 m, cuts the bends alone.
#'   plot(whole, max_edge = 400)
#'   plot(whole, max_edge = 700)
#'   floodplain <- triangulate(meuse[, c("x", "y")], max_edge = 700)
#'   # Among the sparse samples in the south, and across the river's bend
#'   sites <- rbind(c(180000, 330450), c(180800, 331500))
#'   linear_interpolate(floodplain, log(meuse$zinc), sites)
#' }
#' @export
triangulate <- function(points, rescale = FALSE, sphere = NULL, max_edge = Inf,
                        threads = getOption("Tavrel.threads", 1L)) {
  caller <- "triangulate"
  check_given(caller, points = missing(points))
  triangulation <- checked_sites(points, caller, rescale, sphere, max_edge = max_edge)
  threads <- checked_threads(threads, caller)
  # Its cost and failures belong here, not to the first use.
  warn_of_shape(structure_shape(triangulation, caller, threads), triangulation,
                list(chosen = FALSE), caller)
  triangulation
}

# A triangulation object: `points` the n x d matrix of the samples it holds
# (with the column names of the points given; on the sphere longitude and
# latitude in degrees, as sphere_positions() puts them), `rows` their rows in
# the points given (`count` of them), `scale` NULL or the offset and factor
# of each coordinate, `times` the time kind of each column, `crs` the WKT of
# the points' coordinate reference system or NULL, `max_edge` the longest
# edge of a simplex of the domain (in the coordinates as triangulated). The
# built structure lives in the environment `cache`, made on first use.
new_triangulation <- function(points, rows, count, scale, times, crs = NULL, sphere = FALSE,
                              max_edge = Inf) {
  structure(list(points = points, rows = rows, count = count, dimension = ncol(points),
                 names = colnames(points), times = times, scale = scale, crs = crs,
                 sphere = sphere, max_edge = as.double(max_edge),
                 cache = new.env(parent = emptyenv())),
            class = "tavrel_triangulation")
}

# Objects saved before triangulations had a longest edge keep every simplex.
max_edge_of <- function(triangulation) triangulation$max_edge %||% Inf

# The coordinates as triangulated.
scaled <- function(triangulation, x) {
  scale <- triangulation$scale
  if (is.null(scale)) return(x)
  sweep(sweep(x, 2L, scale$offset), 2L, scale$factor, "/")
}

scaled_axes <- function(triangulation, axes) {
  scale <- triangulation$scale
  if (is.null(scale)) return(axes)
  Map(function(axis, offset, factor) (axis - offset) / factor, axes, scale$offset, scale$factor)
}

# A triangulation given by the user, whose fields may have been changed. The
# samples' fields are read only when its structure was not built from them
# as they are (they were checked then): a call costs its queries.
checked_triangulation <- function(x, caller) {
  vouched <- is.list(x) && is.environment(x$cache) && built_from(x$cache$pointer, x) &&
    identical(attr(x$cache$pointer, "rows"), list(x$rows, x$count))
  fields_ok <- is.list(x) && is.matrix(x$points) && is.double(x$points) &&
    is.numeric(x$rows) && length(x$rows) == nrow(x$points) &&
    is.numeric(x$count) && length(x$count) == 1L && is.finite(x$count) &&
    x$count == round(x$count) && x$count <= .Machine$integer.max &&
    (vouched || all(x$rows >= 1 & x$rows <= x$count & x$rows == round(x$rows))) &&
    identical(x$dimension, ncol(x$points)) && x$dimension >= 1L &&
    identical(x$names, colnames(x$points)) &&
    is.character(x$times) && length(x$times) == x$dimension &&
    scale_ok(x$scale, x$dimension) && (vouched || all(is.finite(x$points))) &&
    is.environment(x$cache) &&
    (is.null(x$crs) || (is.character(x$crs) && length(x$crs) == 1L && !is.na(x$crs))) &&
    isTRUE(x$sphere %in% c(FALSE, TRUE)) && (!x$sphere || vouched || sphere_fields_ok(x)) &&
    (is.null(x$max_edge) || (is.double(x$max_edge) && length(x$max_edge) == 1L &&
                             isTRUE(x$max_edge > 0) && (!x$sphere || x$max_edge == Inf)))
  if (!isTRUE(fields_ok))
    fail(caller, "'points' is a tavrel_triangulation whose fields have been changed; make it again with triangulate()")
  x
}

# On the sphere: longitude and latitude, as sphere_positions() keeps them.
sphere_fields_ok <- function(x) {
  x$dimension == 2L && is.null(x$scale) && all(abs(x$points[, 2L]) <= 90)
}

# NULL, or an offset and a positive factor per coordinate, all finite.
scale_ok <- function(scale, d) {
  if (is.null(scale)) return(TRUE)
  parts_ok <- function(x) is.double(x) && length(x) == d && all(is.finite(x))
  is.list(scale) && parts_ok(scale$offset) && parts_ok(scale$factor) && all(scale$factor > 0)
}

# The entry point's rules for each dimension: the line's, the space path's
# (for three coordinates) or the any-dimension path's.
path_of <- function(triangulation) {
  d <- triangulation$dimension
  if (triangulation$sphere) "sphere" else if (d == 1L) "line" else if (d == 3L) "space" else "any"
}

# From this many samples on, a build is preceded by a collection (some 20
# ms, against seconds of building): the structure lives outside R's heap,
# where R's collector does not see it, and the garbage of preparing the
# samples (grouping and merging repeated positions) would add to its peak.
collect_before_build <- 1e6

# What a built structure is made from.
structure_source <- function(triangulation) {
  list(triangulation$points, triangulation$scale, triangulation$sphere,
       max_edge_of(triangulation))
}

# Whether `pointer` is a live structure built from the triangulation's
# points as they are: the same objects, so that this costs no comparison of
# their contents.
built_from <- function(pointer, triangulation) {
  isTRUE(.Call("tavrel_is_live", pointer, PACKAGE = "Tavrel")) &&
    identical(attr(pointer, "source"), structure_source(triangulation))
}

# The built structure, made again when the object has been restored or its
# points changed since. The pointer carries what it was built from (the
# cache is shared by copies of the object and may be handed another's
# pointer) and what depends on the samples alone, derived once here for
# every call: the structure's shape (see structure_shape()), the default
# tolerance and the rows and count of the samples, whose checks it vouches
# for (see checked_triangulation()). `threads` may build it (samples in space,
# with TBB); the structure is the same for any count.
pointer_of <- function(triangulation, caller, threads = 1L) {
  cache <- triangulation$cache
  if (!built_from(cache$pointer, triangulation)) {
    check_structure_memory(triangulation$dimension, nrow(triangulation$points), 0, caller)
    if (nrow(triangulation$points) >= collect_before_build) gc(verbose = FALSE)
    pointer <- in_caller(caller, .Call(
      "tavrel_triangulate", path_of(triangulation), triangulation$dimension,
      as.double(t(scaled(triangulation, triangulation$points))), max_edge_of(triangulation),
      threads, PACKAGE = "Tavrel"))
    attr(pointer, "shape") <- in_caller(caller, .Call("tavrel_shape", pointer,
                                                      PACKAGE = "Tavrel"))
    attr(pointer, "tolerance") <- default_tolerance(triangulation)
    attr(pointer, "rows") <- list(triangulation$rows, triangulation$count)
    attr(pointer, "source") <- structure_source(triangulation)
    cache$pointer <- pointer
  }
  cache$pointer
}

# The rounding a query computed from the samples' coordinates may carry: a
# few units in the last place of the largest coordinate (as triangulated).
# Derived once with the structure built from them (see pointer_of()).
default_tolerance <- function(triangulation) {
  pointer <- triangulation$cache$pointer
  if (built_from(pointer, triangulation)) return(attr(pointer, "tolerance"))
  # The largest absolute coordinate from the least and the largest, which
  # copy nothing (abs() and range() would copy the points).
  points <- scaled(triangulation, triangulation$points)
  16 * .Machine$double.eps * max(-min(points, 0), max(points, 0))
}

# Where each query lies, as the structure says: list(samples, weights), with
# sample indices as rows of the points given. `holder` is what the caller
# puts the corners of all queries in.
located <- function(triangulation, queries, extrapolate, tolerance, threads, chunks, caller,
                    holder = r_vector, distance = FALSE) {
  queries <- checked_queries(queries, site_columns(triangulation), caller)
  d <- triangulation$dimension
  corners <- d + 1
  m <- nrow(queries)
  check_result_size(m, corners, "queries", sprintf("up to %.0f corners each", corners), caller,
                    holder)
  # An index and a weight per corner, the queries point-major, their order
  check_memory(m * (12 * corners + 8 * d + 36), m, "queries", caller)
  outside <- checked_outside(extrapolate, NA, tolerance, caller)
  check_rule_applies(outside, triangulation, caller)
  check_flag(distance, "distance", caller)
  threads <- checked_threads(threads, caller)
  chunks <- checked_chunks(chunks, caller)
  check_structure_memory(d, nrow(triangulation$points), threads, caller)
  pointer <- pointer_of(triangulation, caller, threads)
  warn_of_shape(structure_shape(triangulation, caller), triangulation, outside, caller)
  tolerance <- tolerance_in(outside, triangulation)
  plan <- piece_plan(prepared_queries(triangulation, queries), d, chunks, workers = 1)
  found <- lapply(plan$pieces, function(at) {
    piece <- in_caller(caller, .Call("tavrel_locate", pointer, at, outside$extrapolate, tolerance,
                                     threads, distance, PACKAGE = "Tavrel"))
    if (!is.null(plan$progress)) plan$progress()
    piece
  })
  width <- max(found[[1L]][[3L]], 0L) + 1L
  columns <- function(part) {
    pieces <- lapply(found, function(piece) {
      matrix(piece[[part]], ncol = corners)[, seq_len(width), drop = FALSE]
    })
    if (length(pieces) == 1L) pieces[[1L]] else do.call(rbind, pieces)
  }
  joined <- function(part) unlist(lapply(found, `[[`, part), use.names = FALSE)
  list(samples = matrix(triangulation$rows[columns(1L)], m, width), weights = columns(2L),
       how = how_factor(joined(4L)), distance = joined(5L))
}

# What the codes of the core's locations mean, in their order.
how_levels <- c("inside", "tolerance", "nearest", "boundary", "linear", "outside", "missing")

how_factor <- function(codes) factor(how_levels[codes], levels = how_levels)

# What checked_queries() needs to know of the samples of a triangulation.
site_columns <- function(triangulation) {
  list(dimension = triangulation$dimension, names = triangulation$names,
       times = triangulation$times, crs = triangulation$crs, sphere = triangulation$sphere)
}

# What the built structure holds: the dimension of the samples' affine hull
# (-1 without samples; 2 for a triangulated sphere or part of one), and the
# number of samples with a place of their own and that of simplices dropped
# for an edge longer than max_edge. A structure still to build is built on
# `threads`.
structure_shape <- function(triangulation, caller, threads = 1L) {
  shape <- attr(pointer_of(triangulation, caller, threads), "shape")
  list(dimension = as.integer(shape[1L]), vertices = shape[2L], dropped = shape[3L])
}

structure_simplices <- function(triangulation, caller) {
  in_caller(caller, .Call("tavrel_simplices", pointer_of(triangulation, caller),
                          PACKAGE = "Tavrel"))
}

#' Where queries lie in a triangulation
#'
#' @md
#' @description
#' `locate()` gives, for every query, the samples at the corners of the
#' simplex that holds it and the query's barycentric weights there;
#' `simplices()` lists the simplices of the triangulation.
#'
#' @param triangulation a triangulation from [triangulate()], or sample
#'   points, which are triangulated first.
#' @param queries the query points, as for [linear_interpolate()].
#' @param chunks the number of pieces the queries are located in, as for
#'   [linear_interpolate()] (but always in this process): a number reports
#'   progress per piece, and at least two million queries report it by
#'   default when progressr listens.
#' @param rescale,sphere as for [linear_interpolate()], when `triangulation`
#'   is sample points.
#' @param distance if `TRUE`, the distance to the domain is measured for
#'   every query; otherwise only where the rule outside searches the
#'   boundary anyway (`"boundary"`, `"linear"`, and within `tolerance`), and
#'   on a line, where it costs nothing. The search of the hull costs about
#'   as much as a location outside it.
#' @inheritParams linear_interpolate
#'
#' @return `locate()`: a list of two matrices with one row per query and one
#'   column per corner (k + 1 columns for samples of affine dimension k):
#'   `samples`, the row numbers of the corners in the points given, and
#'   `weights`, the corners in lexicographic order of their points (so that
#'   the bits of a location depend on the simplex alone, not on how the
#'   triangulation was built). Both are `NA` for a query outside the domain; with
#'   `extrapolate = "nearest"` such a query has one corner (the nearest
#'   sample) of weight 1, with `"boundary"` the corners of the hull facet
#'   that holds its nearest hull point, with `"linear"` the corners of the
#'   simplex that holds that point and the query's weights there, some of
#'   them negative. `linear_interpolate(tri, values, q)`
#'   is `rowSums(weights * values[samples])` on the located queries. Two
#'   more elements say per query where its answer came from: `how`, a factor
#'   with levels `"inside"` (the domain, its boundary included),
#'   `"tolerance"` (outside by at most `tolerance`, taken to lie on the
#'   boundary), `"nearest"`, `"boundary"`, `"linear"` (the rule outside),
#'   `"outside"` (no location: `fill`) and `"missing"` (a coordinate that is
#'   not a finite number); and `distance`, the Euclidean distance to the
#'   domain (0 inside; on the sphere a great-circle distance in degrees), `NA`
#'   where it was not measured (see the argument `distance`, and for samples
#'   that do not span their space, whose hull is not searched).
#'
#'   `simplices()`: an integer matrix with one row per simplex of the
#'   triangulation (triangles in the plane, tetrahedra in space; segments on
#'   a line, edges or triangles for samples that do not span their space) and
#'   its corners' row numbers, as `geometry::delaunayn()` gives them.
#'
#' @examples
#' square <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1))
#' tri <- triangulate(square)
#' simplices(tri)
#' locate(tri, rbind(c(0.25, 0.5), c(2, 2)))
#' @export
locate <- function(triangulation, queries, extrapolate = c("none", "nearest", "boundary", "linear"),
                   tolerance = NULL, threads = getOption("Tavrel.threads", 1L), chunks = NULL,
                   rescale = FALSE, sphere = NULL, distance = FALSE, max_edge = Inf) {
  caller <- "locate"
  check_given(caller, triangulation = missing(triangulation), queries = missing(queries))
  located(checked_sites(triangulation, caller, rescale, sphere, max_edge = max_edge), queries,
          extrapolate, tolerance, threads, chunks, caller, distance = distance)
}

#' @rdname locate
#' @export
simplices <- function(triangulation, rescale = FALSE, sphere = NULL, max_edge = Inf) {
  caller <- "simplices"
  check_given(caller, triangulation = missing(triangulation))
  triangulation <- checked_sites(triangulation, caller, rescale, sphere, max_edge = max_edge)
  listed <- structure_simplices(triangulation, caller)
  width <- max(listed[1L], 0L) + 1L
  matrix(triangulation$rows[listed[-1L]], ncol = width, byrow = TRUE)
}

#' Barycentric weights as a sparse matrix
#'
#' @md
#' @description
#' The linear map from sample values to interpolated values: a sparse matrix
#' `W` with one row per query and one column per sample point, such that
#' `W %*% values` is `linear_interpolate(triangulation, values, queries)`
#' for any values.
#'
#' @inheritParams locate
#'
#' @return A `Matrix::dgCMatrix`. Row i holds the weights of query i at the
#'   corners of its simplex that weigh (corners of weight 0 are left out, as
#'   interpolation leaves them out, so that a missing or infinite value there
#'   does not reach the product). A query
#'   outside the domain has a single entry, `NA`, in column 1, so that its
#'   row of `W %*% values` is `NA` too.
#'
#' @examples
#' set.seed(2)
#' xy <- matrix(runif(40), ncol = 2)
#' tri <- triangulate(xy)
#' q <- rbind(c(0.5, 0.5), c(0.4, 0.6), c(5, 5))
#' W <- barycentric_weights(tri, q)
#' v <- xy[, 1] + xy[, 2]
#' cbind(as.vector(W %*% v), linear_interpolate(tri, v, q))
#' @export
barycentric_weights <- function(triangulation, queries,
                                extrapolate = c("none", "nearest", "boundary", "linear"),
                                tolerance = NULL, threads = getOption("Tavrel.threads", 1L),
                                chunks = NULL, rescale = FALSE, sphere = NULL, max_edge = Inf) {
  caller <- "barycentric_weights"
  check_given(caller, triangulation = missing(triangulation), queries = missing(queries))
  triangulation <- checked_sites(triangulation, caller, rescale, sphere, max_edge = max_edge)
  found <- located(triangulation, queries, extrapolate, tolerance, threads, chunks, caller,
                   sparse_matrix)
  m <- nrow(found$samples)
  query <- rep(seq_len(m), ncol(found$samples))
  corner <- as.vector(found$samples)
  # A corner of weight zero takes no part, as in interpolation; weights that
  # overflowed far outside ("linear") stay, as the values they give.
  weight <- as.vector(found$weights)
  present <- !is.na(corner) & (is.na(weight) | weight != 0)
  outside <- setdiff(seq_len(m), query[present])
  if (length(outside) > 0L && triangulation$count == 0L)
    fail(caller, "there are no samples, so no column can mark a query outside")
  # Matrix is loaded here, not with the package: it costs 150 MB of memory.
  Matrix::sparseMatrix(i = c(query[present], outside),
                       j = c(corner[present], rep(1L, length(outside))),
                       x = c(as.vector(found$weights)[present], rep(NA_real_, length(outside))),
                       dims = c(m, triangulation$count))
}
