#' Piecewise-linear interpolation of scattered data
#'
#' @md
#' @description
#' Interpolates the values of scattered samples at query points: the result is
#' the function that is linear on every simplex of the Delaunay triangulation
#' of the samples (on every segment between neighbouring samples on a line) and
#' takes the sample values at the samples.
#'
#' @param points the sample points: a numeric vector (samples on a line) or a
#'   numeric matrix or data frame with one row per sample and one column per
#'   coordinate. Integer input is accepted, and so are dates, times and time
#'   differences (`Date`, `POSIXct`, `difftime`), as numbers. Or a
#'   triangulation from [triangulate()], which is then not built again. Or
#'   an `sf` data frame (or geometry column) of POINT geometries, or a terra
#'   `SpatVector` of points, whose x and y coordinates, in columns named `x`
#'   and `y`, are the points (a z or m coordinate is ignored) and whose CRS
#'   goes with them; the sf or terra package must then be installed. Or,
#'   for samples beyond memory, the path of a vector file of points that
#'   GDAL reads by extent (a FlatGeobuf or GeoPackage file, say), or a terra
#'   `SpatVectorProxy` of one (`terra::vect(file, proxy = TRUE)`), with
#'   `values` naming one numeric field: see *Files of points*.
#' @param values the sample values: a numeric vector with one element per
#'   sample, or a matrix (or data frame of numeric columns) with one row per
#'   sample and one column per value set (each query is then located once
#'   for all of them; a one-column matrix counts as a vector). For `sf`,
#'   `SpatVector` or data frame points, the name of a numeric column of them
#'   will do, or several names for a value matrix; the other columns of a
#'   data frame are then the coordinates (unless `coords` names them; more
#'   than two give a message that names them). Missing values are allowed;
#'   see *Missing values*.
#' @param queries the query points: a numeric vector on a line, otherwise a
#'   numeric matrix or data frame with a column per coordinate of `points`.
#'   When both `points` and `queries` have column names, the columns are
#'   matched by name, in any order, ignoring case where names differ only in
#'   case (sf's `X` and `Y` meet terra's `x` and `y`); other columns of
#'   `queries` are ignored, and a name of `points` that `queries` lacks is an
#'   error. Otherwise they are taken by position, and their numbers must
#'   agree. A plain vector of length d, when `points` has d > 1 columns, is
#'   a single query point (matched by its names, if any). `sf` POINT
#'   geometries or a `SpatVector` of points give their x and y; when both
#'   they and `points` have a CRS, the two must be the same.
#' @param na.rm if `TRUE`, samples whose value is missing (`NA` or `NaN`) are
#'   dropped before the triangulation is built, as [stats::approx()] does;
#'   with a value matrix, each column drops its own, as if interpolated alone
#'   (columns missing at the same samples share one triangulation); a column
#'   left without samples gets `fill` everywhere, with a warning. If `FALSE`
#'   (the default) they take part, see *Missing values*; left at its default,
#'   missing values give a warning that counts them, which giving `na.rm`
#'   silences.
#' @param duplicate what to do with a point given more than once: `"last"`
#'   (the default) keeps the value of its last occurrence (on a line: a
#'   step, see *Repeated points*), `"mean"` and `"median"` interpolate the
#'   mean or median of its values, `"error"` stops and names the rows. When
#'   the repeated values differ, the default gives a warning; choosing a
#'   rule, `"last"` included, silences it.
#' @param extrapolate what a query outside the domain gets: `"none"` (the
#'   default) gives `fill`; `"nearest"` the value of the nearest sample
#'   (Euclidean distance in the coordinates as given, or as rescaled;
#'   great-circle distance on the sphere); `"boundary"` the value
#'   interpolated at the nearest point of the samples' convex hull, which
#'   continues the interpolant without a jump at the hull; `"linear"` the
#'   linear function of the simplex that holds that nearest point, extended
#'   to the query (an affine field is reproduced everywhere). See *Domain*.
#' @param fill the value of queries outside the domain when `extrapolate` is
#'   `"none"`: one number, or `NA` (the default).
#' @param tolerance queries outside the hull by at most this distance are
#'   taken to lie on it and get the value at the nearest point of the hull.
#'   The default, `NULL`, is 16 units of the last place of the largest
#'   absolute sample coordinate (`16 * .Machine$double.eps * max(abs(x))`),
#'   the rounding that a query computed from the coordinates may carry (the
#'   midpoint of a hull edge, a grid node on a slanted hull edge); `0` gives
#'   the exact hull. On the sphere it is a great-circle distance in degrees.
#' @param threads the number of threads that locate the queries, at most the
#'   machine's cores (more are capped, with a warning). The default is the
#'   option `Tavrel.threads`, or 1. Results are the same to the last bit for
#'   any number of threads. On the workers of a future plan (see `chunks`)
#'   each worker uses as many. Samples in space are also triangulated on
#'   them where the package was built with TBB, into the same triangulation.
#' @param chunks the number of pieces the queries are evaluated in: `NULL`
#'   (the default) makes one per worker of a [future::plan()] other than
#'   sequential, and none otherwise (but see *Progress and parallel work*); a
#'   number forces that many. The result does not depend on it.
#' @param rescale if `TRUE`, every coordinate is scaled to \[0, 1\] (by the
#'   range of the samples) before triangulating, and queries are scaled alike:
#'   the triangulation, the nearest sample and the tolerance are then those of
#'   the scaled coordinates. Use it when the coordinates measure different
#'   things, such as (x, y, time); see *Scaling of the coordinates*. A
#'   triangulation given as `points` keeps the scaling it was made with.
#' @param diagnostics if `TRUE`, the result carries, as attributes, where
#'   each value came from: `"how"`, a factor (`"inside"`, `"tolerance"`,
#'   `"nearest"`, `"boundary"`, `"linear"`, `"outside"`, `"missing"`), and
#'   `"distance"`, the distance to the domain, measured for every query, as
#'   [locate()] gives them with `distance = TRUE`. With `na.rm` and a value
#'   matrix whose columns miss different samples, they are those of the
#'   first column.
#' @param sphere whether two coordinates, longitude then latitude in
#'   degrees, are triangulated on the sphere (see *On the sphere*): `NULL`
#'   (the default) for points in a geographic CRS (`sf::st_is_longlat()`,
#'   `terra::is.lonlat()`), `TRUE` for any points so given, `FALSE` to
#'   triangulate longitude and latitude as if they were planar coordinates.
#'   A triangulation given as `points` keeps what it was made with. Plain
#'   coordinates in columns named as longitude and latitude (`lon`, `long`,
#'   `longitude`, `lat`, `latitude`, in any case) and within their ranges,
#'   triangulated in the plane because no CRS or `sphere` says otherwise,
#'   give a message.
#' @param tiles `NULL` (the default) triangulates all samples at once; a
#'   number cuts the queries' box into about that many tiles, and `"auto"`
#'   chooses the count from the number of samples and `threads`. Each tile
#'   triangulates only the samples in and around it, on a thread of its own, so
#'   memory follows the tile and the work spreads over the threads. The result
#'   is identical to that of one triangulation: see *Tiles*. In the plane and
#'   in space only. Under a non-sequential future plan the tiles go to its
#'   workers, in parts of the samples.
#' @param max_edge the longest edge a simplex of the domain may have, in the
#'   coordinates as given (or as rescaled): simplices with a longer edge are
#'   left out, so that the long thin triangles a hull stretches across a bay,
#'   or across the gaps of a station network, give no values. `Inf` (the
#'   default) keeps every simplex. See *Domains that are not convex*. A
#'   triangulation given as `points` keeps the `max_edge` it was made with.
#'   Not on the sphere.
#' @param coords `NULL` (the default), or the names of the columns of a data
#'   frame or matrix of `points` that are the coordinates, in their order,
#'   as `sf::st_as_sf(coords = )` takes them: the other columns (such as a
#'   station's elevation beside the value that `values` names) are then left
#'   out. Not for `sf` or `SpatVector` points, a triangulation or a file,
#'   which give their coordinates themselves.
#'
#' @return A plain numeric vector with one element per query point (per element
#'   of a vector, per row of a matrix or data frame): the interpolated value, or
#'   `fill` where there is none. For a value matrix, a matrix with one row per
#'   query point and the columns (and column names) of `values`.
#'
#' @details
#' One column of `points` is interpolated on a line (the samples are sorted and
#' each query is blended from its two neighbours), three columns over a
#' three-dimensional Delaunay triangulation, and any other number of columns
#' (two included) over a Delaunay triangulation of that dimension. Each call
#' builds its structure from the samples, unless `points` is a triangulation
#' made by [triangulate()].
#'
#' # Domain
#' On a line the domain is the closed interval \[min x, max x\], as for
#' [stats::approx()]; queries outside it give `fill` (`NA`).
#' In two or more dimensions the domain is the closed convex hull of the
#' samples: a query on the hull boundary gets a value, a query outside it gets
#' `fill`. Since the hull's corners are samples given in floating point, a
#' query meant to lie on the hull may miss it by a rounding error; within
#' `tolerance` of the hull it gets the value at the nearest point of the hull.
#' Samples that do not span their space (collinear in the plane, coplanar in
#' space) are interpolated within their own hull, and queries off it give
#' `fill`; for them only `extrapolate = "nearest"` extrapolates (the nearest
#' point of a hull of lower dimension is not computed). Such samples (and a
#' call without any) give a warning, such as "the samples lie on a line;
#' values only on it", unless `extrapolate` is chosen as `"none"` or
#' `"nearest"`.
#'
#' With `extrapolate = "nearest"` a query outside takes the value of its
#' nearest sample, as `approx(rule = 2)` does on a line; the result jumps at
#' the hull. `extrapolate = "boundary"` takes the value at the nearest point
#' of the hull instead, a continuous extension; on a line the two agree.
#' `extrapolate = "linear"` continues the simplex that holds the nearest
#' hull point (on a line, the end segment; where that point lies on a face
#' of several simplices, the one whose corners come first): it equals
#' `"boundary"` at the hull, but it is not continuous where the nearest hull
#' point passes from one facet to the next, and far from the hull it follows
#' the slope of a single simplex, which may be steep (through a sliver, as
#' cospherical samples on a grid make, it amplifies the rounding of the
#' values without bound; where the weights overflow, far from tiny samples,
#' the value is `NaN`). Not on the sphere yet. Both
#' find their answer through the triangulation (a walk along its edges, or
#' over the hull facets that the query sees), not by a search of all samples.
#'
#' # Domains that are not convex
#' With a finite `max_edge` the domain is the union of the simplices whose
#' edges are all at most `max_edge` long (on a line: of the segments between
#' neighbouring samples), and a query in a simplex left out is outside, as
#' one beyond the hull is. It gets `fill`, or the rule of `extrapolate`:
#' `"nearest"` the nearest sample (any sample, also one that no kept simplex
#' holds), `"boundary"` the value at the nearest point of the domain's
#' boundary (the hull facets of kept simplices and the facets between kept
#' and left-out ones), `"linear"` the kept simplex there, extended; the
#' `tolerance` is measured from that boundary too. The search for that point
#' runs through the left-out simplices and the hull facets in sight,
#' nearest first, with the same exact comparisons as the search of a convex
#' hull, so that the answer does not depend on the queries before it.
#' [simplices()] lists the kept simplices, and `print()` of a triangulation
#' says how many were left out. To choose `max_edge`, see the summary of a
#' triangulation ([summary.tavrel_triangulation()]) and the examples of
#' [triangulate()]: it must exceed the longest edges where the samples are
#' sparsest (not only where they are dense), and stay below the width of the
#' gaps.
#'
#' # On the sphere
#' Longitude and latitude are angles, not planar coordinates: interpolated as
#' if planar, the triangles depend on the map projection (a
#' triangulation in degrees is not that of the same points in metres), a
#' network across the antimeridian is cut in two, and near the poles the
#' triangles degenerate. On the sphere (`sphere = TRUE`, or by default points
#' in a geographic CRS) the samples are triangulated by the Delaunay
#' triangulation of their directions on the unit sphere, and a query takes
#' the blend over the spherical triangle that holds it, with the barycentric
#' weights of its central projection onto the triangle's plane: exact at the
#' samples, continuous, without a seam at the antimeridian or a special case
#' at the poles. The domain is the spherical convex hull of the samples, the
#' whole sphere when they surround it (a global network has no `NA`).
#' `tolerance` is then a great-circle distance in degrees, `"nearest"` finds
#' the nearest sample by great-circle distance and `"boundary"` the nearest
#' point of the hull's boundary, along great circles. Longitudes may be given
#' in any range (-180 to 180, 0 to 360); latitudes beyond 90 degrees are an
#' error. Two samples closer than 2^-23 radians (some 0.8 m on the Earth)
#' are too close for the sphere's exact predicates to tell apart: one of them
#' has the vertex and gives its value there, with a warning (merge such
#' stations first, or project them). `rescale` does not apply. With `sphere = FALSE` longitude and
#' latitude are planar coordinates, as they are to most software; over a few
#' kilometres the two differ in the last digits, over a continent by a large
#' share of the values' range.
#'
#' # Scaling of the coordinates
#' In two or more dimensions the Delaunay triangulation is built from
#' distances, so it depends on the units of the coordinates: stretching one
#' axis (metres instead of kilometres, or two coordinates that measure
#' different things, as temperature and wind speed) changes which samples
#' are joined and so the values between the samples. The values at the
#' samples and affine fields are reproduced at any scale. When the
#' coordinates are not comparable, give `rescale = TRUE` (each by its range),
#' or rescale them yourself (for instance by the standard deviation, and the
#' queries alike). On a line the result does not depend on the scale.
#'
#' # Non-unique triangulations
#' When four or more samples lie on a common circle (in space, five on a
#' sphere) the Delaunay triangulation is not unique: a regular grid is full of
#' such squares. CGAL's triangulations settle every such tie by symbolic
#' perturbation, a rule on the coordinates alone, so the result does not
#' depend on the order of the samples (up to rounding in the last bits).
#' Another program may split such squares along the other diagonal and then
#' give other values inside them.
#'
#' # Repeated points
#' With `duplicate = "last"`, in two or more dimensions a point given more
#' than once keeps the value of its last occurrence. On a line, repeated
#' abscissae make a step: the samples are sorted stably, so from the left (and
#' at the abscissa itself) the interpolant follows the first sample of the
#' tie, from the right the last.
#'
#' With `"mean"` or `"median"` each repeated point becomes one sample whose
#' value is the mean or median of its values; on a line that leaves one
#' sample per abscissa and no step, as `approx(ties = mean)`. Points are the
#' same when their coordinates are equal numbers (`-0` and `0` included), and
#' with `na.rm = TRUE` the samples without a value are dropped first, so the
#' summary is over the values given; otherwise a missing value makes the
#' summary missing. `"error"` checks the samples that are left in the same way.
#'
#' # Missing values
#' With `na.rm = TRUE` samples with a missing value are dropped (for a value
#' matrix, in each column alone). Otherwise a missing (`NA` or `NaN`) value
#' reaches the queries whose simplex (or segment, on a line) weighs its
#' sample: they give `NA` or `NaN`. A corner of weight zero takes no part, so
#' a query at a sample, or on a face between samples with values, gets their
#' blend, as [stats::approx()] gives a sample's value next to a missing one.
#' An infinite value counts likewise only where its weight is not zero. Where
#' several corners of positive weight are missing, the result is the last of
#' their values in the simplex's corner order. [barycentric_weights()] leaves
#' out the corners of weight zero too.
#'
#' # Non-finite coordinates
#' Samples with a non-finite coordinate (`NA`, `NaN`, `Inf`) are left out, with
#' a warning that says how many. Queries with a non-finite coordinate give `NA`,
#' whatever `fill` and `extrapolate` say: they have no place inside or outside.
#'
#' # Thin simplices
#' The weights of a query in its simplex are computed in floating point, and
#' exactly (in rational arithmetic, then rounded) where the simplex is too
#' thin for floating point to be trusted. A simplex flattened nearly to zero
#' volume, which the exact predicates of the triangulation still see as a
#' simplex, therefore gives the right values and no error. Besides the
#' argument checks, a call stops only with an error of the C++ core (such as
#' "linear_interpolate(): not enough memory").
#'
#' # Progress and parallel work
#' On one machine `threads` is the cheaper way to use several cores: the
#' threads share one triangulation and the queries are not copied. The
#' queries are split into fixed chunks of the order in which they are
#' visited, and each query's location depends on the query alone (one on a
#' face that several simplices share takes the simplex whose corners come
#' first in lexicographic order), so the results do not depend on the number
#' of threads, nor on how the queries are cut into chunks below.
#'
#' A call with at least two million queries (grid nodes, raster cells)
#' reports its progress through the progressr package, when that is loaded
#' and enabled, in chunks of about a million queries; it is silent unless
#' progress is asked for. `progressr::handlers(global = TRUE)` asks for the
#' progress of every call that follows. progressr is enabled by default only
#' in interactive sessions: in a script (`Rscript`, `R CMD BATCH`) set
#' `options(progressr.enable = TRUE)` as well, or nothing shows:
#' ```
#' options(progressr.enable = TRUE)   # needed outside interactive sessions
#' progressr::handlers(global = TRUE) # every call's progress, to a text bar
#' z <- linear_interpolate(points, values, queries)
#' ```
#' (one call alone: `progressr::with_progress(linear_interpolate(...), enable
#' = TRUE)`). When progressr is not loaded, or disabled, nobody can listen,
#' and the queries go in one piece. A number of `chunks` reports one step per
#' chunk, whatever the number of queries.
#'
#' With a [future::plan()] other than sequential (`plan(multisession)`,
#' `plan(cluster, workers = ...)`, a batchtools plan), the query chunks go to
#' the plan's workers through [future.apply::future_lapply()]. Each worker
#' gets the samples, builds their triangulation once and evaluates its
#' chunks; the results are identical to those of a call in this process, and
#' an error in a worker stops the call with the message a local call gives.
#' The build is repeated on every worker and the queries and results travel
#' to and from them, so this pays for many queries on few samples;
#' `vignette("tavrel")` gives figures. The packages future and future.apply
#' must then be installed. Grids are split along their last axis, so into at
#' most as many pieces as it has nodes.
#'
#' # Tiles
#' With `tiles`, no triangulation of all samples is built. The queries' box
#' is cut into tiles, and each tile triangulates the samples in it and in a
#' halo around it, on one of the `threads`. A triangle (tetrahedron) of a
#' tile is one of the triangulation of all samples when its circumcircle
#' (circumsphere) lies in the region the tile read, so that no other sample
#' can lie in it (decided in interval arithmetic), or when every sample
#' beyond that region lies outside it (decided exactly, where few lie near:
#' this vouches for the flat simplices along the hull, whose vast balls hold
#' only a thin cap of the samples' box). A query is answered by its tile
#' only when every simplex that holds it passes that test, or when it lies
#' clearly outside the domain (beyond the samples' convex hull, or inside a
#' simplex left out by `max_edge`, by more than twice the tolerance); for
#' `extrapolate = "nearest"` the sample found must be nearer than anything
#' the tile did not read. Every other query is done again, in small groups,
#' with the halo doubled, until the region holds every sample. So the values
#' are identical to those of one triangulation, for any number of tiles and
#' threads; the queries that `"boundary"` and `"linear"` extrapolate, and the
#' distances of `diagnostics = TRUE` outside the domain, need the boundary
#' of all samples and are done by a triangulation of them all.
#'
#' Tiles pay for many samples: memory then follows the tiles in use (a
#' triangulation in the plane takes about 240 bytes a sample), and the builds
#' run on all threads. `"auto"` makes one tile below 200,000 samples, and
#' otherwise about one per 500,000 samples, as many for each thread and at
#' least four (six in space). Nothing lasts between calls.
#'
#' Under a non-sequential future plan, tiles go to the plan's workers in
#' parts (one per worker): each worker gets only the samples in and around
#' its part, and the vertices of the samples' convex hull, so that the data
#' sent grows with the samples, not with the samples times the workers. A
#' part's queries that its samples cannot vouch for come back with the
#' region they need, and are done again reading it, until a region holds
#' every sample; the values are again identical to those of one
#' triangulation. The same code runs on any plan: `future::multisession` on
#' one machine, or on a cluster `future.batchtools` with a scheduler
#' template. For Slurm the package has one, whose resources are `ncpus`,
#' `memory` (megabytes a core), `walltime` (seconds) and `partition`:
#' ```
#' future::plan(future.batchtools::batchtools_slurm, workers = 8,
#'              template = system.file("batchtools.slurm.tmpl", package = "Tavrel"),
#'              resources = list(ncpus = 8, walltime = 3600))
#' z <- linear_interpolate(points, values, queries, tiles = "auto", threads = 8)
#' ```
#' from a session on a node that shares the file system with the workers,
#' which need Tavrel installed (the jobs get the session's environment, its
#' `R_LIBS` included) and see the session's working directory, where
#' batchtools keeps its files. The packages future and future.apply (and
#' future.batchtools) must then be installed.
#'
#' # Files of points
#' `points` may name a vector file of points, with `values` the name of its
#' numeric field. terra never holds the whole file: a first pass reads it by
#' extent, in cells of the queries' box of about
#' `getOption("Tavrel.part_samples", 2e6)` samples, for the samples' box and
#' convex hull. A file of at most `getOption("Tavrel.kept_samples")` samples
#' (by default as many as a quarter of the memory holds at 200 bytes each:
#' their coordinates, values and triangulation) is kept from that pass, 24
#' bytes a sample, and evaluated as points in memory. A larger one is read
#' again in parts: each part of the queries (a block of a raster's rows,
#' say) reads the samples in its box and a halo around it, about
#' `getOption("Tavrel.part_samples", 2e6)` samples at a time, as parts for
#' workers do (see *Tiles*), each part on the `threads`. The values are those
#' of the file's samples read into memory. A file is read in the plane, in
#' its own coordinates (not rescaled, nor on the sphere); tiles are then
#' always used (`NULL` means `"auto"`). GDAL reads by extent in no fixed
#' order, so repeated positions with different values need `duplicate =
#' "mean"` or `"median"`. Samples far outside the queries' box are read, in
#' the first pass, in strips along its sides. Under a future plan each
#' worker reads its part from the file itself, so the file must be where the
#' workers can read it. [linear_interpolator()] and [linear_gradient()] need
#' the samples in memory: read the file with `terra::vect()`. The file's CRS
#' is checked against that of the queries or the template, as that of points
#' in memory is (GDAL's "Undefined" SRS of a GeoPackage layer counts as
#' none). The file must stay as it is for the whole call: one that changes
#' while it is read (a new size, modification or change time), or that GDAL
#' fails to read in any part (truncated, corrupt), is an error naming it.
#'
#' # Coming from approx() or interp()
#' * `approx(x, y, xout)` drops missing values and averages tied abscissae
#'   by default: `linear_interpolate(x, y, xout, na.rm = TRUE, duplicate =
#'   "mean")` gives the same values. `approx(x, y, n = 50)$y` is
#'   `linear_interpolate_grid(x, y, n = 50, na.rm = TRUE, duplicate = "mean")`.
#'   Outside the samples both give `NA` (approx's `rule = 1`).
#' * `interp::interp(x, y, z, xo = xo, yo = yo)` (its linear method) is
#'   `linear_interpolate_grid(cbind(x, y), z, list(xo, yo), duplicate =
#'   "error")`, with the same `list(x, y, z)` result; its default grid of 40
#'   by 40 nodes is `n = 40`. Its `duplicate = "mean"` and `"median"` are the
#'   same here; `output = "points"` is `linear_interpolate(cbind(x, y), z,
#'   cbind(xo, yo))`.
#'
#' @seealso [linear_interpolate_grid()] for values on a regular grid,
#'   [linear_interpolator()] for a function of the queries, [stats::approx()]
#'   on a line.
#'
#' @examples
#' # On a line; the domain is [0, 4]
#' linear_interpolate(c(0, 1, 2, 4), c(0, 10, 5, 25), c(0, 0.5, 3, 4, 5))
#'
#' # In the plane: the unit square, value x + 2 y
#' square <- cbind(x = c(0, 1, 0, 1), y = c(0, 0, 1, 1))
#' linear_interpolate(square, square[, "x"] + 2 * square[, "y"],
#'                    rbind(c(0.5, 0.5), c(1, 0.25), c(2, 2)))
#'
#' # One query point as a plain vector, matched by name; a data frame of samples
#' linear_interpolate(as.data.frame(square), c(1, 2, 3, 4), c(y = 0.75, x = 0.25))
#'
#' # Earthquake magnitudes off Fiji, at two places given longitude first; the
#' # region is small enough for its degrees to serve as plane coordinates
#' linear_interpolate(quakes[c("lat", "long")], quakes$mag,
#'                    data.frame(long = c(180, 170), lat = c(-20, -15)),
#'                    duplicate = "mean", sphere = FALSE)
#'
#' # Ozone against temperature, with missing values and repeated temperatures
#' linear_interpolate(airquality$Temp, airquality$Ozone, c(60, 75.5, 90),
#'                    na.rm = TRUE, duplicate = "mean")
#'
#' # In space: corners of the unit cube, value x y z
#' cube <- as.matrix(expand.grid(x = 0:1, y = 0:1, z = 0:1))
#' linear_interpolate(cube, apply(cube, 1, prod), c(1, 1, 0.5))
#' @export
linear_interpolate <- function(points, values, queries, na.rm = FALSE,
                               duplicate = c("last", "mean", "median", "error"),
                               extrapolate = c("none", "nearest", "boundary", "linear"), fill = NA,
                               tolerance = NULL, threads = getOption("Tavrel.threads", 1L),
                               chunks = NULL, rescale = FALSE, sphere = NULL,
                               diagnostics = FALSE, max_edge = Inf, tiles = NULL,
                               coords = NULL) {
  caller <- "linear_interpolate"
  check_given(caller, points = missing(points), values = missing(values),
              queries = missing(queries))
  chunks <- checked_chunks(chunks, caller)
  check_flag(diagnostics, "diagnostics", caller)
  # A left-out na.rm (NULL here) warns of missing values.
  na.rm <- given_na_rm(na.rm, missing(na.rm), caller)
  inputs <- checked_inputs(points, values, na.rm, duplicate, extrapolate,
                           fill, tolerance, caller, rescale, sphere, max_edge = max_edge,
                           coords = coords)
  threads <- checked_threads(threads, caller)
  tiles <- checked_tiles(tiles, inputs$samples, threads, caller)
  evaluate(inputs$samples, checked_queries(queries, inputs$samples, caller), inputs$outside,
           threads, caller, chunks, diagnostics = diagnostics, tiles = tiles)
}

