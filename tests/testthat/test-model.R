# The function of linear_interpolator() as a model: predict(), print(), and
# what a copy in another session gets.

stations <- data.frame(x = c(0, 4, 0, 4, 2), y = c(0, 0, 4, 4, 2))
heights <- c(10, 12, 14, 16, 20)

test_that("predict() gives what a call of the function gives, columns met by name", {
  model <- linear_interpolator(stations, heights)
  expect_s3_class(model, "tavrel_interpolator")
  expect_true(is.function(model))
  at <- data.frame(x = c(1, 3, 5), y = c(1, 2.5, 0))
  expected <- model(at)
  expect_identical(expected[3], NA_real_)
  expect_identical(predict(model, at), expected)
  expect_identical(predict(model, at[c("y", "x")]), expected)
  # columns beyond the samples', such as a raster's layers, are left alone
  expect_identical(predict(model, cbind(at, band = 7, label = "a")), expected)
  expect_identical(predict(model, as.matrix(at)), expected)
  expect_identical(predict(model, unname(as.matrix(at))), expected)
  several <- linear_interpolator(stations, cbind(h = heights, twice = 2 * heights))
  expect_identical(predict(several, at), several(at))
  expect_identical(colnames(predict(several, at)), c("h", "twice"))
})

test_that("predict() checks newdata under its own name", {
  model <- linear_interpolator(stations, heights)
  cases <- list(
    list(quote(predict(model)), "predict(): 'newdata' is missing"),
    list(quote(predict(model, cbind(1, 2, 3))), "predict(): 'newdata' has 3 columns but 'points' has 2"),
    list(quote(predict(model, data.frame(x = 1, z = 2))),
         "predict(): the names of 'newdata' (x, z) differ from the column names of 'points' (x, y); name them alike or unname one"),
    list(quote(predict(model, c(1, 2, 3))),
         "predict(): 'newdata' is a vector of length 3, but a point has 2 coordinates (give several points as a matrix)"),
    list(quote(predict(model, data.frame(x = 1, y = "a"))),
         "predict(): 'newdata' has a non-numeric column: y"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})

test_that("print() describes the samples, the value sets and the rule outside", {
  expect_output(print(linear_interpolator(stations, heights)),
                "^Piecewise-linear interpolator of 5 samples in 2 dimensions \\(x, y\\)\n1 value set; outside the domain: NA$")
  expect_output(print(linear_interpolator(unname(as.matrix(stations)), cbind(a = heights, b = heights),
                                          extrapolate = "boundary")),
                "in 2 dimensions\n2 value sets \\(a, b\\); outside the domain: the value at the nearest point of the hull$")
  expect_output(print(linear_interpolator(c(0, 1, 1), 1:3, fill = -1, duplicate = "mean")),
                "^Piecewise-linear interpolator of 2 samples in 1 dimension\n1 value set; outside the domain: -1$")
})

test_that("a restored model builds its triangulation again and gives the same values", {
  model <- linear_interpolator(stations, heights)
  at <- cbind(x = runif(50, 0, 4), y = runif(50, 0, 4))
  restored <- unserialize(serialize(model, NULL))
  expect_identical(predict(restored, at), predict(model, at))
  # the function carries its samples and the plan of its calls (with the
  # few numbers of a direct call), not the arguments it was made from
  expect_setequal(ls(environment(model)),
                  c("samples", "outside", "threads", "plan", "caller", "direct", "dimension",
                    "rows", "pointer", "tolerance", "columns", "several"))
  expect_identical(restored(at), model(at))
})

test_that("a query called alone gets what it gets among many, on faces and outside too", {
  # A call of one query walks from a start of its own, a call of many from
  # the query before: on grids every query below lies on faces that several
  # simplices share, and the rules outside search from where the walk ends.
  set.seed(3)
  grid_2 <- as.matrix(expand.grid(x = 0:6, y = 0:6))
  grid_3 <- as.matrix(expand.grid(x = 0:4, y = 0:4, z = 0:4))
  random_5 <- matrix(runif(400 * 5), ncol = 5)
  on_grid <- function(points, count) {
    d <- ncol(points)
    nodes <- matrix(sample(0:(2 * max(points)), count * d, TRUE) / 2, ncol = d)
    rbind(nodes, matrix(runif(count * d, -1, max(points) + 1), ncol = d))
  }
  cases <- list(
    list(points = grid_2, queries = on_grid(grid_2, 60), extrapolate = "linear"),
    list(points = grid_2, queries = on_grid(grid_2, 60), extrapolate = "boundary",
         max_edge = 1.2),
    list(points = grid_3, queries = on_grid(grid_3, 60), extrapolate = "nearest"),
    list(points = grid_3, queries = on_grid(grid_3, 60), extrapolate = "boundary",
         rescale = TRUE),
    list(points = random_5, queries = matrix(runif(80 * 5, -0.2, 1.2), ncol = 5),
         extrapolate = "linear"))
  for (case in cases) {
    values <- cbind(a = rowSums(case$points^2), b = case$points[, 1])
    model <- linear_interpolator(case$points, values, extrapolate = case$extrapolate,
                                 rescale = isTRUE(case$rescale),
                                 max_edge = if (is.null(case$max_edge)) Inf else case$max_edge)
    queries <- case$queries
    together <- model(queries)
    alone <- t(vapply(seq_len(nrow(queries)), function(i) model(queries[i, ]), numeric(2)))
    label <- sprintf("d = %d, %s", ncol(queries), case$extrapolate)
    expect_identical(unname(alone), unname(together), info = label)
    expect_identical(colnames(together), c("a", "b"), info = label)
    # enough queries to go through the pieces of a call give the same
    many <- rbind(queries, matrix(runif(40000 * ncol(queries)), ncol = ncol(queries)))
    expect_identical(model(many)[seq_len(nrow(queries)), ], together, info = label)
  }
})

test_that("plain queries, which go to the entry point at once, get what the whole path gives", {
  # A double vector of one point (or of points on a line) and a double
  # matrix of the samples' columns without names take a short path, which
  # sets no R handler; the same queries as a data frame take the whole path.
  set.seed(5)
  random_5 <- matrix(runif(200 * 5), ncol = 5)
  models <- list(
    line = linear_interpolator(c(0, 1, 2, 4), c(0, 10, 5, 25), extrapolate = "nearest"),
    plane = linear_interpolator(stations, heights, fill = -1),
    several = linear_interpolator(stations, cbind(h = heights, twice = 2 * heights)),
    d5 = linear_interpolator(random_5, rowSums(random_5), extrapolate = "linear"))
  models$restored <- unserialize(serialize(models$d5, NULL))
  in_caller <- Tavrel:::in_caller
  on.exit(assignInNamespace("in_caller", in_caller, "Tavrel"))
  for (name in names(models)) {
    model <- models[[name]]
    samples <- environment(model)$samples
    d <- samples$dimension
    queries <- matrix(c(runif(3 * d, -0.5, 4.5), NA, rep(0.5, d - 1)), ncol = d, byrow = TRUE)
    plain <- list(queries, queries[1L, ], queries[1L, , drop = FALSE], queries[4L, ],
                  queries[0L, , drop = FALSE])
    if (d == 1L) plain <- c(plain, list(queries[, 1L]))
    as_frame <- function(x) {
      stats::setNames(as.data.frame(matrix(x, ncol = d)), samples$names %||% paste0("V", 1:d))
    }
    whole <- lapply(plain, function(x) model(as_frame(x)))
    # a restored structure is built again, through the whole path
    if (name != "restored")
      assignInNamespace("in_caller", function(caller, expr) stop("an R handler was set"), "Tavrel")
    expect_identical(lapply(plain, model), whole, info = name)
    assignInNamespace("in_caller", in_caller, "Tavrel")
  }
})

test_that("queries near the plain ones are checked as before", {
  model <- linear_interpolator(matrix(runif(40 * 5), ncol = 5), runif(40))
  on_line <- linear_interpolator(c(0, 1, 2), c(0, 10, 5))
  cases <- list(
    list(quote(model(as.double(1:6))),
         paste("'queries' is a vector of length 6, but a point has 5 coordinates",
               "(give several points as a matrix)")),
    list(quote(model(matrix(0.5, 1, 4))), "'queries' has 4 columns but 'points' has 5"),
    list(quote(model(array(0.5, c(1, 5, 1)))),
         "'queries' must be a numeric vector, matrix or data frame, not a 3-dimensional array"),
    list(quote(model(NA)), "'queries' must be a numeric vector, matrix or data frame, not logical"),
    list(quote(model(as.character(1:5))),
         "'queries' must be a numeric vector, matrix or data frame, not character"),
    list(quote(model(NULL)), "'queries' must be a numeric vector, matrix or data frame, not NULL"),
    list(quote(model()), "'queries' is missing"),
    list(quote(on_line(cbind(0.5, 0.5))), "'queries' has 2 columns but 'points' has 1"))
  for (case in cases)
    expect_error(eval(case[[1]]), paste0("linear_interpolator(): ", case[[2]]), fixed = TRUE,
                 class = "tavrel_error", info = deparse(case[[1]]))
  # names are matched as in the whole path, and a value of each query is given
  named <- linear_interpolator(stations, heights)
  expect_error(named(matrix(1, 1, 2, dimnames = list(NULL, c("a", "b")))),
               "the names of 'queries' (a, b) differ", fixed = TRUE)
  expect_identical(named(matrix(c(1, 3), 1, dimnames = list("r", c("y", "x")))),
                   named(c(3, 1)))
  expect_identical(named(c(y = 1, x = 3)), named(c(3, 1)))
})
