# Parts of the samples (a file read by extent, or tiles sent to workers)
# must give exactly what one triangulation of all samples gives.

skip_if_not_installed("terra")

# Samples with a value field in a vector file of the given type.
point_file <- function(points, values, type = "FlatGeobuf", extension = ".fgb") {
  file <- tempfile(fileext = extension)
  # GDAL may remark on terra's layer options.
  suppressWarnings(terra::writeVector(terra::vect(points, atts = data.frame(v = values)), file,
                                      filetype = type))
  file
}

# Parts small enough that a few hundred samples make several, read from the
# file part by part rather than kept in memory.
with_small_parts <- function(code, samples = 150) {
  old <- options(Tavrel.part_samples = samples, Tavrel.kept_samples = 0)
  on.exit(options(old))
  code
}

expect_file_as_memory <- function(points, values, queries, file = point_file(points, values),
                                  rules = c("none", "nearest", "boundary", "linear"), ...) {
  for (rule in rules) {
    untiled <- linear_interpolate(points, values, queries, extrapolate = rule,
                                  diagnostics = TRUE, ...)
    for (tiles in c(1, 4)) {
      from_file <- with_small_parts(linear_interpolate(file, "v", queries, extrapolate = rule,
                                                       diagnostics = TRUE, tiles = tiles, ...))
      expect_identical(from_file, untiled, label = sprintf("%s, %d tiles", rule, tiles))
    }
  }
}

test_that("a file read by extent in parts gives what its samples in memory give", {
  set.seed(11)
  points <- runif_points(1500, 2)
  values <- sin(5 * points[, 1]) + points[, 2]
  queries <- matrix(runif(3000, -0.2, 1.2), ncol = 2)
  expect_file_as_memory(points, values, queries)
  gpkg <- point_file(points, values, "GPKG", ".gpkg")
  expect_file_as_memory(points, values, queries, gpkg, rules = "nearest")
  proxy <- terra::vect(gpkg, proxy = TRUE)
  expect_identical(with_small_parts(linear_interpolate(proxy, "v", queries)),
                   linear_interpolate(points, values, queries))
  # A proxy of a second layer reads that layer.
  second <- terra::vect(points[1:500, ], atts = data.frame(v = -values[1:500]))
  suppressWarnings(terra::writeVector(second, gpkg, layer = "second", insert = TRUE))
  expect_identical(with_small_parts(linear_interpolate(terra::vect(gpkg, layer = "second",
                                                                   proxy = TRUE), "v", queries)),
                   linear_interpolate(points[1:500, ], -values[1:500], queries))
  # Queries in a corner: the samples far beyond them are read in strips.
  corner <- matrix(runif(400, 0.05, 0.2), ncol = 2)
  expect_file_as_memory(points, values, corner, rules = "none")
})

test_that("a file whose samples span nearly the whole range of doubles is read in parts", {
  # Its box is wider than the largest double: its share of the queries' box
  # must not come out as Inf / Inf.
  set.seed(13)
  points <- rbind(c(-1e308, -1e308), c(1e308, -1e308), c(0, 1e143), runif_points(40, 2))
  values <- seq_len(nrow(points)) + 0
  queries <- rbind(points[1:2, ], c(0, 0), c(5e307, -5e307), c(0.5, 0.5))
  expect_file_as_memory(points, values, queries, rules = c("none", "linear"))
})

test_that("parts that cannot vouch for a query read farther, until one holds every sample", {
  set.seed(12)
  points <- corner_clusters(200)
  values <- cos(3 * points[, 1]) * points[, 2]
  queries <- matrix(runif(3000, -0.1, 1.1), ncol = 2)
  expect_file_as_memory(points, values, queries, rules = c("none", "nearest"), max_edge = 0.5)
  # Samples on a line span no plane: every part hands its queries on.
  line <- cbind(seq(0, 1, length.out = 300), 0.5)
  expect_file_as_memory(line, line[, 1], cbind(runif(50), 0.5), rules = "none")
})

