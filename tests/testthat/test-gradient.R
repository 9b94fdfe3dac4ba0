# Gradients of the interpolant: affine fields, finite differences, shared
# faces, the rules outside, value matrices, units and bits.

affine_gradient_cases <- function() {
  set.seed(61)
  lapply(1:4, function(d) {
    points <- matrix(runif(40 * d), ncol = d)
    slope <- seq_len(d) - 2.5
    weights <- matrix(rexp(30 * 40), 30)
    list(d = d, points = points, slope = slope, values = drop(0.3 + points %*% slope),
         queries = (weights / rowSums(weights)) %*% points)  # inside the hull
  })
}

test_that("an affine field has its own gradient everywhere inside, in every dimension", {
  for (case in affine_gradient_cases()) {
    g <- linear_gradient(case$points, case$values, case$queries)
    expect_identical(dim(g), c(30L, case$d))
    expect_equal(g, matrix(case$slope, 30, case$d, byrow = TRUE), tolerance = 1e-12,
                 ignore_attr = TRUE, info = case$d)
  }
})

test_that("the gradient is the finite difference of the values inside a simplex", {
  set.seed(62)
  points <- matrix(runif(200), ncol = 2)
  values <- sin(5 * points[, 1]) + points[, 2]^2
  queries <- 0.2 + matrix(runif(100), ncol = 2) * 0.6
  g <- linear_gradient(points, values, queries)
  h <- 1e-7
  for (i in 1:2) {
    step <- matrix(0, nrow(queries), 2)
    step[, i] <- h
    ahead <- linear_interpolate(points, values, queries + step)
    behind <- linear_interpolate(points, values, queries - step)
    # Where both steps stay in the query's simplex, the difference is its slope.
    same <- vapply(seq_len(nrow(queries)), function(j) {
      here <- locate(points, rbind(queries[j, ] + step[j, ], queries[j, ] - step[j, ]))$samples
      identical(sort(here[1, ]), sort(here[2, ]))
    }, NA)
    expect_gt(sum(same), 40)
    expect_equal(g[same, i], ((ahead - behind) / (2 * h))[same], tolerance = 1e-6)
  }
})

test_that("a query on a shared face gets the gradient of the simplex that gives its value", {
  grid <- as.matrix(expand.grid(x = 0:3, y = 0:3))
  values <- (grid[, "x"] - 1)^2 + grid[, "y"] * grid[, "x"]
  on_faces <- as.matrix(expand.grid(x = 0:6 / 2, y = 0:6 / 2))
  tri <- triangulate(grid)
  g <- linear_gradient(tri, values, on_faces)
  corners <- locate(tri, on_faces)$samples
  for (j in seq_len(nrow(on_faces))) {
    p <- grid[corners[j, ], , drop = FALSE]
    edges <- t(p[-1, , drop = FALSE]) - p[1, ]
    want <- solve(t(edges), values[corners[j, -1]] - values[corners[j, 1]])
    expect_equal(unname(g[j, ]), unname(want), tolerance = 1e-12, info = j)
  }
  shuffled <- sample.int(nrow(on_faces))
  expect_identical(linear_gradient(tri, values, on_faces[shuffled, ], threads = some_threads(),
                                   chunks = 3), g[shuffled, ])
})

test_that("outside, the gradient follows the rule that gives the value", {
  square <- cbind(x = c(0, 1, 0, 1), y = c(0, 0, 1, 1))
  values <- 2 * square[, "x"] + 5 * square[, "y"]
  outside <- rbind(c(2, 0.5), c(0.5, -3), c(NA, 0))
  expect_true(all(is.na(linear_gradient(square, values, outside))))
  expect_identical(unname(linear_gradient(square, values, outside[1:2, ],
                                          extrapolate = "nearest")), matrix(0, 2, 2))
  # The nearest hull point lies on an edge: the gradient of the edge's
  # linear function, along the edge.
  boundary <- linear_gradient(square, values, outside, extrapolate = "boundary")
  expect_equal(unname(boundary[1:2, ]), rbind(c(0, 5), c(2, 0)), tolerance = 1e-14)
  expect_true(all(is.na(boundary[3, ])))
  # On a line: the slope of the segment, and 0 or NA beyond it.
  expect_identical(unname(linear_gradient(c(0, 1, 3), c(0, 2, 3), c(0.5, 1, 2, 5))[, 1]),
                   c(2, 2, 0.5, NA))
  expect_identical(unname(linear_gradient(c(0, 1, 3), c(0, 2, 3), 5,
                                          extrapolate = "boundary")[, 1]), 0)
})

