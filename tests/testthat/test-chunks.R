# Queries in chunks: the same values as in one piece, bit for bit, progress
# reported per chunk, and the workers of a future plan.

set.seed(43)
plane <- cbind(x = runif(500), y = runif(500))
plane_values <- cbind(a = sin(4 * plane[, "x"]) + plane[, "y"], b = plane[, "x"]^2)
plane_queries <- matrix(runif(6000, -0.1, 1.1), ncol = 2)

# Every call shape that goes through chunks, with its unchunked result.
chunk_cases <- function() list(
  line = quote(linear_interpolate(plane[, 1], plane_values[, 1], plane_queries[, 1], chunks = k)),
  plane = quote(linear_interpolate(plane, plane_values[, 1], plane_queries, chunks = k)),
  plane_value_matrix = quote(linear_interpolate(plane, plane_values, plane_queries, chunks = k)),
  plane_outside = quote(linear_interpolate(plane, plane_values, plane_queries, chunks = k,
                                           extrapolate = "boundary")),
  space = quote(linear_interpolate(cbind(plane, rev(plane[, 1])), plane_values[, 1],
                                   cbind(plane_queries, 0.5), chunks = k)),
  grid = quote(linear_interpolate_grid(plane, plane_values[, 1], n = c(41, 37), chunks = k)),
  grid_value_matrix = quote(linear_interpolate_grid(plane, plane_values, n = 30, chunks = k)),
  grid_space = quote(linear_interpolate_grid(cbind(plane, plane[, 2]), plane_values[, 2],
                                             n = c(9, 8, 7), chunks = k)),
  grid_line = quote(linear_interpolate_grid(plane[, 1], plane_values[, 1], n = 101, chunks = k)))

# The types of the progress conditions signalled while `expr` runs, in turn.
progress_types <- function(expr, enable = TRUE) {
  old <- options(progressr.enable = enable)
  on.exit(options(old))
  types <- character()
  withCallingHandlers(expr, progression = function(condition) {
    types <<- c(types, condition$type)
  })
  types
}

# Counts the progress updates signalled while `expr` runs.
progress_updates <- function(expr, enable = TRUE) {
  sum(progress_types(expr, enable) == "update")
}

test_that("chunked calls give the unchunked values, bit for bit", { without_shape_warnings({
  for (name in names(chunk_cases())) {
    whole <- eval(chunk_cases()[[name]], list(k = 1))
    for (k in c(2, 7, 1000))
      expect_identical(eval(chunk_cases()[[name]], list(k = k)), whole,
                       label = sprintf("%s in %d chunks", name, k))
  }
  # more chunks than queries or grid rows, and no queries at all
  expect_identical(linear_interpolate(plane, plane_values, plane_queries[1:3, ], chunks = 10),
                   linear_interpolate(plane, plane_values, plane_queries[1:3, ]))
  expect_identical(linear_interpolate(plane, plane_values[, 1], plane_queries[0, ], chunks = 4),
                   numeric(0))
})})

test_that("a grid walked in many runs, rows cut between them, gives its nodes' scattered values", {
  # Tens of thousands of nodes: the walk restarts within rows, and the rows
  # of the plane cross the hull and leave it.
  space <- unname(cbind(plane, plane[, 1] * plane[, 2]))
  axes <- list(seq(-0.05, 1.05, length.out = 37), seq(0, 1, length.out = 29),
               seq(0.1, 0.9, length.out = 23))
  expect_identical(as.vector(linear_interpolate_grid(space, plane_values[, 1], axes)),
                   linear_interpolate(space, plane_values[, 1],
                                      as.matrix(expand.grid(axes))))
  axes <- list(x = seq(-0.1, 1.1, length.out = 173), y = seq(0, 1, length.out = 131))
  for (extrapolate in c("none", "boundary"))
    expect_identical(as.vector(linear_interpolate_grid(plane, plane_values[, 2], axes,
                                                       extrapolate = extrapolate)$z),
                     linear_interpolate(plane, plane_values[, 2], as.matrix(expand.grid(axes)),
                                        extrapolate = extrapolate))
})

test_that("the values of a grid in the plane are made once, not copied on the way out", {
  skip_if_not(capabilities("profmem"))
  nodes <- c(300, 200)
  large <- 8 * prod(nodes)
  file <- tempfile(fileext = ".txt")
  on.exit(unlink(file))
  # Allocations of at least the values' size, made while `expr` runs.
  large_allocations <- function(expr) {
    Rprofmem(file, threshold = large)
    force(expr)
    Rprofmem(NULL)
    lines <- grep("^[0-9]+ :", readLines(file), value = TRUE)
    sum(as.numeric(sub(" :.*", "", lines)) >= large)
  }
  for (values in list(plane_values[, 1], replace(plane_values[, 1], 3, NA))) {
    expect_identical(large_allocations(
      linear_interpolate_grid(plane, values, n = nodes, na.rm = FALSE)), 1L)
  }
})

