# Tiles must give exactly what one triangulation of all samples gives.

rules <- c("none", "nearest", "boundary", "linear")

# Every rule, with the diagnostics, for each tile count, on 1 and most
# threads and with the queries shuffled, against the untiled call.
expect_tiled_as_untiled <- function(points, values, queries, tiles = c(1, 4, 16), ...) {
  shuffle <- sample.int(nrow(queries))
  for (rule in rules) {
    untiled <- linear_interpolate(points, values, queries, extrapolate = rule,
                                  diagnostics = TRUE, ...)
    for (count in tiles) {
      for (threads in unique(c(1L, most_threads()))) {
        tiled <- linear_interpolate(points, values, queries, extrapolate = rule,
                                    diagnostics = TRUE, tiles = count, threads = threads, ...)
        expect_identical(tiled, untiled, label = sprintf("%s, %d tiles, %d threads", rule,
                                                         count, threads))
      }
      shuffled <- linear_interpolate(points, values, queries[shuffle, , drop = FALSE],
                                     extrapolate = rule, diagnostics = TRUE, tiles = count, ...)
      expect_identical(as.vector(shuffled), as.vector(untiled)[shuffle])
    }
  }
}

# The tiled entry point, for how many queries each round left to the next.
tiled_rounds <- function(points, values, queries, tiles, max_edge = Inf) {
  .Call("tavrel_evaluate_tiled", ncol(points), points, max_edge, as.double(values), 1L,
        queries, "none", NA_real_, 0, 1L, FALSE, as.integer(tiles), NULL, PACKAGE = "Tavrel")
}

test_that("random samples in the plane and in space, queries in and beyond the hull", {
  set.seed(1)
  for (d in 2:3) {
    points <- runif_points(if (d == 2) 3000 else 1500, d)
    queries <- matrix(runif(4000 * d, -0.2, 1.2), ncol = d)
    expect_tiled_as_untiled(points, affine_field(points) + sin(5 * points[, 1]), queries)
  }
})

test_that("clustered samples with wide gaps need larger halos, and are redone", {
  set.seed(2)
  points <- corner_clusters(300)
  values <- cos(3 * points[, 1]) * points[, 2]
  queries <- matrix(runif(6000, -0.1, 1.1), ncol = 2)
  expect_tiled_as_untiled(points, values, queries, tiles = c(4, 25))

  # The first halo reaches only a few sample spacings, far from the triangles
  # across the gaps: their queries go to later rounds.
  tiled <- tiled_rounds(points, values, queries, 25)
  expect_gt(tiled[[3]][1], 1000)
  expect_identical(tiled[[1]], linear_interpolate(points, values, queries, tolerance = 0))
})

test_that("flat simplices along the hull are vouched for though their balls reach far", {
  # Their balls reach far beyond a tile along the faces of the box, in a cap
  # thin enough to hold no other sample: each is checked sample by sample.
  set.seed(4)
  points <- runif_points(2000, 3)
  values <- affine_field(points) + sin(5 * points[, 1])
  queries <- matrix(runif(12000), ncol = 3)
  face <- cbind(seq_len(4000), sample(3, 4000, TRUE))
  queries[face] <- round(queries[face]) + runif(4000, -0.01, 0.01)
  expect_tiled_as_untiled(points, values, queries, tiles = c(8, 27))
  # Were each such ball read whole, 175 and 208 would go to a second round.
  for (tiles in c(8, 27)) {
    tiled <- tiled_rounds(points, values, queries, tiles)
    expect_lt(tiled[[3]][1], 120)
    expect_identical(tiled[[1]], linear_interpolate(points, values, queries, tolerance = 0))
  }
})