# 600 samples, 40 positions of them given twice and a value missing every 50,
# in a GeoPackage (which keeps missing values, where FlatGeobuf may not), and
# 500 queries.
repeats_in_file <- function(seed) {
  set.seed(seed)
  points <- runif_points(600, 2)
  points[301:340, ] <- points[1:40, ]
  values <- points[, 1] + seq_len(600) / 600
  values[seq(5, 600, by = 50)] <- NA
  file <- point_file(points, values, "GPKG", ".gpkg")
  list(points = points, values = values, file = file,
       queries = matrix(runif(1000, 0, 1), ncol = 2))
}

test_that("repeated positions and missing values in a file", {
  fixture <- repeats_in_file(13)
  points <- fixture$points
  values <- fixture$values
  file <- fixture$file
  queries <- fixture$queries
  for (duplicate in c("mean", "median")) {
    for (na.rm in c(FALSE, TRUE)) {
      expect_identical(
        with_small_parts(linear_interpolate(file, "v", queries, duplicate = duplicate,
                                            na.rm = na.rm)),
        linear_interpolate(points, values, queries, duplicate = duplicate, na.rm = na.rm))
    }
  }
  expect_error(with_small_parts(linear_interpolate(file, "v", queries)),
               "repeats .* different values.*no fixed order", class = "tavrel_error")
  expect_error(linear_interpolate(file, "v", queries, duplicate = "error"),
               "'points' repeats 40 positions", class = "tavrel_error")
  same <- point_file(points, points[, 1])
  expect_identical(with_small_parts(linear_interpolate(same, "v", queries)),
                   linear_interpolate(points, points[, 1], queries))
})

test_that("a file that fits in memory is kept from its first pass, each sample once", {
  # Read in cells of 150 samples (its first pass), kept, then evaluated as
  # points in memory; a lattice puts samples on the cells' cuts.
  kept_from_cells <- function(code) {
    old <- options(Tavrel.part_samples = 150, Tavrel.kept_samples = Inf)
    on.exit(options(old))
    code
  }
  lattice <- as.matrix(expand.grid(0:40, 0:40)) + 0
  values <- lattice[, 1] * 2 - lattice[, 2]
  file <- point_file(lattice, values)
  queries <- rbind(matrix(runif(2000, -2, 42), ncol = 2), c(10, 10), c(20, 30))
  for (rule in c("none", "boundary")) {
    expect_identical(
      kept_from_cells(linear_interpolate(file, "v", queries, extrapolate = rule,
                                         duplicate = "error", diagnostics = TRUE)),
      linear_interpolate(lattice, values, queries, extrapolate = rule, diagnostics = TRUE),
      label = rule)
  }
  fixture <- repeats_in_file(14)
  points <- fixture$points
  values <- fixture$values
  file <- fixture$file
  queries <- fixture$queries
  for (na.rm in c(FALSE, TRUE)) {
    expect_identical(
      kept_from_cells(linear_interpolate(file, "v", queries, duplicate = "median", na.rm = na.rm)),
      linear_interpolate(points, values, queries, duplicate = "median", na.rm = na.rm))
  }
  expect_error(kept_from_cells(linear_interpolate(file, "v", queries)),
               "repeats .* different values.*no fixed order", class = "tavrel_error")
  template <- terra::rast(nrows = 30, ncols = 40, xmin = 0, xmax = 1, ymin = 0, ymax = 1,
                          crs = "local")
  expect_identical(
    terra::values(kept_from_cells(linear_interpolate_raster(file, "v", template,
                                                            duplicate = "mean", na.rm = TRUE))),
    terra::values(linear_interpolate_raster(terra::vect(file), "v", template,
                                            duplicate = "mean", na.rm = TRUE)))
})

test_that("a raster from a file, in memory and written block by block", {
  set.seed(14)
  points <- runif_points(2000, 2)
  values <- sin(4 * points[, 1]) + points[, 2]
  file <- point_file(points, values)
  template <- terra::rast(nrows = 60, ncols = 80, xmin = -0.1, xmax = 1.1, ymin = 0, ymax = 1,
                          crs = "")
  untiled <- terra::values(linear_interpolate_raster(points, values, template))
  # Layers are named by the field.
  colnames(untiled) <- "v"
  expect_identical(terra::values(with_small_parts(linear_interpolate_raster(file, "v", template))),
                   untiled)
  written <- tempfile(fileext = ".tif")
  on.exit(unlink(written))
  on_disk <- with_small_parts(linear_interpolate_raster(file, "v", template, filename = written,
                                                        wopt = list(steps = 3)))
  expect_identical(terra::values(on_disk), untiled)
  axes <- list(seq(0, 1, 0.05), seq(0, 1, 0.1))
  expect_identical(with_small_parts(linear_interpolate_grid(file, "v", axes)),
                   linear_interpolate_grid(points, values, axes))
})

