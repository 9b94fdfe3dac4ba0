test_that("the line interpolant is linear between neighbours on (min x, max x]", {
  cases <- list(
    list(x = c(0, 1, 2), y = c(0, 10, 20),
         q = c(-1, 0, 0.5, 1, 2, 2.5), want = c(NA, NA, 5, 10, 20, NA)),
    list(x = c(2, 0, 1), y = c(20, 0, 10),
         q = c(-1, 0, 0.5, 1, 2, 2.5), want = c(NA, NA, 5, 10, 20, NA)),
    list(x = c(0, 4), y = c(1, 3), q = c(1, 4, 0), want = c(1.5, 3, NA)),
    list(x = 1, y = 5, q = c(0, 1, 2), want = c(NA_real_, NA, NA)),
    list(x = numeric(0), y = numeric(0), q = c(0, 1), want = c(NA_real_, NA)),
    list(x = c(0, 1), y = c(0, 1), q = c(NaN, NA, -Inf, Inf), want = rep(NA_real_, 4))
  )
  for (case in cases) {
    expect_equal(call_line(case$x, case$y, case$q), case$want, tolerance = 1e-15)
  }
})

test_that("the line agrees with approx() inside the domain on random samples", {
  set.seed(1)
  x <- runif(1000, -5, 5)
  y <- sin(x) + rnorm(1000)
  q <- c(runif(5000, min(x), max(x)), x, max(x))
  got <- call_line(x, y, q)
  want <- approx(x, y, q)$y
  inside <- q > min(x)
  expect_equal(got[inside], want[inside], tolerance = 1e-12)
  expect_true(all(is.na(got[!inside])))
})

test_that("the argument vectors are left as they were", {
  x <- c(2, 0, 1)
  y <- c(20, 0, 10)
  q <- c(1.5, 0.5)
  call_line(x, y, q)
  expect_identical(x, c(2, 0, 1))
  expect_identical(y, c(20, 0, 10))
  expect_identical(q, c(1.5, 0.5))
})

test_that("tied abscissae step from the first sample of the tie to the last", {
  got <- call_line(c(0, 1, 1, 2), c(0, 4, 8, 30), c(1, 0.5, 1.5))
  expect_equal(got, c(4, 2, 8 / 2 + 15))
})

test_that("a missing value spoils both of its segments", {
  got <- call_line(c(0, 1, 2), c(0, NA, 20), c(0.5, 1, 1.5, 2))
  expect_true(all(is.nan(got) | is.na(got)))
})

test_that("samples with a non-finite abscissa are left out", {
  q <- c(0.25, 1, 1.75, 2)
  clean <- call_line(c(0, 1, 2), c(0, 10, 20), q)
  got <- call_line(c(NaN, 0, NA, 1, Inf, 2, -Inf), c(99, 0, 99, 10, 99, 20, 99), q)
  expect_identical(got, clean)
})

test_that("the result is a bare double vector of one element per query", {
  q <- matrix(c(0.5, 1.5), 1, dimnames = list("a", c("u", "v")))
  got <- call_line(c(0, 1, 2), c(0, 10, 20), q)
  expect_identical(got, c(5, 15))
  expect_identical(call_line(c(0, 1), c(0, 1), numeric(0)), numeric(0))
  expect_identical(call_line(c(0, 1, 7, 8), c(0, 1), 0.5), 0.5)
})

test_that("a direct call with bad arguments gets a clear error", {
  expect_error(call_line(1:3, c(0, 1, 2), 0.5),
               "linear_interpolate_1(): 'points' must be a double vector, not integer",
               fixed = TRUE)
  expect_error(call_line(c(0, 1), "a", 0.5), "'values' must be a double vector", fixed = TRUE)
  expect_error(call_line(c(0, 1), c(0, 1), list(0.5)),
               "'queries' must be a double vector, not list", fixed = TRUE)
  expect_error(call_line(c(0, 1), c(0, 1, 2), 0.5),
               "'points' has 2 elements, too few for 3 samples of dimension 1", fixed = TRUE)
})

test_that("a span beyond the largest double is weighed by halves, on it and beyond it", {
  # (b - q) / (b - a) from quarters, whose differences are exact: one rounding.
  left_weight <- function(a, b, q) (b / 4 - q / 4) / (b / 4 - a / 4)
  a <- -1.7e308
  b <- 1.7e308
  q <- c(0, 1e308, -1.6e308, b)
  want <- 1 - left_weight(a, b, q)
  expect_equal(want[1:2], c(0.5, 1 - 0.7 / 3.4), tolerance = 1e-15)
  expect_identical(call_line(c(a, b), c(0, 1), q), want)
  expect_identical(linear_interpolate(c(a, b), c(0, 1), q), want)
  slope <- linear_gradient(c(a, b), c(0, 1), q)[, 1]
  expect_identical(unname(slope), rep(0.25 / (b / 4 - a / 4), 4))
  expect_equal(slope[1], 1 / 3.4e308, tolerance = 1e-12)
  # Beyond a short segment far from the query only the query's distance
  # overflows: t is -26 on the right, 27 on the left.
  for (x in list(c(a, -1.6e308), c(1.6e308, b))) {
    q <- -sign(x[1]) * 1e308
    got <- linear_interpolate(x, c(0, 1), q, extrapolate = "linear")
    expect_identical(got, 1 - left_weight(x[1], x[2], q))
    expect_equal(got, if (q > 0) 27 else -26, tolerance = 1e-14)
  }
})