test_that("on a line each end, sample and step has the slope of the segment that gives its value", { without_shape_warnings({
  # Slopes 1, 2 and 3; at 3 a step from 5 to 2; 0.5 and 4 lie within segments.
  x <- c(0, 1, 3, 3, 6)
  v <- c(0, 1, 5, 2, 11)
  q <- c(-1, 0, 0.5, 1, 3, 4, 6, 7)
  slopes <- list(none = c(NA, 1, 1, 1, 2, 3, 3, NA), nearest = c(0, 1, 1, 1, 2, 3, 3, 0),
                 boundary = c(0, 1, 1, 1, 2, 3, 3, 0), linear = c(1, 1, 1, 1, 2, 3, 3, 3))
  for (rule in names(slopes)) {
    expect_identical(unname(linear_gradient(x, v, q, extrapolate = rule)[, 1]), slopes[[rule]],
                     info = rule)
    # Within the tolerance of either end a query is at the end sample, whose
    # face has no extent.
    expect_identical(unname(linear_gradient(x, v, c(-1e-9, 6 + 1e-9), extrapolate = rule,
                                            tolerance = 1e-6)[, 1]), c(0, 0), info = rule)
  }
  # The left end of a segment after a gap longer than max_edge, as the first
  # end; a tie at the left end is a step whose first sample stands alone.
  cases <- list(list(x = c(0, 1, 5, 6), v = c(0, 1, 1, 4), max_edge = 2, q = c(5, 5.5, 1),
                     slope = c(3, 3, 1), value = c(1, 2.5, 1)),
                list(x = c(0, 0, 2), v = c(4, 1, 5), max_edge = Inf, q = c(0, 1),
                     slope = c(0, 2), value = c(4, 3)))
  for (case in cases)
    for (rule in names(slopes)) {
      expect_identical(unname(linear_gradient(case$x, case$v, case$q, extrapolate = rule,
                                              max_edge = case$max_edge)[, 1]),
                       case$slope, info = rule)
      expect_identical(linear_interpolate(case$x, case$v, case$q, extrapolate = rule,
                                          max_edge = case$max_edge),
                       case$value, info = rule)
    }
})})

test_that("value matrices, missing values, rescaling and flat samples", {
  set.seed(63)
  points <- cbind(lon = runif(60) * 1000, lat = runif(60))
  values <- cbind(a = 3 * points[, "lon"], b = 7 * points[, "lat"])
  queries <- cbind(lon = c(500, 400), lat = c(0.5, 0.4))
  g <- linear_gradient(points, values, queries, rescale = TRUE)
  expect_identical(dim(g), c(2L, 2L, 2L))
  expect_identical(dimnames(g), list(NULL, c("lon", "lat"), c("a", "b")))
  expect_equal(g[, , "a"], cbind(lon = c(3, 3), lat = 0), tolerance = 1e-10)
  expect_equal(g[, , "b"], cbind(lon = c(0, 0), lat = 7), tolerance = 1e-10)
  # A missing corner value leaves the gradient of its simplex unknown.
  with_missing <- values[, "a"]
  corners <- locate(points, queries[1, , drop = FALSE], rescale = TRUE)$samples
  with_missing[corners[1]] <- NA
  expect_true(all(is.na(linear_gradient(points, with_missing, queries[1, ], rescale = TRUE,
                                        na.rm = FALSE))))
  expect_false(anyNA(linear_gradient(points, with_missing, queries[1, ], rescale = TRUE,
                                     na.rm = TRUE)))
  # Within a plane in space, the gradient lies in it.
  flat <- cbind(points[, 2:1], z = 0.5)
  expect_warning(in_plane <- linear_gradient(flat, 2 * flat[, 1] + flat[, 2] / 1000,
                                             c(0.5, 500, 0.5)), "lie in a plane")
  expect_equal(unname(in_plane[1, ]), c(2, 0.001, 0), tolerance = 1e-9)
})

