# SIGINT (Ctrl-C) during a long call: R's interrupt condition, and the
# session goes on. Each child writes what it caught, then the result of a
# small call after it.

interrupted_call_code <- function(long_call) {
  c("set.seed(1)",
    "corners <- as.double(t(as.matrix(expand.grid(0:1, 0:1, 0:1))))",
    long_call$setup,
    "caught <- tryCatch({",
    "  file.create(started)",
    long_call$call,
    "  'completed'",
    "}, interrupt = function(e) 'interrupt')",
    "after <- .Call('linear_interpolate_3', corners, 1:8 + 0, c(0.5, 0.5, 0.5), PACKAGE = 'Tavrel')",
    "writeLines(c(caught, format(after)), outcome)")
}

long_calls <- list(
  space_queries = list(
    setup = "p <- runif(3e4 * 3); v <- runif(3e4); q <- runif(3 * 5e6)",
    call = ".Call('linear_interpolate_3', p, v, q, PACKAGE = 'Tavrel')"),
  any_d_queries = list(
    setup = "p <- runif(3e4 * 3); v <- runif(3e4); q <- runif(3 * 5e6)",
    call = ".Call('linear_interpolate_d', 3L, p, v, q, PACKAGE = 'Tavrel')"),
  threaded_queries = list(
    setup = paste("library(Tavrel); tri <- triangulate(matrix(runif(3e4 * 3), ncol = 3));",
                  "q <- matrix(runif(3 * 2e7), ncol = 3)"),
    call = "linear_interpolate(tri, runif(3e4), q, threads = 2)"),
  chunked_with_progress = list(
    setup = paste("library(Tavrel); tri <- triangulate(matrix(runif(3e4 * 2), ncol = 2));",
                  "q <- matrix(runif(2 * 1e7), ncol = 2); loadNamespace('progressr');",
                  "options(progressr.enable = TRUE)"),
    call = "progressr::with_progress(linear_interpolate(tri, runif(3e4), q, chunks = 40))"),
  any_d_build = list(
    setup = "p <- runif(1e6 * 3); v <- runif(1e6)",
    call = ".Call('linear_interpolate_d', 3L, p, v, double(0), PACKAGE = 'Tavrel')"),
  # Each insertion takes seconds here: stopped inside CGAL's insertion.
  many_dimensions_build = list(
    setup = "p <- runif(60 * 50); v <- runif(60)",
    call = ".Call('linear_interpolate_d', 50L, p, v, double(0), PACKAGE = 'Tavrel')"))

test_that("an interrupt stops a long call with R's condition and the session goes on", {
  skip_if_no_child_process()
  if (!requireNamespace("progressr", quietly = TRUE)) long_calls$chunked_with_progress <- NULL
  for (name in names(long_calls)) {
    files <- start_child(interrupted_call_code(long_calls[[name]]))
    expect_identical(interrupt_child(files), c("interrupt", "4.5"), label = name)
  }
})

test_that("an interrupt stops a call spread over the workers of a future plan", {
  skip_if_no_child_process()
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  files <- start_child(interrupted_call_code(list(
    setup = paste("library(Tavrel); future::plan(future::multisession, workers = 2);",
                  "tri <- triangulate(matrix(runif(3e4 * 2), ncol = 2));",
                  "q <- matrix(runif(2 * 1e7), ncol = 2)"),
    call = "linear_interpolate(tri, runif(3e4), q)")))
  expect_identical(interrupt_child(files), c("interrupt", "4.5"))
})

test_that("an interrupted threaded call leaves the walks of a lasting structure as they were", {
  # The walks of an interpolator's calls are kept for its next calls: those
  # of the interrupted call stopped midway, and are not among them.
  skip_if_no_child_process()
  files <- start_child(c(
    "set.seed(1)",
    "f <- linear_interpolator(matrix(runif(3e4 * 3), ncol = 3), runif(3e4),",
    "                         extrapolate = 'nearest', threads = 2)",
    "small <- matrix(runif(3 * 5e4, -0.2, 1.2), ncol = 3)",
    "before <- f(small)",
    "q <- matrix(runif(3 * 2e7), ncol = 3)",
    "caught <- tryCatch({",
    "  file.create(started)",
    "  f(q)",
    "  'completed'",
    "}, interrupt = function(e) 'interrupt')",
    "writeLines(c(caught, identical(f(small), before), identical(f(small), before)), outcome)"))
  expect_identical(interrupt_child(files), c("interrupt", "TRUE", "TRUE"))
})
