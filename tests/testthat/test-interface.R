# The R functions: argument checks, conversions and dispatch to the entry points.

square <- cbind(c(0, 1, 0, 1), c(0, 0, 1, 1))

test_that("every argument check stops with a message naming the function and argument", {
  named <- cbind(lat = c(0, 1, 0, 1), lon = c(0, 0, 1, 1))
  cases <- list(
    list(quote(linear_interpolate(1:3, 1:3)),
         "linear_interpolate(): 'queries' is missing"),
    list(quote(linear_interpolate(1:3)),
         "linear_interpolate(): 'values' and 'queries' are missing"),
    list(quote(linear_interpolate_grid(values = 1:3)),
         "linear_interpolate_grid(): 'points' is missing"),
    list(quote(linear_interpolator(1:3)),
         "linear_interpolator(): 'values' is missing"),
    list(quote(linear_interpolator(1:3, 1:3)()),
         "linear_interpolator(): 'queries' is missing"),
    list(quote(linear_interpolate("a", 1, 1)),
         "linear_interpolate(): 'points' must be a numeric vector, matrix or data frame, or the path of a vector file of points; there is no file a"),
    list(quote(linear_interpolate(c("a", "b"), 1, 1)),
         "linear_interpolate(): 'points' must be a numeric vector, matrix or data frame, not character"),
    list(quote(linear_interpolate(array(0, c(2, 2, 2)), 1:2, 1)),
         "linear_interpolate(): 'points' must be a numeric vector, matrix or data frame, not a 3-dimensional array"),
    list(quote(linear_interpolate(1:2, c("a", "b"), 1)),
         "linear_interpolate(): 'values' is character, and column names work only with sf, SpatVector or data frame points; give the values as numbers"),
    list(quote(linear_interpolate(1:2, data.frame(v = c("a", "b")), 1)),
         "linear_interpolate(): 'values' has a non-numeric column: v"),
    list(quote(linear_interpolate(1:2, list(1, 2), 1)),
         "linear_interpolate(): 'values' must be a numeric vector, matrix or data frame, not list"),
    list(quote(linear_interpolate(1:2, 1:2, factor("a"))),
         "linear_interpolate(): 'queries' must be a numeric vector, matrix or data frame, not factor"),
    list(quote(linear_interpolate(1:3, 1:2, 1)),
         "linear_interpolate(): 'values' has 2 elements but 'points' has 3 samples"),
    list(quote(linear_interpolate(1:3, 1, 1)),
         "linear_interpolate(): 'values' has 1 element but 'points' has 3 samples"),
    list(quote(linear_interpolate(1, 1:2, 1)),
         "linear_interpolate(): 'values' has 2 elements but 'points' has 1 sample"),
    list(quote(linear_interpolate(square, 1:4, cbind(0, 0, 0))),
         "linear_interpolate(): 'queries' has 3 columns but 'points' has 2"),
    list(quote(linear_interpolate(square, 1:4, cbind(0))),
         "linear_interpolate(): 'queries' has 1 column but 'points' has 2"),
    list(quote(linear_interpolate(1:3, 1:3, cbind(0, 0))),
         "linear_interpolate(): 'queries' has 2 columns but 'points' has 1"),
    list(quote(linear_interpolate(square, 1:4, c(0, 0, 0))),
         "linear_interpolate(): 'queries' is a vector of length 3, but a point has 2 coordinates (give several points as a matrix)"),
    list(quote(linear_interpolate(matrix(0, 3, 0), 1:3, 1)),
         "linear_interpolate(): 'points' has no columns"),
    list(quote(linear_interpolate(square, 1:4, data.frame(row.names = 1:2))),
         "linear_interpolate(): 'queries' has no columns"),
    list(quote(linear_interpolate(data.frame(x = 1:3, label = letters[1:3], f = factor(1:3)), 1:3, c(1, 1, 1))),
         "linear_interpolate(): 'points' has non-numeric columns: label, f"),
    list(quote(linear_interpolate(square, 1:4, data.frame(x = 0, y = "0"))),
         "linear_interpolate(): 'queries' has a non-numeric column: y"),
    list(quote(linear_interpolate(named, 1:4, data.frame(lon = 0, latitude = 0))),
         "linear_interpolate(): the names of 'queries' (lon, latitude) differ from the column names of 'points' (lat, lon); name them alike or unname one"),
    list(quote(linear_interpolate(named, 1:4, cbind(lat = 0, lat = 0))),
         "linear_interpolate(): the names of 'queries' (lat, lat) differ from the column names of 'points' (lat, lon); name them alike or unname one"),
    list(quote(linear_interpolate(as.Date("2020-01-01") + 0:2, 1:3, as.POSIXct("2020-01-02", tz = "UTC"))),
         "linear_interpolate(): 'queries' holds POSIXct where 'points' holds Date (column 1)"),
    list(quote(linear_interpolate(Sys.time() + 0:2, 1:3, as.difftime(1, units = "secs"))),
         "linear_interpolate(): 'queries' holds difftime where 'points' holds POSIXct (column 1)"),
    list(quote(linear_interpolate(1:2, 1:2, 1, na.rm = NA)),
         "linear_interpolate(): 'na.rm' must be TRUE or FALSE"),
    list(quote(linear_interpolate(1:2, 1:2, 1, na.rm = c(TRUE, TRUE))),
         "linear_interpolate(): 'na.rm' must be TRUE or FALSE"),
    # Given, NULL is not the default left out.
    list(quote(linear_interpolate(1:2, 1:2, 1, na.rm = NULL)),
         "linear_interpolate(): 'na.rm' must be TRUE or FALSE"),
    list(quote(linear_gradient(1:2, 1:2, 1, na.rm = NULL)),
         "linear_gradient(): 'na.rm' must be TRUE or FALSE"),
    list(quote(linear_interpolator(1:2, 1:2, na.rm = NULL)),
         "linear_interpolator(): 'na.rm' must be TRUE or FALSE"),
    list(quote(linear_interpolate(1:2, 1:2, 1, duplicate = "strip")),
         "linear_interpolate(): 'duplicate' must be one of \"last\", \"mean\", \"median\", \"error\""),
    list(quote(linear_interpolate(1:2, 1:2, 1, duplicate = mean)),
         "linear_interpolate(): 'duplicate' must be one of \"last\", \"mean\", \"median\", \"error\""),
    list(quote(linear_interpolate(c(5, 0, 1, 0, 1, 2, 2), c(NA, 2:7), 1, na.rm = TRUE, duplicate = "error")),
         "linear_interpolate(): 'points' repeats 3 positions, in rows 2, 4; 3, 5; 6, 7 (see 'duplicate')"),
    list(quote(linear_interpolate(rbind(square, square[4:1, ], square, c(0.5, 0.5)), 1:13, c(0, 0),
                                  duplicate = "e")),
         "linear_interpolate(): 'points' repeats 4 positions, in rows 1, 8, 9; 2, 7, 10; 3, 6, 11; 4, 5, 12 (see 'duplicate')"),
    list(quote(linear_interpolate(c(0:5, 0), 1:7, 1, duplicate = "error")),
         "linear_interpolate(): 'points' repeats 1 position, in rows 1, 7 (see 'duplicate')"),
    list(quote(linear_interpolate(rep(0:5, 2), 1:12, 1, duplicate = "error")),
         "linear_interpolate(): 'points' repeats 6 positions, in rows 1, 7; 2, 8; 3, 9; 4, 10; 5, 11; ... (see 'duplicate')"),
    list(quote(linear_interpolate_grid(square, 1:4, list(0:1))),
         "linear_interpolate_grid(): 'axes' must be a list of 2 numeric vectors, one per column of 'points'"),
    list(quote(linear_interpolate_grid(1:3, 1:3, list(0:1, 0:1))),
         "linear_interpolate_grid(): 'axes' must be a list of 1 numeric vector, one per column of 'points'"),
    list(quote(linear_interpolate_grid(square, 1:4, list(0:1, "1"))),
         "linear_interpolate_grid(): 'axes[[2]]' must be a numeric vector, not character"),
    list(quote(linear_interpolate_grid(square, 1:4, list(c(0, NA), 0:1))),
         "linear_interpolate_grid(): 'axes[[1]]' must hold finite numbers only"),
    list(quote(linear_interpolate_grid(1:3, 1:3, c(1, Inf))),
         "linear_interpolate_grid(): 'axes' must hold finite numbers only"),
    list(quote(linear_interpolate_grid(square, 1:4, list(0:1, c(1, 0)))),
         "linear_interpolate_grid(): 'axes[[2]]' must be increasing, as image() and contour() need (sort it and drop repeats)"),
    list(quote(linear_interpolate_grid(square, 1:4, list(c(0, 0, 1), 0:1))),
         "linear_interpolate_grid(): 'axes[[1]]' must be increasing, as image() and contour() need (sort it and drop repeats)"),
    list(quote(linear_interpolate_grid(named, 1:4, list(lon = 0:1, x = 0:1))),
         "linear_interpolate_grid(): the names of 'axes' (lon, x) differ from the column names of 'points' (lat, lon); name them alike or unname one"),
    list(quote(linear_interpolate_grid(as.Date("2020-01-01") + 0:2, 1:3, list(Sys.time()))),
         "linear_interpolate_grid(): 'axes' holds POSIXct where 'points' holds Date (column 1)"),
    list(quote(linear_interpolate_grid(square, 1:4, n = 0)),
         "linear_interpolate_grid(): 'n' must be a whole number of nodes, at least 1, or one such per column of 'points'"),
    list(quote(linear_interpolate_grid(square, 1:4, n = c(2, 3, 4))),
         "linear_interpolate_grid(): 'n' must be a whole number of nodes, at least 1, or one such per column of 'points'"),
    list(quote(linear_interpolate_grid(square, 1:4, n = 2.5)),
         "linear_interpolate_grid(): 'n' must be a whole number of nodes, at least 1, or one such per column of 'points'"),
    list(quote(linear_interpolate_grid(square, 1:4, n = NA)),
         "linear_interpolate_grid(): 'n' must be a whole number of nodes, at least 1, or one such per column of 'points'"),
    list(quote(linear_interpolate_grid(square, rep(NA_real_, 4), na.rm = TRUE)),
         "linear_interpolate_grid(): no samples to span the grid (give 'axes')"),
    list(quote(linear_interpolate_grid(square, 1:3, list(0:1, 0:1))),
         "linear_interpolate_grid(): 'values' has 3 elements but 'points' has 4 samples"),
    list(quote(linear_interpolate_grid(square, 1:4, na.rm = "yes")),
         "linear_interpolate_grid(): 'na.rm' must be TRUE or FALSE"),
    list(quote(linear_interpolate_grid(square, 1:4, na.rm = NULL)),
         "linear_interpolate_grid(): 'na.rm' must be TRUE or FALSE"),
    list(quote(linear_interpolate_grid(rbind(square, square), 1:8, duplicate = "error")),
         "linear_interpolate_grid(): 'points' repeats 4 positions, in rows 1, 5; 2, 6; 3, 7; 4, 8 (see 'duplicate')"),
    list(quote(linear_interpolator(square, list(1, 2, 3, 4))),
         "linear_interpolator(): 'values' must be a numeric vector, matrix or data frame, not list"),
    list(quote(linear_interpolate(triangulate(square), 1:4, c(0, 0), rescale = TRUE)),
         "linear_interpolate(): 'rescale' is TRUE but 'points' is a triangulation made without it; rescale in triangulate()"),
    list(quote(linear_interpolate(triangulate(square), 1:4, c(0, 0), sphere = TRUE)),
         "linear_interpolate(): 'sphere' is TRUE but 'points' is a triangulation made off the sphere"),
    list(quote(linear_interpolate(square, 1:4, c(0, 0), sphere = NA)),
         "linear_interpolate(): 'sphere' must be TRUE or FALSE"),
    list(quote(locate(square, c(0, 0), rescale = "yes")),
         "locate(): 'rescale' must be TRUE or FALSE"),
    list(quote(linear_interpolate(cbind(lon = 0:1, lat = c(0, 95)), 1:2, c(0, 0), sphere = TRUE)),
         "linear_interpolate(): 'points' has a latitude beyond 90 degrees (95, at 2); on the sphere the columns are longitude, then latitude"),
    list(quote(linear_interpolate(cbind(lon = 0:2, lat = c(0, 1, 0)), 1:3, c(lat = 100, lon = 0), sphere = TRUE)),
         "linear_interpolate(): 'queries' has a latitude beyond 90 degrees (100, at 1); on the sphere the columns are longitude, then latitude"),
    list(quote(linear_interpolate(cbind(0:2, 0:2, 0:2), 1:3, c(0, 0, 0), sphere = TRUE)),
         "linear_interpolate(): 'points' must have 2 coordinates on the sphere (longitude, latitude), not 3"),
    list(quote(triangulate(square, rescale = TRUE, sphere = TRUE)),
         "triangulate(): 'rescale' does not apply on the sphere (give sphere = FALSE to rescale longitude and latitude)"),
    list(quote(linear_interpolate(data.frame(x = 1:3, v = 1:3), character(0), 1)),
         "linear_interpolate(): 'values' names no column"),
    list(quote(linear_interpolate(data.frame(x = 1:3, v = 1:3), "w", 1)),
         "linear_interpolate(): 'values' names a column that 'points' lacks: w"),
    list(quote(linear_interpolator(square, 1:4, duplicate = c("mean", "last"))),
         "linear_interpolator(): 'duplicate' must be one of \"last\", \"mean\", \"median\", \"error\""),
    list(quote(linear_interpolator(square, 1:4)(c(0, 0, 0))),
         "linear_interpolator(): 'queries' is a vector of length 3, but a point has 2 coordinates (give several points as a matrix)"),
    list(quote(linear_interpolator(named, 1:4)(c(lon = 0, y = 0))),
         "linear_interpolator(): the names of 'queries' (lon, y) differ from the column names of 'points' (lat, lon); name them alike or unname one")
  )
  # `named` looks like latitude and longitude in the plane, which is said.
  for (case in cases)
    expect_error(suppressMessages(eval(case[[1]])), case[[2]], fixed = TRUE,
                 info = deparse(case[[1]]))
})