test_that("'chunks' must be a whole number of pieces", {
  for (bad in list(0, 2.5, NA, "2", c(2, 3), Inf))
    for (call in c("linear_interpolate", "linear_interpolate_grid")) {
      args <- if (call == "linear_interpolate") list(plane, plane_values[, 1], plane_queries)
              else list(plane, plane_values[, 1])
      expect_error(do.call(call, c(args, chunks = list(bad))),
                   sprintf("%s(): 'chunks' must be NULL or a whole number, at least 1", call),
                   fixed = TRUE, info = deparse(bad))
    }
})

test_that("progress is reported once per chunk, and from a few million queries on", {
  skip_if_not_installed("progressr")
  loadNamespace("progressr")
  expect_identical(progress_updates(linear_interpolate(plane, plane_values, plane_queries,
                                                       chunks = 5)), 5L)
  expect_identical(progress_updates(linear_interpolate_grid(plane, plane_values[, 1],
                                                            n = 50, chunks = 4)), 4L)
  expect_identical(progress_updates(linear_interpolate(plane, plane_values, plane_queries)), 0L)
  model <- linear_interpolator(plane[, 1], plane_values[, 1])
  many <- runif(2.5e6)
  expect_identical(progress_updates(values <- model(many)), 3L)
  expect_identical(values, linear_interpolate(plane[, 1], plane_values[, 1], many, chunks = 1))
  expect_identical(progress_updates(model(many), enable = FALSE), 0L)
})

# A global handler (progressr::handlers(global = TRUE)) stops listening to a
# progressor once it has finished: every step must come before that.
test_that("the progress of a call finishes after its last step", {
  skip_if_not_installed("progressr")
  loadNamespace("progressr")
  tri <- triangulate(plane)
  calls <- list(
    interpolate = quote(linear_interpolate(plane, plane_values, plane_queries, chunks = 3)),
    grid = quote(linear_interpolate_grid(plane, plane_values[, 1], n = 50, chunks = 3)),
    locate = quote(locate(tri, plane_queries, chunks = 3)),
    weights = quote(barycentric_weights(tri, plane_queries, chunks = 3)))
  for (name in names(calls)) {
    types <- progress_types(eval(calls[[name]]))
    expect_identical(types[types != "shutdown"], c("initiate", rep("update", 3), "finish"),
                     label = name)
  }
})

test_that("locate() and barycentric_weights() go in chunks with progress, to the same bits", {
  skip_if_not_installed("progressr")
  loadNamespace("progressr")
  tri <- triangulate(plane)
  whole <- locate(tri, plane_queries, extrapolate = "boundary")
  expect_identical(progress_updates(pieces <- locate(tri, plane_queries, extrapolate = "boundary",
                                                     chunks = 6)), 6L)
  expect_identical(pieces, whole)
  W <- barycentric_weights(tri, plane_queries)
  expect_identical(progress_updates(chunked <- barycentric_weights(tri, plane_queries, chunks = 3)),
                   3L)
  expect_identical(chunked, W)
  expect_error(locate(tri, plane_queries, chunks = 0),
               "locate(): 'chunks' must be NULL or a whole number, at least 1", fixed = TRUE)
})

test_that("a multisession plan gives the values of a sequential call, and its errors", { without_shape_warnings({
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  sequential <- lapply(chunk_cases(), function(case) eval(case, list(k = NULL)))
  model <- linear_interpolator(plane, plane_values)
  modelled <- model(plane_queries)
  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan), add = TRUE)
  expect_equal(Tavrel:::plan_workers(), 2)
  for (name in names(sequential))
    expect_identical(eval(chunk_cases()[[name]], list(k = NULL)), sequential[[name]], label = name)
  expect_identical(eval(chunk_cases()$plane, list(k = 5)), sequential$plane)
  expect_identical(model(plane_queries), modelled)
  # A failure on a worker (here values that do not fit the triangulation)
  # reaches the user as the same error as in this process.
  samples <- Tavrel:::checked_samples(plane, plane_values[, 1], FALSE, "last", "linear_interpolate")
  samples$sets[[1]]$values <- samples$sets[[1]]$values[-1, , drop = FALSE]
  outside <- list(extrapolate = "none", fill = NA_real_, tolerance = 0, chosen = TRUE)
  local <- tryCatch(Tavrel:::evaluate(samples, plane_queries, outside, 1L, "linear_interpolate",
                                      spread = FALSE), error = identity)
  expect_match(conditionMessage(local), "^linear_interpolate\\(\\): ")
  expect_error(Tavrel:::evaluate(samples, plane_queries, outside, 2L, "linear_interpolate"),
               conditionMessage(local), fixed = TRUE)
  skip_if_not_installed("progressr")
  loadNamespace("progressr")
  expect_identical(progress_updates(linear_interpolate(plane, plane_values, plane_queries,
                                                       chunks = 6)), 6L)
})})