test_that("a file is refused where it cannot be read in parts", {
  points <- runif_points(30, 2)
  file <- point_file(points, points[, 1])
  cases <- list(
    list(quote(linear_interpolate(tempfile(), "v", points)), "or the path of a vector file"),
    list(quote(linear_interpolate(file, 1:30, points)), "'values' must name one numeric field"),
    list(quote(linear_interpolate(file, "w", points)), "'values' names a field .* lacks: w"),
    list(quote(linear_interpolate(file, "v", points, rescale = TRUE)), "'rescale' does not apply"),
    list(quote(linear_interpolate(file, "v", points, sphere = TRUE)), "not on the sphere"),
    list(quote(linear_interpolator(file, "v")), "which linear_interpolator\\(\\) does not do"),
    list(quote(linear_gradient(file, "v", points)), "which linear_gradient\\(\\) does not do"),
    list(quote(linear_interpolate_grid(file, "v")), "'axes' must be given"),
    list(quote(linear_interpolate_raster(file, "v", terra::rast(nrows = 3, ncols = 3, crs = ""),
                                         terrain = TRUE)),
         "a file of 'points' is read in tiles, which give values only"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], class = "tavrel_error")
})

test_that("tiles go to the workers of a multisession and a batchtools plan, as parts", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  set.seed(15)
  points <- runif_points(3000, 2)
  values <- cbind(a = points[, 1]^2, b = ifelse(seq_len(3000) %% 9 == 0, NA, points[, 2]))
  queries <- matrix(runif(2000, -0.1, 1.1), ncol = 2)
  space <- runif_points(1000, 3)
  space_queries <- matrix(runif(1500, -0.1, 1.1), ncol = 3)
  file <- point_file(points, values[, 1])
  expected <- list(
    plane = linear_interpolate(points, values, queries, extrapolate = "nearest", na.rm = TRUE),
    diagnosed = linear_interpolate(points, values[, 1], queries, diagnostics = TRUE),
    space = linear_interpolate(space, rowSums(space), space_queries),
    file = linear_interpolate(points, values[, 1], queries))
  in_parts <- function() {
    list(plane = linear_interpolate(points, values, queries, extrapolate = "nearest",
                                    na.rm = TRUE, tiles = 4),
         diagnosed = linear_interpolate(points, values[, 1], queries, diagnostics = TRUE,
                                        tiles = 2),
         space = linear_interpolate(space, rowSums(space), space_queries, tiles = 4),
         file = with_small_parts(linear_interpolate(file, "v", queries), 500))
  }
  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan), add = TRUE)
  expect_identical(in_parts(), expected)
  skip_if_not_installed("future.batchtools")
  # batchtools watches its jobs with ps, which stalls under a preloaded
  # sanitizer runtime.
  skip_if(grepl("san", Sys.getenv("LD_PRELOAD")), "ps stalls under a sanitizer")
  # batchtools keeps its registry of jobs on disk, as on a cluster.
  old_options <- options(future.cache.path = tempfile("registry"))
  on.exit(options(old_options), add = TRUE)
  future::plan(future.batchtools::batchtools_multicore, workers = 2)
  expect_identical(in_parts(), expected)
})

test_that("parts beside the samples' box, which hold none of them, settle nothing wrongly", {
  set.seed(16)
  points <- runif_points(800, 2)
  values <- sin(3 * points[, 1]) + points[, 2]^2
  queries <- matrix(runif(4000, -0.2, 1.2), ncol = 2)
  # Thin parts: the outer ones lie wholly beside the samples.
  expect_identical(with_small_parts(linear_interpolate(point_file(points, values), "v", queries,
                                                       extrapolate = "linear"), 20),
                   linear_interpolate(points, values, queries, extrapolate = "linear"))
})