test_that("a character 'points' that names no file says so, also where terra is missing", {
  # As without the suggested packages: whatever asks for one fails.
  need_package <- Tavrel:::need_package
  assignInNamespace("need_package", function(package, what, caller) stop("asked for ", package),
                    "Tavrel")
  on.exit(assignInNamespace("need_package", need_package, "Tavrel"))
  absent <- file.path(tempdir(), "absent.gpkg")
  for (name in c(absent, NA_character_))
    expect_error(linear_interpolate(name, "v", 1),
                 sprintf("or the path of a vector file of points; there is no file %s", name),
                 fixed = TRUE)
  present <- tempfile(fileext = ".gpkg")
  writeLines("not read", present)
  on.exit(unlink(present), add = TRUE)
  expect_error(linear_interpolate(present, "v", 1), "asked for terra", fixed = TRUE)
})

test_that("a failure in the C++ core names the user's function", {
  # A valid call no longer fails on a sliver (its weights are exact), so the
  # failure comes from the weight solver's own route, on a singular system.
  singular <- quote(.Call("tavrel_simplex_weights", c(0.5, 0.5), c(0, 0, 0, 0, 1, 1),
                          PACKAGE = "Tavrel"))
  for (caller in c("linear_interpolate", "linear_interpolator", "linear_interpolate_grid"))
    expect_error(Tavrel:::in_caller(caller, eval(singular)),
                 sprintf("^%s\\(\\): Bad matrix$", caller), label = caller)
  sliver <- rbind(c(0, 0), c(3, 1), c(1, 1 / 3))
  expect_equal(linear_interpolate(sliver, c(8, 16, 32), c(1.5, 0.5)), 12)
  expect_equal(linear_interpolate_grid(sliver, c(8, 16, 32), list(1.5, 0.5))$z[1, 1], 12)
})