#' Interpolation onto a regular grid
#'
#' @md
#' @description
#' Interpolates scattered samples, as [linear_interpolate()] does, at every
#' node of the regular grid spanned by one vector of coordinates per column of
#' `points`. For two columns the result plugs straight into [graphics::image()],
#' [graphics::contour()], [graphics::filled.contour()] and [graphics::persp()].
#'
#' @inheritParams linear_interpolate
#' @param chunks the number of pieces the grid is evaluated in, as for
#'   [linear_interpolate()]; the grid is cut along its last axis, so into at
#'   most as many pieces as that axis has nodes.
#' @param axes the grid: a list with one numeric vector per column of
#'   `points`, the node coordinates along that axis (for samples on a line a
#'   plain numeric vector will do). A named list is matched to the column
#'   names of `points`, as the columns of `queries` are in
#'   [linear_interpolate()]. The coordinates must be finite, and for two
#'   columns increasing, as [graphics::image()] needs. By default (`NULL`) each
#'   axis spans the range of that coordinate over the samples used (after
#'   `na.rm` and the non-finite coordinates are applied) with `n` nodes.
#' @param n the number of nodes along each default axis: one count for all
#'   axes or one per column of `points`. Ignored when `axes` are given, as in
#'   [stats::approx()]. A coordinate with a single value gets one node.
#'
#' @return
#' * For samples on a line, the numeric vector of values at `axes` (by
#'   default at `seq(min(x), max(x), length.out = n)`).
#' * For two columns, `list(x, y, z)`: the two axes and the
#'   `length(x)` by `length(y)` matrix `z` with the value at `(x[i], y[j])` in
#'   `z[i, j]`.
#' * For d > 2 columns, a numeric array of dimension `lengths(axes)` whose
#'   element `[i, j, k, ...]` is the value at
#'   `(axes[[1]][i], axes[[2]][j], axes[[3]][k], ...)`, with the axes attached
#'   as its attribute `"axes"`.
#' * For a value matrix, a list with one such grid per column of `values`,
#'   named by its column names.
#'
#' Nodes outside the domain (see [linear_interpolate()]) hold `fill` (`NA`),
#' which `image()` leaves blank.
#'
#' @seealso [linear_interpolate()] for the domain, the scaling of the
#'   coordinates, non-unique triangulations (which every regular grid of
#'   samples has), repeated points, missing values and non-finite coordinates,
#'   which apply here unchanged, and for porting an `interp::interp()` call.
#'
#' @examples
#' # The volcano's heights, given on a 10 m grid, refined to a 2.5 m one
#' heights <- data.frame(x = 10 * rep(1:87, 61), y = 10 * rep(1:61, each = 87),
#'                       height = as.vector(volcano))
#' fine <- linear_interpolate_grid(heights[c("x", "y")], heights$height,
#'                                 n = c(345, 241))
#' image(fine, asp = 1, col = terrain.colors(50))
#'
#' set.seed(1)
#' xy <- cbind(runif(40), runif(40))
#' surface <- linear_interpolate_grid(xy, sin(4 * xy[, 1]) + xy[, 2],
#'                                    list(seq(0, 1, 0.02), seq(0, 1, 0.02)))
#' image(surface)
#' contour(surface, add = TRUE)
#' points(xy, pch = 19)
#'
#' # In space: a slice through the unit cube at z = 0.5
#' cube <- as.matrix(expand.grid(0:1, 0:1, 0:1))
#' slice <- linear_interpolate_grid(cube, rowSums(cube),
#'                                  list(c(0, 0.5, 1), c(0, 0.5, 1), 0.5))
#' slice[, , 1]
#' attr(slice, "axes")
#' @export
linear_interpolate_grid <- function(points, values, axes = NULL, n = 100, na.rm = FALSE,
                                    duplicate = c("last", "mean", "median", "error"),
                                    extrapolate = c("none", "nearest", "boundary", "linear"), fill = NA,
                                    tolerance = NULL, threads = getOption("Tavrel.threads", 1L),
                                    chunks = NULL, rescale = FALSE, sphere = NULL,
                                    max_edge = Inf, tiles = NULL, coords = NULL) {
  caller <- "linear_interpolate_grid"
  check_given(caller, points = missing(points), values = missing(values))
  chunks <- checked_chunks(chunks, caller)
  # A left-out na.rm (NULL here) warns of missing values.
  na.rm <- given_na_rm(na.rm, missing(na.rm), caller)
  inputs <- checked_inputs(points, values, na.rm, duplicate, extrapolate,
                           fill, tolerance, caller, rescale, sphere, max_edge = max_edge,
                           coords = coords)
  samples <- inputs$samples
  if (is.null(axes) && isTRUE(samples$file))
    fail(caller, "'axes' must be given for a file of 'points', whose extent is read only then")
  axes <- if (is.null(axes)) default_axes(samples, n, caller)
          else checked_axes(axes, samples, caller)
  threads <- checked_threads(threads, caller)
  node_values <- evaluate(samples, axes, inputs$outside, threads, caller, chunks,
                          tiles = checked_tiles(tiles, samples, threads, caller),
                          shaped = length(axes) == 2L && !samples$several)
  if (!samples$several) return(grid_shape(node_values, axes))
  grids <- lapply(seq_len(ncol(node_values)), function(j) grid_shape(node_values[, j], axes))
  stats::setNames(grids, colnames(node_values))
}

