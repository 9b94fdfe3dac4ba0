# Times one tool on one data set, in a process of its own so that its peak
# memory can be read from outside. Usage:
#   Rscript worker.R TOOL DATA_DIR D N M QUERIES OUT_FILE MAX_REPS
# reads the first N samples and the first M queries (QUERIES is "random" or
# "grid"), writes the results to OUT_FILE as doubles and prints one line
#   timing <build s> <query s> <total s> <repetitions>
# with NA for a phase the tool does not expose on its own.

args <- commandArgs(trailingOnly = TRUE)
tool <- args[1]
data_dir <- args[2]
d <- as.integer(args[3])
n <- as.numeric(args[4])
m <- as.numeric(args[5])
query_set <- args[6]
out_file <- args[7]
max_reps <- as.integer(args[8])

read_doubles <- function(name, count) {
  readBin(file.path(data_dir, name), "double", count)
}

points <- read_doubles("points.bin", n * d)      # point-major
values <- read_doubles("values.bin", n)
queries <- read_doubles(paste0(query_set, ".bin"), m * d)
point_matrix <- matrix(points, ncol = d, byrow = TRUE)
query_matrix <- matrix(queries, ncol = d, byrow = TRUE)

# The axis of the square grid of m nodes, the same for x and y.
grid_axis <- function() read_doubles("grid_axis.bin", round(sqrt(m)))

tavrel <- function(entry, ...) {
  function(q) .Call(entry, ..., q, PACKAGE = "Tavrel")
}

# Each tool is either `whole` (one call from samples to results) or `build`
# then `query` on what was built. Tavrel builds per call: its build time is a
# call without queries.
tavrel_tool <- function(call) {
  list(build = function() call(numeric(0)), whole = function() call(queries))
}

# Values from the simplices and barycentric weights that a search returns.
blend <- function(simplices, found, weights) {
  corner_values <- matrix(values[simplices[found, ]], ncol = ncol(simplices))
  rowSums(weights * corner_values)
}

sorted_samples <- function() {
  o <- order(points)
  list(x = points[o], y = values[o])
}

# Linear between the neighbours x[i] < q <= x[i + 1].
find_interval_query <- function(s) {
  i <- findInterval(queries, s$x, left.open = TRUE)
  i[i < 1 | i >= length(s$x)] <- NA
  t <- (s$x[i + 1] - queries) / (s$x[i + 1] - s$x[i])
  s$y[i] * t + (1 - t) * s$y[i + 1]
}

# A triangulation made once, then a call on it with `threads` threads: what a
# second value set on a lasting triangulation costs.
reused_triangulation <- function(threads, build_threads = 1L) list(
  build = function() {
    tri <- Tavrel::triangulate(point_matrix, threads = build_threads)
    Tavrel::linear_interpolate(tri, values, query_matrix[0, , drop = FALSE])  # builds it
    tri
  },
  query = function(tri) Tavrel::linear_interpolate(tri, values, query_matrix, threads = threads))

# The unit square's numbers as longitude and latitude spread evenly over the
# sphere: a global network, and queries all over it.
as_lon_lat <- function(x) {
  cbind(lon = 360 * x[, 1] - 180, lat = asin(2 * x[, 2] - 1) * 180 / pi)
}

# A triangulation of the network made once, on the sphere or of its
# longitudes and latitudes as planar coordinates, then the queries.
lon_lat_triangulation <- function(sphere) list(
  build = function() Tavrel::triangulate(as_lon_lat(point_matrix), sphere = sphere),
  query = function(tri) Tavrel::linear_interpolate(tri, values, as_lon_lat(query_matrix)))

# The gradients at the queries on a triangulation made once, against which
# the values on one (tavrel_reuse) are the reference.
reused_gradient <- function() list(
  build = function() Tavrel::triangulate(point_matrix),
  query = function(tri) Tavrel::linear_gradient(tri, values, query_matrix))

# A raster of the m cells of a square grid over the unit square from a
# triangulation made once: its values, or with gradients or slope and aspect
# as well. Its first layer, the values, is the result.
reused_raster <- function(gradient = FALSE, terrain = FALSE) {
  side <- round(sqrt(m))
  template <- terra::rast(nrows = side, ncols = side, xmin = 0, xmax = 1, ymin = 0, ymax = 1,
                          crs = "local")
  list(build = function() {
         tri <- Tavrel::triangulate(point_matrix)
         Tavrel::linear_interpolate(tri, values, query_matrix[0, , drop = FALSE])  # builds it
         tri
       },
       query = function(tri) {
         Tavrel::linear_interpolate_raster(tri, values, template, gradient = gradient,
                                           terrain = terrain)
       },
       results = function(raster) terra::values(raster[[1L]], mat = FALSE))
}