test_that("samples with a non-finite coordinate are left out with a warning", {
  expect_warning(
    on_line <- linear_interpolate(c(0, NA, 1, Inf, 2), c(0, 99, 10, 99, 20), c(0.5, 1.5)),
    "linear_interpolate(): left out 2 samples with a non-finite coordinate", fixed = TRUE)
  expect_identical(on_line, c(5, 15))
  expect_warning(
    in_plane <- linear_interpolate(rbind(square, c(NaN, 0.5)), c(1:4, 99), c(0.5, 0.5)),
    "linear_interpolate(): left out 1 sample with a non-finite coordinate",
    fixed = TRUE)
  expect_identical(in_plane, linear_interpolate(square, 1:4, c(0.5, 0.5)))
  expect_warning(f <- linear_interpolator(c(0, NA, 1), 1:3), "linear_interpolator(): left out 1",
                 fixed = TRUE)
  expect_no_warning(expect_identical(f(1), 3))
  expect_warning(linear_interpolate_grid(c(0, NA, 1), 1:3, 0.5),
                 "linear_interpolate_grid(): left out 1 sample with a non-finite coordinate",
                 fixed = TRUE)
})

test_that("queries with a non-finite coordinate give NA without a warning, whatever the fill", {
  for (d in 1:4) {
    points <- rbind(diag(d), 0)
    queries <- matrix(1 / (d + 2), 4, d)
    queries[1, 1] <- NA
    queries[2, d] <- NaN
    queries[3, 1] <- -Inf
    result <- expect_no_warning(linear_interpolate(points, seq_len(d + 1), queries))
    expect_identical(is.na(result), c(TRUE, TRUE, TRUE, FALSE), info = d)
    # Such a query has no place, inside or outside: neither `fill` nor an
    # extrapolation applies.
    for (extrapolate in c("none", "nearest", "boundary")) {
      result <- linear_interpolate(points, cbind(seq_len(d + 1), 1), queries,
                                   extrapolate = extrapolate, fill = -1, tolerance = 0.1)
      expect_true(all(is.na(result[1:3, ])), info = c(d, extrapolate))
    }
  }
})