# The node values of one value set in the shape of the grid (which a plane's
# may have already: see evaluate()).
grid_shape <- function(node_values, axes) {
  dims <- lengths(axes, use.names = FALSE)
  switch(as.character(length(axes)),
         "1" = node_values,
         "2" = list(x = axes[[1L]], y = axes[[2L]],
                    z = if (identical(dim(node_values), dims)) node_values
                        else `dim<-`(node_values, dims)),
         structure(array(node_values, dims), axes = axes))
}



#' An interpolating function
#'
#' @md
#' @description
#' In the manner of [stats::approxfun()], takes the samples once and returns a
#' function that interpolates them, as [linear_interpolate()] does, at the
#' query points it is given.
#'
#' @inheritParams linear_interpolate
#'
#' @return A function of one argument, `queries` (as in
#'   [linear_interpolate()]), that returns a plain numeric vector with one
#'   value per query point (a matrix for a value matrix). The samples are
#'   checked, samples with a non-finite coordinate left out with a warning,
#'   `na.rm` and `duplicate` applied and the triangulation built, once, when
#'   the function is made: each call of it costs only its queries.
#'
#'   The function is also a model, of class `"tavrel_interpolator"`:
#'   [predict()] gives its values at `newdata`, so that
#'   `terra::interpolate(raster, model)` fills a raster with it, and
#'   [print()] describes it.
#'
#' @details
#' The function and its model evaluate in this R process, with progress
#' reported as [linear_interpolate()] says, but never on the workers of a
#' future plan: it was built here once, and a worker would have to build it
#' again on every call. Saved and restored, or sent to another process, it
#' builds its triangulation again on first use there.
#'
#' @seealso [linear_interpolate()] for the domain, the scaling of the
#'   coordinates, non-unique triangulations, repeated points, missing values
#'   and non-finite coordinates, and for porting an `approx()` call (a call of
#'   [stats::approxfun()] ports alike).
#'
#' @examples
#' f <- linear_interpolator(c(0, 1, 2, 4), c(0, 10, 5, 25))
#' f(c(0.5, 3))
#' curve(f, 0, 4)
#'
#' # The flow of the Nile, between the yearly readings
#' flow <- linear_interpolator(time(Nile), Nile)
#' flow(c(1871.5, 1900.25))
#'
#' triangle <- rbind(c(0, 0), c(1, 0), c(0, 1))
#' g <- linear_interpolator(triangle, c(0, 1, 2))
#' g(rbind(c(0.25, 0.25), c(1, 1)))
#'
#' # As a model
#' g
#' predict(g, data.frame(y = 0.5, x = 0.25))
#' @export
linear_interpolator <- function(points, values, na.rm = FALSE,
                                duplicate = c("last", "mean", "median", "error"),
                                extrapolate = c("none", "nearest", "boundary", "linear"), fill = NA,
                                tolerance = NULL, threads = getOption("Tavrel.threads", 1L),
                                rescale = FALSE, sphere = NULL, max_edge = Inf, coords = NULL) {
  caller <- "linear_interpolator"
  check_given(caller, points = missing(points), values = missing(values))
  # A left-out na.rm (NULL here) warns of missing values.
  na.rm <- given_na_rm(na.rm, missing(na.rm), caller)
  inputs <- checked_inputs(points, values, na.rm, duplicate, extrapolate,
                           fill, tolerance, caller, rescale, sphere, max_edge = max_edge,
                           coords = coords)
  check_in_memory(inputs$samples, caller)
  threads <- checked_threads(threads, caller)
  # Once for every call, which locates on these threads.
  check_structure_memory(inputs$samples$dimension, inputs$samples$size, threads, caller)
  # Built once, here, with all that a call reads of the samples.
  plan <- evaluation_plan(inputs$samples, inputs$outside, caller, threads)
  warn_of_sets(plan$shape, inputs$samples, inputs$outside, caller)
  new_interpolator(inputs$samples, inputs$outside, threads, plan)
}