test_that("cocircular and grid samples settle their ties as one triangulation does", {
  plane <- as.matrix(expand.grid(0:14, 0:14))
  at <- seq(-1, 15, by = 0.25)
  expect_tiled_as_untiled(plane, plane[, 1] * 3 + plane[, 2]^2,
                          as.matrix(expand.grid(at, at)), tiles = c(4, 9))
  space <- as.matrix(expand.grid(0:5, 0:5, 0:5))
  at <- seq(-0.5, 5.5, by = 0.5)
  expect_tiled_as_untiled(space, rowSums(space^2), as.matrix(expand.grid(at, at, at)),
                          tiles = c(8, 27))
  circle <- cbind(cos(seq_len(24) * pi / 12), sin(seq_len(24) * pi / 12))
  expect_tiled_as_untiled(circle, circle[, 1], matrix(runif(800, -1.2, 1.2), ncol = 2),
                          tiles = 4)
})

test_that("queries far from the samples' hull, and samples far from the queries", {
  set.seed(3)
  points <- runif_points(500, 2)
  values <- affine_field(points)
  expect_tiled_as_untiled(points, values, matrix(runif(600, 3, 4), ncol = 2), tiles = c(1, 9))
  expect_tiled_as_untiled(points, values, matrix(runif(600, 0.4, 0.45), ncol = 2), tiles = 9)
})

test_that("samples in a plane of space, across most of the doubles, are tiled", {
  # The box's volume, an overflow times its zero height, is not a number:
  # the spacing of the samples is not known, and the first halo is a share
  # of the box's width instead (a halo that is not a number never grows, and
  # the rounds went on for ever).
  points <- rbind(c(0, -1e308, 1), c(1e308, 0, 1), c(1e308, -1e308, 1), c(0, 0, 1))
  queries <- rbind(c(5e307, -5e307, 1), c(0, 0, 1), c(1e307, 0, 1), c(0, 0, 2))
  # Each call warns that the samples lie in a plane.
  suppressWarnings(expect_tiled_as_untiled(points, 1:4, queries, tiles = c(2, 4)))
})

test_that("max_edge, several value sets, missing values and non-finite queries", {
  set.seed(4)
  points <- runif_points(2000, 2)
  bay <- points[!(points[, 1] > 0.3 & points[, 1] < 0.7 & points[, 2] > 0.2), ]
  values <- cbind(a = bay[, 1], b = ifelse(seq_len(nrow(bay)) %% 7 == 0, NA, bay[, 2]))
  queries <- rbind(matrix(runif(3000, -0.1, 1.1), ncol = 2), c(NA, 0.5), c(Inf, 0))
  for (max_edge in c(Inf, 0.08)) {
    for (rule in rules) {
      untiled <- linear_interpolate(bay, values, queries, extrapolate = rule, max_edge = max_edge,
                                    na.rm = FALSE)
      tiled <- linear_interpolate(bay, values, queries, extrapolate = rule, max_edge = max_edge,
                                  tiles = 9, threads = most_threads(), na.rm = FALSE)
      expect_identical(tiled, untiled)
    }
  }
})

test_that("queries in a hole left out by max_edge settle near the facets between its simplices", {
  # Far from the origin the threshold of a clear outside is wider (1.4e-4
  # here): some queries in the hole lie that near a facet between two
  # simplices left out, and no halo would settle them alone. A threshold of
  # a billionth of the coordinates would leave every query to the last.
  set.seed(5)
  points <- runif_points(3000, 2)
  points <- points[rowSums((points - 0.5)^2) > 0.2^2, ] + 1e10
  at <- seq(0.36, 0.64, length.out = 60)
  queries <- as.matrix(expand.grid(at, at))
  queries <- queries[rowSums((queries - 0.5)^2) < 0.14^2, ] + 1e10
  values <- points[, 1] - points[, 2]
  tiled <- tiled_rounds(points, values, queries, 4, max_edge = 0.1)
  expect_length(tiled[[3]], 1)
  expect_identical(tiled[[1]], linear_interpolate(points, values, queries, max_edge = 0.1,
                                                  tolerance = 0))
  expect_tiled_as_untiled(points, values, queries, tiles = c(4, 9), max_edge = 0.1)
})