# Values with where each came from, on a triangulation made once.
reused_diagnostics <- function() list(
  build = function() Tavrel::triangulate(point_matrix),
  query = function(tri) Tavrel::linear_interpolate(tri, values, query_matrix, diagnostics = TRUE))

# Values on a triangulation made once whose domain leaves out the simplices
# with an edge over five times the samples' typical spacing: a few, at the hull.
reused_max_edge <- function() list(
  build = function() Tavrel::triangulate(point_matrix,
                                         max_edge = 5 * nrow(point_matrix)^(-1 / ncol(point_matrix))),
  query = function(tri) Tavrel::linear_interpolate(tri, values, query_matrix))

tavrel_call <- function(workers = 1, progress = "none") {
  if (workers > 1) future::plan(future::multisession, workers = workers)
  if (progress != "none") {
    loadNamespace("progressr")
    options(progressr.enable = TRUE)
    if (progress == "listened") progressr::handlers(progressr::handler_txtprogressbar(file = stderr()))
  }
  call <- function(q) Tavrel::linear_interpolate(point_matrix, values, q)
  whole <- if (progress == "listened") function() progressr::with_progress(call(query_matrix))
           else function() call(query_matrix)
  list(build = function() call(query_matrix[0, , drop = FALSE]), whole = whole)
}

# One call from samples to values in tiles on `threads` threads, at the grid
# (in the plane) or at the random queries; nothing lasts, so it is timed
# whole.
tavrel_tiles <- function(threads, grid) {
  tiles <- max(16, 4 * threads)
  if (grid) {
    axis <- grid_axis()
    return(list(whole = function() {
      as.vector(Tavrel::linear_interpolate_grid(point_matrix, values, list(axis, axis),
                                                tiles = tiles, threads = threads)$z)
    }))
  }
  list(whole = function() {
    Tavrel::linear_interpolate(point_matrix, values, query_matrix, tiles = tiles, threads = threads)
  })
}

# One query a call, as loops, optim() and apps make them: `one_query_calls`
# calls of the first query, timed together; the worker reports one call's.
one_query_calls <- 2000L
one_query <- function(build, call) list(
  build = build,
  query = function(built) {
    for (i in seq_len(one_query_calls)) result <- call(built)
    result
  },
  calls = one_query_calls)