test_that("each column count reaches its entry point, as a direct call does", {
  set.seed(5)
  for (d in 1:4) {
    points <- runif_points(30, d)
    values <- rnorm(30)
    queries <- runif_points(20, d)
    direct <- switch(as.character(d), "1" = call_line(points[, 1], values, queries[, 1]),
                     "3" = call_space(points, values, queries),
                     call_any_d(points, values, queries))
    expect_identical(linear_interpolate(points, values, queries), direct, info = d)
  }
  # Behaviours that tell the R functions from the entry points: they close
  # the line entry point's half-open domain, and a NaN corner value of
  # positive weight gives NaN on every path (the any-dimension entry point
  # gives NA).
  expect_identical(call_line(c(0, 1), c(0, 1), 0), NA_real_)
  expect_identical(linear_interpolate(c(0, 1), c(0, 1), 0), 0)
  expect_identical(linear_interpolate(matrix(c(0, 1)), c(0, 1), 0), 0)
  nan_corner <- function(d) {
    linear_interpolate(rbind(diag(d), 0), c(NaN, seq_len(d)), rep(1 / (d + 2), d), na.rm = FALSE)
  }
  expect_identical(vapply(1:4, function(d) is.nan(nan_corner(d)), logical(1)), rep(TRUE, 4))
  expect_true(is.na(call_any_d(rbind(diag(2), 0), c(NaN, 1, 2), c(0.25, 0.25))) &&
                !is.nan(call_any_d(rbind(diag(2), 0), c(NaN, 1, 2), c(0.25, 0.25))))
})