# Samples with a value field in a GeoPackage in the given CRS, in metres.
projected_file <- function(points, values, crs) {
  file <- tempfile(fileext = ".gpkg")
  suppressWarnings(terra::writeVector(terra::vect(points, atts = data.frame(v = values),
                                                  crs = crs), file))
  file
}

test_that("a file's CRS is checked as that of points in memory is", {
  set.seed(17)
  points <- 500000 + 1000 * runif_points(300, 2)
  values <- points[, 1] / 1000
  queries <- 500000 + 1000 * runif_points(20, 2)
  mercator <- projected_file(points, values, "EPSG:3857")
  utm <- terra::rast(nrows = 20, ncols = 20, xmin = 5e5, xmax = 501000, ymin = 5e5,
                     ymax = 501000, crs = "EPSG:32631")
  in_memory <- terra::vect(points, atts = data.frame(v = values), crs = "EPSG:3857")
  calls <- list(
    template = function(p) linear_interpolate_raster(p, "v", utm),
    queries = function(p) linear_interpolate(p, "v", terra::vect(queries, crs = "EPSG:32631")))
  for (name in names(calls)) {
    expected <- tryCatch(calls[[name]](in_memory), tavrel_error = conditionMessage)
    expect_match(expected, "the CRS of 'points' \\(WGS 84 / Pseudo-Mercator\\) differs")
    for (file in list(mercator, terra::vect(mercator, proxy = TRUE)))
      expect_error(with_small_parts(calls[[name]](file)), expected, fixed = TRUE,
                   class = "tavrel_error", label = name)
  }
  # GDAL reads a GeoPackage layer written without a CRS as an undefined
  # geographic one: no CRS, not the sphere.
  unknown <- projected_file(points, values, "")
  expect_identical(terra::values(linear_interpolate_raster(unknown, "v", utm)),
                   terra::values(linear_interpolate_raster(points, data.frame(v = values), utm)))
  # A file in longitude and latitude is read in the plane only when asked.
  degrees <- projected_file((points - 5e5) / 1e4, values, "EPSG:4326")
  expect_error(linear_interpolate(degrees, "v", queries), "not on the sphere",
               class = "tavrel_error")
  expect_identical(linear_interpolate(degrees, "v", (queries - 5e5) / 1e4, sphere = FALSE),
                   linear_interpolate((points - 5e5) / 1e4, values, (queries - 5e5) / 1e4))
  # A template without a CRS takes the file's.
  terra::crs(utm) <- ""
  expect_identical(terra::crs(linear_interpolate_raster(mercator, "v", utm), describe = TRUE)$code,
                   "3857")
  # The same CRS: one WKT of it is equivalent to another only through sf.
  skip_if_not_installed("sf")
  terra::crs(utm) <- "EPSG:3857"
  expect_identical(terra::values(with_small_parts(linear_interpolate_raster(mercator, "v", utm))),
                   terra::values(linear_interpolate_raster(in_memory, "v", utm)))
  expect_identical(linear_interpolate(mercator, "v", terra::vect(queries, crs = "EPSG:3857")),
                   linear_interpolate(points, values, queries))
})

test_that("a truncated or corrupt file is an error that names it", {
  set.seed(18)
  points <- runif_points(1000, 2)
  queries <- rbind(c(0.2, 0.2), c(0.5, 0.5), c(0.8, 0.8))
  template <- terra::rast(nrows = 10, ncols = 10, xmin = 0, xmax = 1, ymin = 0, ymax = 1,
                          crs = "")
  damaged <- function(file, at, truncate) {
    bytes <- readBin(file, "raw", file.size(file))
    cut <- floor(at * length(bytes))
    if (truncate) bytes <- bytes[seq_len(cut)] else bytes[cut + 0:4095] <- as.raw(0)
    copy <- tempfile(fileext = paste0(".", tools::file_ext(file)))
    writeBin(bytes, copy)
    copy
  }
  fgb <- point_file(points, points[, 1])
  gpkg <- point_file(points, points[, 1], "GPKG", ".gpkg")
  # Halfway into the features, their index, the tables' definitions.
  files <- list(damaged(fgb, 0.5, TRUE), damaged(gpkg, 0.5, FALSE), damaged(gpkg, 0.7, FALSE),
                damaged(gpkg, 0.3, FALSE))
  for (file in files) {
    message <- sprintf("the file 'points' (%s) could not be read: ", file)
    expect_error(linear_interpolate(file, "v", queries), message, fixed = TRUE,
                 class = "tavrel_error")
    expect_error(with_small_parts(linear_interpolate_raster(file, "v", template)), message,
                 fixed = TRUE, class = "tavrel_error")
  }
})