tools <- list(
  tavrel_1 = function() tavrel_tool(tavrel("linear_interpolate_1", points, values)),
  tavrel_3 = function() tavrel_tool(tavrel("linear_interpolate_3", points, values)),
  tavrel_d = function() tavrel_tool(tavrel("linear_interpolate_d", d, points, values)),
  tavrel_grid = function() {
    axis <- grid_axis()
    grid <- function(along) Tavrel::linear_interpolate_grid(point_matrix, values, list(along, along))
    list(build = function() grid(numeric(0)), whole = function() as.vector(grid(axis)$z))
  },
  tavrel_reuse = function() reused_triangulation(1L),
  tavrel_gradient = function() reused_gradient(),
  tavrel_diagnostics = function() reused_diagnostics(),
  tavrel_raster = function() reused_raster(),
  tavrel_raster_gradient = function() reused_raster(gradient = TRUE),
  tavrel_raster_terrain = function() reused_raster(terrain = TRUE),
  tavrel_max_edge = function() reused_max_edge(),
  tavrel_sphere = function() lon_lat_triangulation(TRUE),
  tavrel_lon_lat_planar = function() lon_lat_triangulation(FALSE),
  # The R function from samples to values, as a user calls it: in this
  # process, on the workers of a multisession plan, and with progress
  # reported (to a text bar on stderr) or enabled with nobody listening.
  tavrel_call = function() tavrel_call(),
  tavrel_multisession_2 = function() tavrel_call(workers = 2),
  tavrel_multisession_4 = function() tavrel_call(workers = 4),
  tavrel_progress_listened = function() tavrel_call(progress = "listened"),
  tavrel_progress_unheard = function() tavrel_call(progress = "unheard"),
  approx = function() list(whole = function() stats::approx(points, values, queries)$y),
  approxfun = function() list(
    build = function() stats::approxfun(points, values),
    query = function(f) f(queries)),
  approx_ordered = function() list(
    build = sorted_samples,
    query = function(s) stats::approx(s$x, s$y, queries, ties = "ordered")$y),
  findinterval = function() list(build = sorted_samples, query = find_interval_query),
  geometry = function() list(
    build = function() geometry::delaunayn(point_matrix),
    query = function(tri) {
      found <- geometry::tsearch(point_matrix[, 1], point_matrix[, 2], tri,
                                 query_matrix[, 1], query_matrix[, 2], bary = TRUE)
      blend(tri, found$idx, found$p)
    }),
  # The search through Qhull's own structure; the other method of tsearchn
  # tests every simplex against every query and cannot finish at these sizes.
  geometry_qhull = function() list(
    build = function() geometry::delaunayn(point_matrix, output.options = "Fn"),
    query = function(tri) {
      found <- suppressWarnings(geometry::tsearchn(NA, tri, query_matrix))
      blend(tri$tri, found$idx, found$p)
    }),
  interp = function() {
    axis <- grid_axis()
    list(whole = function() {
      as.vector(interp::interp(point_matrix[, 1], point_matrix[, 2], values,
                               xo = axis, yo = axis)$z)
    })
  },
  tavrel_threads_2 = function() reused_triangulation(2L),
  tavrel_threads_4 = function() reused_triangulation(4L),
  tavrel_threads_8 = function() reused_triangulation(8L),
  tavrel_build_4 = function() reused_triangulation(1L, build_threads = 4L),
  tavrel_build_8 = function() reused_triangulation(1L, build_threads = 8L),
  tavrel_busy_1 = function() reused_triangulation(1L),
  tavrel_busy_2 = function() reused_triangulation(2L, build_threads = 2L),
  tavrel_busy_4 = function() reused_triangulation(4L, build_threads = 4L),
  tavrel_busy_8 = function() reused_triangulation(8L, build_threads = 8L),
  tavrel_grid_whole = function() {
    axis <- grid_axis()
    list(whole = function() {
      as.vector(Tavrel::linear_interpolate_grid(point_matrix, values, list(axis, axis))$z)
    })
  },
  tavrel_call_whole = function() list(whole = function() {
    Tavrel::linear_interpolate(point_matrix, values, query_matrix)
  }),
  tavrel_tiles_grid_8 = function() tavrel_tiles(8L, grid = TRUE),
  tavrel_tiles_8 = function() tavrel_tiles(8L, grid = FALSE),
  tavrel_tiles_1 = function() tavrel_tiles(1L, grid = FALSE),
  # A lasting interpolator, and linear_interpolate() on a lasting
  # triangulation (which reads the values at every call).
  tavrel_one_interpolator = function() one_query(
    function() Tavrel::linear_interpolator(Tavrel::triangulate(point_matrix), values),
    function(f) f(query_matrix)),
  tavrel_one_call = function() one_query(
    function() Tavrel::triangulate(point_matrix),
    function(tri) Tavrel::linear_interpolate(tri, values, query_matrix)),
  none = function() list()  # the process with its data only, for memory
)

if (startsWith(tool, "tavrel")) library(Tavrel)
timed <- tools[[tool]]()  # what to time: whole, or build then query

elapsed <- function(f) {
  gc()
  system.time(f())[["elapsed"]]
}

# Median of several runs: five, or three when one run takes over 2 s.
median_time <- function(f) {
  first <- elapsed(f)
  reps <- if (first > 2) min(3L, max_reps) else max_reps
  if (reps <= 1L) return(c(first, 1))
  c(median(c(first, vapply(seq_len(reps - 1L), function(i) elapsed(f), 0))), reps)
}

result <- numeric(0)
build <- query <- NA
if (!is.null(timed$whole)) {
  total <- median_time(function() result <<- timed$whole())
  if (!is.null(timed$build)) build <- median_time(timed$build)[1]
  query <- max(0, total[1] - if (is.na(build)) 0 else build)
} else if (!is.null(timed$build)) {
  built <- NULL
  build <- median_time(function() built <<- timed$build())[1]
  total <- median_time(function() result <<- timed$query(built))
  query <- total[1] / (if (is.null(timed$calls)) 1 else timed$calls)
  total[1] <- build + query
} else {
  total <- c(NA, 0)
}
if (!is.null(timed$results)) result <- timed$results(result)
writeBin(as.double(result), out_file)
cat("timing", build, query, total[1], total[2], "\n")