test_that("integer input, data frames and one-column matrices are accepted", {
  points <- matrix(c(0L, 4L, 0L, 4L, 0L, 0L, 4L, 4L), ncol = 2)
  values <- c(1L, 5L, 9L, 13L)
  queries <- rbind(c(1, 1), c(3, 2), c(4, 4))
  expected <- linear_interpolate(points + 0, values + 0, queries)
  expect_equal(expected, c(4, 8, 13))
  frame <- data.frame(east = points[, 1], north = as.double(points[, 2]))
  expect_identical(linear_interpolate(points, values, queries), expected)
  expect_identical(linear_interpolate(frame, values, queries), expected)
  expect_identical(linear_interpolate(frame, values, data.frame(east = queries[, 1], north = queries[, 2])),
                   expected)
  expect_identical(linear_interpolate(frame, values, 3:2), expected[2])
  expect_identical(linear_interpolate(matrix(c(2L, 0L, 1L)), c(20, 0, 10), matrix(c(0.5, 2))),
                   linear_interpolate(c(2, 0, 1), c(20, 0, 10), c(0.5, 2)))
})

test_that("the result is a plain vector with one element per query", {
  queries <- rbind(a = c(0.5, 0.5), b = c(2, 2))
  expect_identical(linear_interpolate(square, c(v = 1, 2, 3, 4), queries), c(2.5, NA))
  expect_identical(linear_interpolate(c(x = 0, 1), 0:1, c(q = 0.5)), 0.5)
  expect_identical(linear_interpolate(square, 1:4, matrix(0, 0, 2)), double(0))
  expect_identical(linear_interpolate(square, 1:4, data.frame(x = double(0), y = double(0))), double(0))
  expect_identical(linear_interpolate(1:2, 1:2, double(0)), double(0))
  expect_warning(expect_identical(linear_interpolate(matrix(0, 0, 2), double(0), c(0, 0)), NA_real_),
                 "linear_interpolate(): there are no samples; every query gets 'fill'", fixed = TRUE)
})

