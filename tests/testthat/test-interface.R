# The R functions: argument checks, conversions and dispatch to the entry points.

square <- cbind(c(0, 1, 0, 1), c(0, 0, 1, 1))

test_that("every argument check stops with a message naming the argument", {
  cases <- list(
    list(quote(linear_interpolate("a", 1, 1)),
         "linear_interpolate(): 'points' must be a numeric vector, matrix or data frame, not character"),
    list(quote(linear_interpolate(array(0, c(2, 2, 2)), 1:2, 1)),
         "linear_interpolate(): 'points' must be a numeric vector, matrix or data frame, not a 3-dimensional array"),
    list(quote(linear_interpolate(1:2, c("a", "b"), 1)),
         "linear_interpolate(): 'values' must be a numeric vector, not character"),
    list(quote(linear_interpolate(1:2, 1:2, factor("a"))),
         "linear_interpolate(): 'queries' must be a numeric vector, matrix or data frame, not factor"),
    list(quote(linear_interpolate(1:3, 1:2, 1)),
         "linear_interpolate(): 'values' has 2 elements but 'points' has 3 samples"),
    list(quote(linear_interpolate(square, 1:4, cbind(0, 0, 0))),
         "linear_interpolate(): 'queries' has 3 columns but 'points' has 2"),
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
         "linear_interpolate(): 'queries' has non-numeric columns: y"),
    list(quote(linear_interpolate_grid(square, 1:4, list(0:1))),
         "linear_interpolate_grid(): 'axes' must be a list of 2 numeric vectors, one per column of 'points'"),
    list(quote(linear_interpolate_grid(square, 1:4, list(0:1, "1"))),
         "linear_interpolate_grid(): 'axes[[2]]' must be a numeric vector, not character"),
    list(quote(linear_interpolate_grid(square, 1:3, list(0:1, 0:1))),
         "linear_interpolate_grid(): 'values' has 3 elements but 'points' has 4 samples"),
    list(quote(linear_interpolator(square, list(1, 2, 3, 4))),
         "linear_interpolator(): 'values' must be a numeric vector, not list"),
    list(quote(linear_interpolator(square, 1:4)(c(0, 0, 0))),
         "linear_interpolator(): 'queries' is a vector of length 3, but a point has 2 coordinates (give several points as a matrix)")
  )
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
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
})

test_that("queries with a non-finite coordinate give NA without a warning", {
  for (d in 1:4) {
    points <- rbind(diag(d), 0)
    queries <- matrix(1 / (d + 2), 4, d)
    queries[1, 1] <- NA
    queries[2, d] <- NaN
    queries[3, 1] <- -Inf
    result <- expect_no_warning(linear_interpolate(points, seq_len(d + 1), queries))
    expect_identical(is.na(result), c(TRUE, TRUE, TRUE, FALSE), info = d)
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
  # Behaviours that tell the paths apart: only the line has a half-open
  # domain, and only the any-dimension path turns a NaN corner value into NA.
  expect_identical(linear_interpolate(c(0, 1), c(0, 1), 0), NA_real_)
  expect_identical(linear_interpolate(matrix(c(0, 1)), c(0, 1), 0), NA_real_)
  nan_corner <- function(d) {
    linear_interpolate(rbind(diag(d), 0), c(NaN, seq_len(d)), rep(1 / (d + 2), d))
  }
  expect_identical(vapply(1:4, function(d) is.nan(nan_corner(d)), logical(1)),
                   c(TRUE, FALSE, TRUE, FALSE))
  expect_identical(vapply(1:4, function(d) is.na(nan_corner(d)), logical(1)), rep(TRUE, 4))
})

test_that("integer input, data frames and one-column matrices are accepted", {
  points <- matrix(c(0L, 4L, 0L, 4L, 0L, 0L, 4L, 4L), ncol = 2)
  values <- c(1L, 5L, 9L, 13L)
  queries <- rbind(c(1, 1), c(3, 2), c(4, 4))
  expected <- linear_interpolate(points + 0, values + 0, queries)
  expect_equal(expected, c(4, 8, 13))
  frame <- data.frame(east = points[, 1], north = as.double(points[, 2]))
  expect_identical(linear_interpolate(points, values, queries), expected)
  expect_identical(linear_interpolate(frame, values, as.data.frame(queries)), expected)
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
  expect_identical(linear_interpolate(matrix(0, 0, 2), double(0), c(0, 0)), NA_real_)
})

test_that("grids come back in the shape that image(), contour() and persp() take", {
  on_line <- linear_interpolate_grid(c(0, 1, 2), c(0, 10, 20), c(0, 0.5, 3))
  expect_identical(on_line, c(NA, 5, NA))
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

  cube <- as.matrix(expand.grid(0:1, 0:1, 0:1))
  axes <- list(x = c(0, 0.5, 1), y = c(0.25, 1), z = c(0, 0.5, 1, 2))
  solid <- linear_interpolate_grid(cube, cube %*% c(1, 10, 100), axes)
  expect_identical(dim(solid), c(3L, 2L, 4L))
  expect_identical(attr(solid, "axes"), axes)
  expect_equal(solid[2, 1, 3], 0.5 + 2.5 + 100, tolerance = 1e-12)
  expect_identical(is.na(solid[, , 4]), matrix(TRUE, 3, 2))
  expect_equal(as.vector(solid), linear_interpolate(cube, cube %*% c(1, 10, 100), expand.grid(axes)),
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
  expect_identical(on_line(c(0, 0.5, 2)), c(NA, 5, 20))
})