# The function linear_interpolator() returns; its environment holds the
# samples, the rules outside the domain, the threads, the plan of its calls
# and the few numbers its direct call reads of them, and nothing else, as it
# travels with the function.
# A loop, optim() or an app calls it with one point at a time, where every
# step of R weighs: a few plain queries (a double vector of one point's
# coordinates, or of points on a line, or a double matrix of the samples'
# columns without names) of one value set, in the coordinates as
# triangulated, go to the entry point at once, as evaluate_planned() would
# send them. The entry point names the caller in its errors, so no R
# handler is set. Anything else, and a structure restored from a file
# (NULL), takes the whole path.
new_interpolator <- function(samples, outside, threads, plan) {
  caller <- "linear_interpolator"
  direct <- length(samples$sets) == 1L && !samples$sphere &&
    is.null(samples$sets[[1L]]$triangulation$scale)
  dimension <- samples$dimension
  rows <- direct_rows(samples)
  pointer <- plan$pointers[[1L]]
  tolerance <- plan$tolerances[1L]
  columns <- samples$columns
  several <- samples$several
  structure(function(queries) {
    if (missing(queries)) check_given(caller, queries = TRUE)
    if (direct && is.double(queries) && !is.object(queries)) {
      shape <- dim(queries)
      plain <- if (is.null(shape)) {
        is.null(names(queries)) && (dimension == 1L || length(queries) == dimension) &&
          length(queries) <= rows
      } else {
        length(shape) == 2L && shape[2L] == dimension && shape[1L] <= rows &&
          is.null(dimnames(queries))
      }
      if (plain) {
        # The values are read from the samples: a copy here would travel twice.
        values <- .Call("tavrel_evaluate", pointer, samples$sets[[1L]]$values, columns, queries,
                        outside$extrapolate, outside$fill, tolerance, threads, FALSE, caller,
                        PACKAGE = "Tavrel")
        if (!is.null(values)) return(if (several) value_columns(values, samples) else values)
      }
    }
    evaluate_planned(samples, checked_queries(queries, samples, caller), outside, threads, caller,
                     plan)
  }, class = c("tavrel_interpolator", "function"))
}

