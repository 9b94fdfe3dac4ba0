# A short fixed-seed round of the fuzz cases in helper-fuzz.R; `make fuzz`
# runs a long one.

test_that("hostile input gives values that pass the checks or a clear error", {
  problems <- fuzz(count = 1500L, seed = 20240601L)
  expect_identical(with(problems, sprintf("case %d (%s): %s", case, label, problem)),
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

test_that("a singular solve raises 'Bad matrix' and nothing worse", {
  corners <- rbind(c(0, 0), c(3, 1), c(1, 1 / 3))
  orders <- rbind(1:3, c(1, 3, 2), c(2, 1, 3), c(2, 3, 1), c(3, 1, 2), c(3, 2, 1))
  for (i in seq_len(nrow(orders))) {
    order <- orders[i, ]
    result <- tryCatch(call_any_d(corners[order, ], c(1, 2, 3)[order], colMeans(corners)),
                       error = conditionMessage)
    expect_true(identical(result, "Bad matrix") || (is.double(result) && length(result) == 1L))
  }
})