test_that("grids and rasters in tiles", {
  set.seed(5)
  points <- runif_points(3000, 2)
  values <- sin(4 * points[, 1]) + points[, 2]
  expect_identical(linear_interpolate_grid(points, values, n = c(130, 70), tiles = 12,
                                           threads = most_threads()),
                   linear_interpolate_grid(points, values, n = c(130, 70)))
  space <- runif_points(800, 3)
  expect_identical(linear_interpolate_grid(space, rowSums(space), n = 21, tiles = 8),
                   linear_interpolate_grid(space, rowSums(space), n = 21))
  skip_if_not_installed("terra")
  template <- terra::rast(nrows = 90, ncols = 110, xmin = -0.1, xmax = 1.1, ymin = 0, ymax = 1,
                          crs = "")
  untiled <- linear_interpolate_raster(points, values, template)
  tiled <- linear_interpolate_raster(points, values, template, tiles = 6)
  expect_identical(terra::values(tiled), terra::values(untiled))
  file <- tempfile(fileext = ".tif")
  on.exit(unlink(file))
  written <- linear_interpolate_raster(points, values, template, tiles = 6, filename = file,
                                       wopt = list(steps = 4))
  expect_identical(terra::values(written), terra::values(untiled))
})

test_that("a raster's diagnostics in tiles, in memory and block by block, are those of one", {
  skip_if_not_installed("terra")
  set.seed(6)
  points <- runif_points(2000, 2)
  values <- cbind(a = points[, 1] - points[, 2], b = cos(3 * points[, 2]))
  template <- terra::rast(nrows = 70, ncols = 90, xmin = -0.2, xmax = 1.2, ymin = 0, ymax = 1,
                          crs = "")
  for (rule in c("none", "boundary")) {
    untiled <- linear_interpolate_raster(points, values, template, extrapolate = rule,
                                         diagnostics = TRUE)
    tiled <- linear_interpolate_raster(points, values, template, extrapolate = rule,
                                       diagnostics = TRUE, tiles = 5, threads = most_threads())
    expect_identical(names(tiled), c("a", "b", "how", "distance"))
    expect_identical(terra::values(tiled), terra::values(untiled), info = rule)
    file <- tempfile(fileext = ".tif")
    written <- linear_interpolate_raster(points, values, template, extrapolate = rule,
                                         diagnostics = TRUE, tiles = 5, filename = file,
                                         wopt = list(steps = 3))
    expect_identical(terra::values(written), terra::values(untiled), info = rule)
    unlink(file)
  }
})

test_that("tiles are refused where they do not apply", {
  points <- runif_points(20, 2)
  cases <- list(
    list(quote(linear_interpolate(points, points[, 1], points, tiles = 0)), "'tiles' must be"),
    list(quote(linear_interpolate(points, points[, 1], points, tiles = "many")), "'tiles' must be"),
    list(quote(linear_interpolate(points, points[, 1], points, tiles = 2.5)), "'tiles' must be"),
    list(quote(linear_interpolate(1:5, 1:5, 2.5, tiles = 2)), "not in 1 dimensions"),
    list(quote(linear_interpolate(runif_points(20, 4), 1:20, runif_points(2, 4), tiles = 2)),
         "not in 4 dimensions"),
    list(quote(linear_interpolate(cbind(lon = 1:5 * 10, lat = c(0, 5, 10, 5, 0)), 1:5,
                                  cbind(lon = 20, lat = 4), sphere = TRUE, tiles = 2)),
         "not on the sphere"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], class = "tavrel_error")
  skip_if_not_installed("terra")
  template <- terra::rast(nrows = 5, ncols = 5, xmin = 0, xmax = 1, ymin = 0, ymax = 1, crs = "")
  expect_error(linear_interpolate_raster(points, points[, 1], template, gradient = TRUE,
                                         tiles = 2),
               "not gradient = TRUE", class = "tavrel_error")
})

test_that("\"auto\" makes one tile for few samples", {
  points <- runif_points(100, 2)
  expect_identical(linear_interpolate(points, points[, 1], points, tiles = "auto"),
                   linear_interpolate(points, points[, 1], points))
})
