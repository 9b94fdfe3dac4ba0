# A short fixed-seed round of the fuzz cases in helper-fuzz.R and
# helper-fuzz-functions.R; `make fuzz` runs a long one.

test_that("hostile input gives values that pass the checks or a clear error", {
  problems <- fuzz(count = 150L, seed = 20240601L)
  expect_identical(with(problems, sprintf("%s, case seed %d (%s): %s", target, seed, label, problem)),
                   character(0))
})

test_that("nearly collinear samples keep their values at the samples", {
  set.seed(3)
  for (i in 1:200) {
    along <- outer(runif(3), rnorm(3)) + matrix(rnorm(3), 3, 3, byrow = TRUE)
    values <- sample(c(0, 0, 1))
    expect_identical(call_space(along, values, along), values)
    expect_identical(call_any_d(along[, 1:2], values, along[, 1:2]), values)
  }
})

test_that("cases at the limits of floating point pass the checks", {
  # Cases of long runs that the checks once misjudged: nearest samples of
  # points close together near 1e8, queries inside a simplex thinner than
  # the rounding of their coordinates, hull facets in a face with other
  # samples, approx() overflowing between -1e308 and 1e308. Then cases that
  # the package once got wrong: a scaling of distances with samples near
  # 1e-148 and queries near 1e10, and with coordinates from 1 to 1e308 in one
  # set, where no scale keeps the squares normal and the nearest hull point
  # is not to be trusted; samples next to one whose value overflowed to Inf.
  cases <- c(linear_interpolate = 401032838L, linear_interpolate = 401027979L,
             linear_interpolator = 601098135L, predict = 701000569L, predict = 701051098L,
             predict = 701015490L, linear_interpolator = 601060412L,
             linear_interpolator = 601066209L, linear_interpolator = 601037852L,
             linear_interpolator = 601080559L, linear_interpolate = 401009190L,
             linear_interpolator = 601045745L, predict = 701044317L,
             linear_interpolator = 602045591L, predict = 702006278L,
             linear_interpolate_1 = 102018125L, linear_interpolate = 402053147L,
             linear_interpolator = 602034781L, linear_interpolator = 602039450L)
  for (i in seq_along(cases)) {
    set.seed(cases[[i]])
    expect_null(run_any(make_case(names(cases)[i])), label = cases[[i]])
  }
})
