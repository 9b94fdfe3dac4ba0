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