test_that("grids come back in the shape that image(), contour() and persp() take", {
  on_line <- linear_interpolate_grid(c(0, 1, 2), c(0, 10, 20), c(0, 0.5, 3))
  expect_identical(on_line, c(0, 5, NA))
  expect_identical(linear_interpolate_grid(c(0, 1, 2), c(0, 10, 20), list(c(0, 0.5, 3))), on_line)

  plane <- 4 * square
  field <- function(x, y) 1 + 2 * x - 3 * y
  axes <- list(seq(0, 4, length.out = 5), c(0, 1.5, 4))  # not square: catches a transposition
  surface <- linear_interpolate_grid(plane, field(plane[, 1], plane[, 2]), axes)
  expect_named(surface, c("x", "y", "z"))
  expect_identical(dim(surface$z), c(5L, 3L))
  expect_equal(surface$z, outer(axes[[1]], axes[[2]], field), tolerance = 1e-12)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_no_error({
    image(surface)
    contour(surface, add = TRUE)
    persp(surface)
    filled.contour(surface)
  })

  cube <- as.matrix(expand.grid(x = 0:1, y = 0:1, z = 0:1))
  axes <- list(x = c(0, 0.5, 1), y = c(0.25, 1), z = c(0, 0.5, 1, 2))
  solid <- linear_interpolate_grid(cube, drop(cube %*% c(1, 10, 100)), axes)
  expect_identical(dim(solid), c(3L, 2L, 4L))
  expect_identical(attr(solid, "axes"), axes)
  expect_equal(solid[2, 1, 3], 0.5 + 2.5 + 100, tolerance = 1e-12)
  expect_identical(is.na(solid[, , 4]), matrix(TRUE, 3, 2))
  expect_equal(as.vector(solid), linear_interpolate(cube, drop(cube %*% c(1, 10, 100)), expand.grid(axes)),
               tolerance = 0)
})

test_that("an interpolator keeps its samples and agrees with linear_interpolate", {
  set.seed(9)
  points <- runif_points(25, 2)
  values <- rnorm(25)
  queries <- runif_points(10, 2)
  expected <- linear_interpolate(points, values, queries)
  f <- linear_interpolator(points, values)
  points[] <- 0
  values[] <- 0
  expect_identical(f(queries), expected)
  expect_identical(f(queries[3, ]), expected[3])
  on_line <- linear_interpolator(c(0, 1, 2), c(0, 10, 20))
  expect_identical(on_line(c(0, 0.5, 2)), c(0, 5, 20))
})