test_that("on the sphere the gradient is per metre east and north, as finite differences say", {
  set.seed(65)
  lon_lat <- cbind(lon = runif(400, -180, 180), lat = asin(runif(400, -1, 1)) * 180 / pi)
  height <- 1000 * sin(2 * lon_lat[, 1] * pi / 180) * cos(lon_lat[, 2] * pi / 180) + lon_lat[, 2]
  queries <- cbind(runif(40, -170, 170), runif(40, -70, 70))
  g <- linear_gradient(lon_lat, height, queries, sphere = TRUE)
  expect_identical(colnames(g), c("east", "north"))
  metres <- 0.01
  radius <- 6371008.8
  step_lon <- metres / (radius * cos(queries[, 2] * pi / 180)) * 180 / pi
  step_lat <- metres / radius * 180 / pi
  f <- function(q) linear_interpolate(lon_lat, height, q, sphere = TRUE)
  east <- (f(cbind(queries[, 1] + step_lon, queries[, 2])) -
             f(cbind(queries[, 1] - step_lon, queries[, 2]))) / (2 * metres)
  north <- (f(cbind(queries[, 1], queries[, 2] + step_lat)) -
              f(cbind(queries[, 1], queries[, 2] - step_lat))) / (2 * metres)
  # Steps of a centimetre stay in the query's triangle but for a few.
  close <- abs(g[, "east"] - east) < 1e-6 * max(abs(east)) &
    abs(g[, "north"] - north) < 1e-6 * max(abs(north))
  expect_gt(mean(close), 0.9)
  # An affine field in the east-north plane: a constant at the samples, 0.
  expect_equal(unname(linear_gradient(lon_lat, rep(7, 400), queries, sphere = TRUE)),
               matrix(0, 40, 2))
  # Outside a cap: NA, 0 for the nearest sample.
  cap <- cbind(c(10, 11, 10, 11, 10.5), c(40, 40, 41, 41, 40.5))
  outside <- rbind(c(20, 20))
  expect_true(all(is.na(linear_gradient(cap, 1:5, outside, sphere = TRUE))))
  expect_identical(unname(linear_gradient(cap, 1:5, outside, sphere = TRUE,
                                          extrapolate = "nearest")), matrix(0, 1, 2))
  skip_if_not_installed("terra")
  template <- terra::rast(nrows = 9, ncols = 18, crs = "EPSG:4326")
  map <- linear_interpolate_raster(lon_lat, cbind(height = height), template, gradient = TRUE)
  centres <- terra::xyFromCell(template, seq_len(terra::ncell(template)))
  expect_equal(unname(terra::values(map)[, c("dheight_dx", "dheight_dy")]),
               unname(linear_gradient(lon_lat, height, unname(centres), sphere = TRUE)),
               tolerance = 1e-12)
})

test_that("a raster's gradient, slope and aspect layers agree with terra::terrain() on a plane", {
  skip_if_not_installed("terra")
  set.seed(64)
  template <- terra::rast(nrows = 30, ncols = 40, xmin = 0, xmax = 400, ymin = 0, ymax = 300,
                          crs = "EPSG:3857")
  stations <- cbind(x = runif(200, -50, 450), y = runif(200, -50, 350))
  for (slope in list(c(0.3, -0.2), c(-0.1, 0.4), c(0, 0.5), c(0.7, 0))) {
    height <- 10 + drop(stations %*% slope)
    map <- linear_interpolate_raster(stations, cbind(height = height), template, gradient = TRUE,
                                     terrain = TRUE)
    expect_identical(names(map), c("height", "dheight_dx", "dheight_dy", "slope_height",
                                   "aspect_height"))
    expect_equal(unique(round(terra::values(map[["dheight_dx"]])[, 1], 10)), slope[1])
    expect_equal(unique(round(terra::values(map[["dheight_dy"]])[, 1], 10)), slope[2])
    peer <- terra::values(terra::terrain(map[["height"]], c("slope", "aspect")))
    inside <- !is.na(peer[, "slope"])
    expect_gt(sum(inside), 1000)
    ours <- terra::values(map[[c("slope_height", "aspect_height")]])
    expect_equal(ours[inside, ], peer[inside, ], tolerance = 1e-8, ignore_attr = TRUE,
                 info = paste(slope, collapse = " "))
  }
  flat <- linear_interpolate_raster(stations, rep(5, 200), template, terrain = TRUE)
  expect_identical(names(flat), c("value", "slope_value", "aspect_value"))
  expect_identical(unique(terra::values(flat)[, "aspect_value"]), 90)
  two <- linear_interpolate_raster(stations, cbind(a = stations[, 1], b = stations[, 2]), template,
                                   terrain = TRUE)
  expect_identical(names(two), c("a", "b", "slope_a", "aspect_a", "slope_b", "aspect_b"))
})