#' Values of an interpolating function as a model
#'
#' @md
#' @description
#' The function made by [linear_interpolator()] is a model: `predict()` gives
#' its values at the points of `newdata`, as a call of the function does. It
#' is the method [terra::interpolate()] calls with the coordinates of a
#' raster's cells.
#'
#' @param object a function made by [linear_interpolator()].
#' @param newdata the query points: a numeric matrix or data frame with one
#'   row per point, or a vector, as `queries` of [linear_interpolate()]. When
#'   `newdata` and the samples both have column names, the columns are
#'   matched by name and columns beyond the samples' are ignored (such as
#'   the layers of a raster that [terra::interpolate()] adds); otherwise by
#'   position.
#' @param x a function made by [linear_interpolator()].
#' @param ... not used.
#'
#' @return `predict()`: the values, as [linear_interpolate()] returns them.
#'   `print()`: `x`, invisibly.
#'
#' @examples
#' stations <- data.frame(x = c(0, 4, 0, 4, 2), y = c(0, 0, 4, 4, 2))
#' model <- linear_interpolator(stations, c(10, 12, 14, 16, 20))
#' model
#' predict(model, data.frame(y = c(1, 3), x = c(1, 3), label = c("a", "b")))
#'
#' if (requireNamespace("terra", quietly = TRUE)) {
#'   template <- terra::rast(nrows = 40, ncols = 40, xmin = 0, xmax = 4, ymin = 0, ymax = 4)
#'   terra::plot(terra::interpolate(template, model))
#' }
#' @export
predict.tavrel_interpolator <- function(object, newdata, ...) {
  caller <- "predict"
  check_given(caller, newdata = missing(newdata))
  model <- environment(object)
  evaluate_planned(model$samples, checked_queries(newdata, model$samples, caller, "newdata"),
                   model$outside, model$threads, caller, model$plan)
}