test_that("query columns and grid axes meet the sample columns by name, else by position", {
  set.seed(11)
  samples <- cbind(lat = runif(40, -30, -10), lon = runif(40, 165, 185), depth = runif(40, 0, 600))
  values <- affine_field(samples, b = c(1, -2, 0.01)) + rnorm(40)
  queries <- cbind(lat = runif(15, -25, -15), lon = runif(15, 170, 180), depth = runif(15, 100, 500))
  expected <- linear_interpolate(samples, values, queries)
  shuffled <- queries[, c("depth", "lat", "lon")]
  expect_identical(linear_interpolate(samples, values, shuffled), expected)
  expect_identical(linear_interpolate(as.data.frame(samples), values, as.data.frame(shuffled)), expected)
  # The same triangulation, blended in another coordinate order.
  expect_equal(linear_interpolate(samples[, c("lon", "depth", "lat")], values, queries), expected,
               tolerance = 1e-12)
  expect_identical(linear_interpolator(samples, values)(shuffled[4, ]), expected[4])
  # Either side without names: by position, as given.
  expect_identical(linear_interpolate(unname(samples), values, queries), expected)
  expect_identical(linear_interpolate(samples, values, unname(queries)), expected)
  expect_equal(linear_interpolate(unname(samples[, 3:1]), values, queries[, 3:1]), expected,
               tolerance = 1e-12)

  plane <- samples[, c("lat", "lon")]
  axes <- list(lat = c(-20, -15), lon = c(170, 175, 180))
  expect_message(surface <- linear_interpolate_grid(plane, values, axes),
                 "columns lat and lon, which look like longitude and latitude", fixed = TRUE)
  expect_identical(linear_interpolate_grid(plane, values, rev(axes), sphere = FALSE), surface)
  expect_identical(linear_interpolate_grid(unname(plane), values, rev(axes))$x, axes$lon)
  expect_identical(surface$z[2, 3],
                   linear_interpolate(plane, values, c(lon = 180, lat = -15), sphere = FALSE))
  solid <- linear_interpolate_grid(samples, values, list(depth = 300, lon = c(170, 175), lat = -20))
  expect_identical(names(attr(solid, "axes")), c("lat", "lon", "depth"))
  expect_identical(dim(solid), c(1L, 2L, 1L))
  expect_identical(as.vector(solid), linear_interpolate(samples, values, cbind(-20, c(170, 175), 300)))
})

test_that("a grid without axes spans the samples with n nodes per coordinate", { without_shape_warnings({
  set.seed(12)
  samples <- data.frame(x = runif(30, 2, 5), y = runif(30, -1, 1))
  values <- samples$x - samples$y
  surface <- linear_interpolate_grid(samples, values)
  expect_identical(surface$x, seq(min(samples$x), max(samples$x), length.out = 100))
  expect_identical(surface$y, seq(min(samples$y), max(samples$y), length.out = 100))
  expect_identical(linear_interpolate_grid(samples, values, list(surface$x, surface$y)), surface)
  expect_identical(lengths(linear_interpolate_grid(samples, values, n = c(7, 3))), c(x = 7L, y = 3L, z = 21L))

  # The range is that of the samples kept: a far sample without a value is
  # dropped by na.rm, and a coordinate with one value gets one node.
  far <- rbind(samples, data.frame(x = 100, y = 0))
  expect_identical(linear_interpolate_grid(far, c(values, NA), n = 5, na.rm = TRUE),
                   linear_interpolate_grid(samples, values, n = 5))
  flat <- cbind(samples, z = 1)
  solid <- linear_interpolate_grid(flat, values, n = 4)
  expect_identical(dim(solid), c(4L, 4L, 1L))
  expect_identical(attr(solid, "axes")$z, 1)
  expect_identical(linear_interpolate_grid(c(3, 1, 2), c(30, 10, 20), n = 5), c(10, 15, 20, 25, 30))
})})

test_that("non-unique triangulations do not depend on the order of the samples", {
  set.seed(13)
  # Grids are full of cocircular and cospherical points; random values make
  # any other choice of diagonals visible.
  grids <- list(plane = as.matrix(expand.grid(0:6, 0:5)),
                space = as.matrix(expand.grid(0:3, 0:3, 0:3)),
                d4 = as.matrix(expand.grid(0:2, 0:2, 0:2, 0:2)))
  for (name in names(grids)) {
    grid <- grids[[name]]
    values <- rnorm(nrow(grid))
    queries <- matrix(runif(300 * ncol(grid)), ncol = ncol(grid)) * max(grid)
    expected <- linear_interpolate(grid, values, queries)
    for (i in 1:3) {
      shuffled <- sample(nrow(grid))
      expect_equal(linear_interpolate(grid[shuffled, ], values[shuffled], queries), expected,
                   tolerance = 1e-12, label = name)
    }
  }
})