test_that("a file replaced or removed while it is read is an error, not a mix of two files", {
  set.seed(19)
  points <- runif_points(600, 2)
  file <- point_file(points, points[, 1])
  template <- terra::rast(nrows = 40, ncols = 40, xmin = 0, xmax = 1, ymin = 0, ymax = 1,
                          crs = "")
  raster <- function(...) with_small_parts(linear_interpolate_raster(file, "v", template, ...))
  expected <- terra::values(raster())
  # Other versions of the file: more samples; as many with other values (the
  # same size), given the first's modification time; none.
  versions <- list(more = function() point_file(runif_points(700, 2), runif(700)),
                   same_size = function() {
                     other <- point_file(points, points[, 2])
                     Sys.setFileTime(other, file.info(file)$mtime)
                     other
                   },
                   removed = function() NULL)
  # The file on disk is replaced at the `at`-th call of a traced function:
  # between two reads of the first pass; after the last read of the call,
  # just before the file is looked at again.
  swap <- list(traced = "", at = 0, calls = 0, version = NULL)
  original <- tempfile()
  called <- function(traced) {
    if (traced != swap$traced) return()
    swap$calls <<- swap$calls + 1
    if (swap$calls != swap$at) return()
    file.copy(file, original)
    other <- swap$version()
    if (is.null(other)) unlink(file) else file.rename(other, file)
  }
  traced <- c(between = "collect_reads", last = "file_identity")
  for (name in traced)
    suppressMessages(trace(name, bquote(.(called)(.(name))), print = FALSE,
                           where = asNamespace("Tavrel")))
  on.exit(suppressMessages(for (name in traced) untrace(name, where = asNamespace("Tavrel"))),
          add = TRUE)
  swap$traced <- traced[["last"]]
  raster()
  last <- swap$calls
  message <- sprintf("the file 'points' (%s) changed while it was read", file)
  fractions <- file.info(file)$ctime != trunc(file.info(file)$ctime)
  for (hook in names(traced)) for (name in names(versions)) {
    # Only the change time tells a file of the same size and modification
    # time apart, to the fraction of a second.
    if (name == "same_size" && !fractions) next
    swap <- list(traced = traced[[hook]], at = if (hook == "between") 2 else last, calls = 0,
                 version = versions[[name]])
    expect_error(raster(), message, fixed = TRUE, class = "tavrel_error",
                 label = paste(hook, name))
    file.rename(original, file)
  }
  # Written block by block, the raster is left unfinished.
  swap <- list(traced = traced[["between"]], at = 2, calls = 0, version = versions$more)
  written <- tempfile(fileext = ".tif")
  expect_error(raster(filename = written, wopt = list(steps = 4)), message, fixed = TRUE,
               class = "tavrel_error")
  expect_false(file.exists(written))
  file.rename(original, file)
  swap$traced <- ""
  expect_identical(terra::values(raster()), expected)
})

test_that("a field of characters as values is an error that names it", {
  points <- runif_points(30, 2)
  file <- tempfile(fileext = ".gpkg")
  fields <- data.frame(v = points[, 1], text = as.character(points[, 1]),
                       flag = points[, 1] > 0.5)
  suppressWarnings(terra::writeVector(terra::vect(points, atts = fields), file))
  for (field in c("text", "flag"))
    expect_error(linear_interpolate(file, field, points),
                 sprintf("'values' names a non-numeric field of the file 'points' (%s): %s",
                         file, field),
                 fixed = TRUE, class = "tavrel_error")
  expect_identical(linear_interpolate(file, "v", points), points[, 1])
})