#' @rdname predict.tavrel_interpolator
#' @method print tavrel_interpolator
#' @export
print.tavrel_interpolator <- function(x, ...) {
  model <- environment(x)
  samples <- model$samples
  named <- function(names) if (is.null(names)) "" else sprintf(" (%s)", paste(names, collapse = ", "))
  outside <- switch(model$outside$extrapolate, none = format(model$outside$fill),
                    nearest = "the value of the nearest sample",
                    boundary = "the value at the nearest point of the hull",
                    linear = "the linear function of the simplex at the nearest point of the hull")
  where <- if (samples$sphere) "on the sphere"
           else sprintf("in %d %s", samples$dimension,
                        ngettext(samples$dimension, "dimension", "dimensions"))
  cat(sprintf("Piecewise-linear interpolator of %s %s%s\n",
              count_of(samples$size, "sample", "samples"), where, named(samples$names)))
  cat(sprintf("%s%s; outside the domain: %s\n",
              count_of(samples$columns, "value set", "value sets"),
              named(samples$value_names), outside))
  if (isTRUE(samples$max_edge < Inf))
    cat(sprintf("the domain leaves out simplices with an edge longer than %s\n",
                format(samples$max_edge)))
  if (!is.null(samples$crs)) cat(sprintf("CRS: %s\n", crs_label(samples$crs)))
  invisible(x)
}
