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
  # the rounding of their coordinates, a hull facet with a sample within
  # rounding of it.
  cases <- c(linear_interpolate = 401032838L, linear_interpolate = 401027979L,
             linear_interpolator = 601098135L, predict = 701000569L, predict = 701051098L,
             predict = 701015490L, linear_interpolator = 601060412L,
             linear_interpolator = 601066209L)
  for (i in seq_along(cases)) {
    set.seed(cases[[i]])
    expect_null(run_any(make_case(names(cases)[i])), label = cases[[i]])
  }
})