test_that("on the sphere gradients go in chunks with progress, to the same bits", {
  skip_if_not_installed("progressr")
  loadNamespace("progressr")
  set.seed(66)
  lon_lat <- cbind(lon = runif(300, -180, 180), lat = asin(runif(300, -1, 1)) * 180 / pi)
  heights <- cbind(a = sin(lon_lat[, 1] * pi / 90), b = lon_lat[, 2])
  heights[7, "a"] <- NA
  queries <- rbind(cbind(runif(500, -180, 180), runif(500, -90, 90)), lon_lat[1:5, ])
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  updates <- 0L
  pieces <- withCallingHandlers(
    linear_gradient(lon_lat, heights, queries, sphere = TRUE, chunks = 4, threads = 2,
                    na.rm = FALSE),
    progression = function(condition) {
      if (identical(condition$type, "update")) updates <<- updates + 1L
    })
  expect_identical(updates, 4L)
  expect_identical(pieces, linear_gradient(lon_lat, heights, queries, sphere = TRUE,
                                           na.rm = FALSE))
  expect_identical(dimnames(pieces), list(NULL, c("east", "north"), c("a", "b")))
})

test_that("a raster locates its cells once for all its layers, in memory and block by block", {
  skip_if_not_installed("terra")
  set.seed(67)
  stations <- cbind(x = runif(300), y = runif(300))
  heights <- cbind(a = stations[, 1]^2, b = sin(4 * stations[, 2]))
  template <- terra::rast(nrows = 40, ncols = 30, xmin = -0.1, xmax = 1.1, ymin = -0.1,
                          ymax = 1.1, crs = "local")
  calls <- 0L
  count <- function() calls <<- calls + 1L
  suppressMessages(trace("evaluate", bquote(.(count)()), print = FALSE,
                         where = asNamespace("Tavrel")))
  on.exit(suppressMessages(untrace("evaluate", where = asNamespace("Tavrel"))))
  layers <- function(...) {
    calls <<- 0L
    map <- linear_interpolate_raster(stations, heights, template, gradient = TRUE,
                                     terrain = TRUE, extrapolate = "boundary", ...)
    list(names = names(map), values = terra::values(map), calls = calls)
  }
  memory <- layers()
  expect_identical(memory$calls, 1L)
  expect_identical(memory$names, c("a", "b", "da_dx", "da_dy", "slope_a", "aspect_a", "db_dx",
                                   "db_dy", "slope_b", "aspect_b"))
  file <- tempfile(fileext = ".tif")
  written <- layers(filename = file, wopt = list(steps = 3))
  expect_identical(written$calls, 3L)  # one per block, none for the layers' names
  expect_identical(written$names, memory$names)
  expect_identical(unname(written$values), unname(memory$values))
  # The layers are those of the separate calls.
  centres <- terra::xyFromCell(template, seq_len(terra::ncell(template)))
  expect_identical(unname(memory$values[, c("da_dx", "da_dy")]),
                   unname(linear_gradient(stations, heights[, "a"], unname(centres),
                                          extrapolate = "boundary")))
  expect_identical(unname(memory$values[, c("a", "b")]),
                   unname(linear_interpolate(stations, heights, unname(centres),
                                             extrapolate = "boundary")))
})

