# The R functions on a line, next to stats::approx: the closed domain,
# missing values, repeated abscissae and dates.

test_that("the domain is the closed interval [min x, max x], as approx()'s", {
  set.seed(21)
  x <- runif(200, -5, 5)
  y <- sin(x) + rnorm(200)
  q <- c(runif(1000, -6, 6), x, min(x), max(x), NA)
  want <- approx(x, y, q)$y
  expect_equal(linear_interpolate(x, y, q), want, tolerance = 1e-12)
  expect_equal(linear_interpolator(x, y)(q), want, tolerance = 1e-12)
  expect_equal(linear_interpolate_grid(x, y, q[!is.na(q)]), want[!is.na(q)], tolerance = 1e-12)
  expect_equal(linear_interpolate_grid(x, y, n = 50), approx(x, y, n = 50)$y, tolerance = 1e-12)
})

test_that("at a tied abscissa the first sample in input order gives the value", {
  cases <- list(
    list(x = c(1, 0, 0, 2), y = c(10, 5, 7, 20), q = c(0, 0.5, 1), want = c(5, 8.5, 10)),
    list(x = c(0, 1, 1, 2), y = c(0, 4, 8, 30), q = c(0, 1, 0.5, 1.5), want = c(0, 4, 2, 19)),
    list(x = c(2, 2), y = c(3, 4), q = c(2, 1, 3), want = c(3, NA, NA)),
    list(x = 4, y = 9, q = c(4, 3), want = c(9, NA)),
    list(x = c(0, 0, 1), y = c(NA, 2, 4), q = c(0, 0.5), want = c(NA, 3))
  )
  for (case in cases)
    expect_identical(suppressWarnings(linear_interpolate(case$x, case$y, case$q, duplicate = "last")),
                     case$want, info = deparse(case$x))
})

test_that("na.rm = TRUE drops the samples without a value, as approx() does", {
  set.seed(22)
  x <- sample(runif(60))
  y <- x^2
  y[c(1, 17, 30, which.min(x), which.max(x))] <- c(NA, NaN, NA, NA, NaN)
  q <- c(runif(200), x)
  want <- approx(x, y, q, na.rm = TRUE)$y
  expect_equal(linear_interpolate(x, y, q, na.rm = TRUE), want, tolerance = 1e-12)
  expect_equal(linear_interpolator(x, y, na.rm = TRUE)(q), want, tolerance = 1e-12)
  expect_equal(linear_interpolate_grid(x, y, q, na.rm = TRUE), want, tolerance = 1e-12)
  # Without it, a missing value spoils its two segments and no others.
  expect_warning(kept <- linear_interpolate(x, y, q), "'values' has 5 missing values", fixed = TRUE)
  spoiled <- is.na(kept) & !is.na(want)
  expect_true(any(spoiled))
  expect_equal(kept[!spoiled], want[!spoiled], tolerance = 1e-12)
})

test_that("duplicate = \"mean\" and \"median\" give approx()'s ties = mean and median", {
  set.seed(23)
  x <- sample(rep(round(runif(30), 1), 3))
  y <- rnorm(length(x))
  y[c(2, 9)] <- NA
  q <- c(runif(300), x)
  for (rule in c("mean", "median")) {
    ties <- match.fun(rule)
    expect_equal(linear_interpolate(x, y, q, duplicate = rule, na.rm = TRUE),
                 suppressWarnings(approx(x, y, q, ties = ties, na.rm = TRUE)$y),
                 tolerance = 1e-12, info = rule)
  }
  # With the missing values kept, the mean at their abscissae is missing too.
  at_missing <- x[c(2, 9)]
  expect_true(all(is.na(linear_interpolate(x, y, at_missing, duplicate = "mean", na.rm = FALSE))))
  # One sample per abscissa: no step, the interpolant is continuous at a tie.
  steps <- linear_interpolate(c(0, 1, 1, 2), c(0, 4, 8, 2), 1 + c(-1e-9, 0, 1e-9), duplicate = "mean")
  expect_equal(steps, c(6, 6, 6), tolerance = 1e-8)
})

test_that("dates, times and time differences are abscissae and queries as numbers", {
  days <- as.Date("2024-03-01") + c(0, 10, 31)
  level <- c(2, 4, 1)
  on <- as.Date(c("2024-03-01", "2024-03-06", "2024-03-21", "2024-04-01", "2024-04-02"))
  want <- approx(as.numeric(days), level, as.numeric(on))$y
  expect_identical(linear_interpolate(days, level, on), want)
  expect_identical(linear_interpolate(data.frame(day = days), level, data.frame(day = on)), want)
  expect_identical(linear_interpolate_grid(days, level, on), want)
  expect_identical(linear_interpolate(as.numeric(days), level, on), want)

  seconds <- as.POSIXct("2024-03-01 12:00", tz = "UTC") + 3600 * c(0, 2, 5)
  expect_identical(linear_interpolate(seconds, level, seconds[1] + 3600 * c(0, 1, 3.5)), c(2, 3, 2.5))
  expect_identical(linear_interpolate(as.POSIXlt(seconds), level, seconds[2]), 4)
  # Time differences in other units are converted, not read as numbers.
  elapsed <- as.difftime(c(0, 2, 5), units = "hours")
  expect_identical(linear_interpolate(elapsed, level, as.difftime(c(60, 210), units = "mins")), c(3, 2.5))
})

test_that("a time series is interpolated along its time, as by approx()", {
  years <- as.numeric(time(Nile))
  q <- c(1870.5, 1871, 1900.25, 1970, 1971)
  expect_identical(linear_interpolate(time(Nile), Nile, q), approx(years, Nile, q)$y)
})
