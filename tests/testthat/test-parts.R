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

# Parts small enough that a few hundred samples make several.
with_small_parts <- function(code, samples = 150) {
  old <- options(Tavrel.part_samples = samples)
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

test_that("repeated positions and missing values in a file", {
  set.seed(13)
  points <- runif_points(600, 2)
  points[301:340, ] <- points[1:40, ]
  values <- points[, 1] + seq_len(600) / 600
  values[seq(5, 600, by = 50)] <- NA
  # GeoPackage keeps missing values, which FlatGeobuf may not.
  file <- point_file(points, values, "GPKG", ".gpkg")
  queries <- matrix(runif(1000, 0, 1), ncol = 2)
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