test_that("slope and aspect follow from the gradient to the bit: NA and flat cells, masks, sets, the sphere", {
  skip_if_not_installed("terra")
  set.seed(68)
  stations <- cbind(x = runif(200), y = runif(200))
  heights <- cbind(a = 3 * stations[, 1] - stations[, 2]^2, b = 4)  # b is flat
  heights[c(3, 9), "a"] <- NA
  grid <- function(xmin, xmax, ymin, ymax, crs, masked = FALSE) {
    template <- terra::rast(nrows = 25, ncols = 20, xmin = xmin, xmax = xmax, ymin = ymin,
                            ymax = ymax, crs = crs)
    if (masked) terra::values(template) <- ifelse(seq_len(500) %% 3 == 0, NA, 1)
    template
  }
  plane <- function(masked = FALSE) grid(-0.2, 1.2, -0.2, 1.2, "local", masked)
  lon_lat <- cbind(lon = runif(200, -30, 30), lat = runif(200, -20, 40))
  globe <- function(masked = FALSE) grid(-40, 40, -30, 50, "EPSG:4326", masked)
  cases <- list(
    plane = list(stations, heights, plane(), na.rm = FALSE),
    # NaN gradients (Inf - Inf), which stay NaN where R's NA stays NA.
    infinite = list(stations, replace(heights, c(5, 7), c(Inf, -Inf)), plane(), na.rm = FALSE),
    masked = list(stations, heights, plane(TRUE), na.rm = FALSE, mask = TRUE),
    # Samples missing in one set only make a set of their own.
    sets = list(stations, heights, plane(TRUE), na.rm = TRUE, extrapolate = "nearest",
                mask = TRUE, diagnostics = TRUE),
    rescaled = list(stations * rep(c(1000, 1), each = 200), heights,
                    grid(-200, 1200, -0.2, 1.2, "local"), na.rm = FALSE, rescale = TRUE),
    sphere = list(lon_lat, 1000 * heights, globe(), na.rm = FALSE, extrapolate = "boundary"),
    sphere_masked = list(lon_lat, 1000 * heights, globe(TRUE), na.rm = FALSE, mask = TRUE,
                         chunks = 2))
  terrain_of <- function(dx, dy) {
    aspect <- (atan2(-dx, -dy) * 180 / pi) %% 360
    aspect[dx == 0 & dy == 0] <- 90
    unname(cbind(atan(sqrt(dx^2 + dy^2)) * 180 / pi, aspect))
  }
  for (name in names(cases)) {
    case <- cases[[name]]
    layers <- function(...) terra::values(do.call(linear_interpolate_raster, c(case, list(...))))
    both <- layers(gradient = TRUE, terrain = TRUE)
    only <- layers(terrain = TRUE)
    for (v in c("a", "b")) {
      slopes <- both[, paste0("d", v, c("_dx", "_dy"))]
      terrain <- paste0(c("slope_", "aspect_"), v)
      expect_identical(unname(both[, terrain]), terrain_of(slopes[, 1], slopes[, 2]), info = name)
      expect_identical(only[, c(v, terrain)], both[, c(v, terrain)], info = name)
      expect_identical(unname(layers(gradient = TRUE)[, colnames(slopes)]), unname(slopes),
                       info = name)
    }
    # On the sphere a flat surface's gradient is only near 0.
    if (!startsWith(name, "sphere"))
      expect_identical(unique(both[!is.na(both[, "b"]), "aspect_b"]), 90, info = name)
    if (isTRUE(case$mask)) {
      kept <- !is.na(terra::values(case[[3L]])[, 1])
      expect_true(all(is.na(both[!kept, ])), info = name)
      centres <- unname(terra::xyFromCell(case[[3L]], which(kept)))
      found <- linear_gradient(case[[1L]], case[[2L]], centres, na.rm = case$na.rm,
                               extrapolate = case$extrapolate %||% "none",
                               sphere = startsWith(name, "sphere"))
      expect_identical(unname(both[kept, c("da_dx", "da_dy", "db_dx", "db_dy")]),
                       unname(cbind(found[, , "a"], found[, , "b"])), info = name)
    }
  }
  infinite <- terra::values(do.call(linear_interpolate_raster,
                                    c(cases$infinite, list(terrain = TRUE))))
  expect_true(any(is.nan(infinite[, "aspect_a"])))
  # NA cells: those of triangles with a missing corner, and outside.
  plain <- terra::values(do.call(linear_interpolate_raster,
                                           c(cases$plane, list(terrain = TRUE))))
  expect_true(any(is.na(plain[, "a"]) & !is.na(plain[, "b"])))
  expect_identical(is.na(plain[, "aspect_a"]), is.na(plain[, "a"]))
})

test_that("a raster written block by block derives its evaluation plan once", {
  skip_if_not_installed("terra")
  set.seed(69)
  stations <- cbind(x = runif(100), y = runif(100))
  template <- terra::rast(nrows = 30, ncols = 20, xmin = 0, xmax = 1, ymin = 0, ymax = 1,
                          crs = "local")
  plans <- 0L
  count <- function() plans <<- plans + 1L
  suppressMessages(trace("evaluation_plan", bquote(.(count)()), print = FALSE,
                         where = asNamespace("Tavrel")))
  on.exit(suppressMessages(untrace("evaluation_plan", where = asNamespace("Tavrel"))))
  file <- tempfile(fileext = ".tif")
  written <- linear_interpolate_raster(stations, stations[, 1], template, terrain = TRUE,
                                       filename = file, wopt = list(steps = 4))
  expect_identical(plans, 1L)
  expect_identical(terra::values(written),
                   terra::values(linear_interpolate_raster(stations, stations[, 1], template,
                                                           terrain = TRUE)))
})
