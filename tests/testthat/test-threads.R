# Threads split the queries, never the results: every result is the same to
# the last bit for any number of threads, and a query's location does not
# depend on the queries that come with it.

test_that("results are bit-identical for any number of threads", { without_shape_warnings({
  set.seed(11)
  m <- 40000  # a few chunks of queries
  sets <- list(
    line = list(points = runif(2e5), queries = runif(m, -0.01, 1.01)),  # large: sorted queries
    plane = list(points = runif_points(3000, 2), queries = runif_points(m, 2)),
    space = list(points = runif_points(3000, 3), queries = runif_points(m, 3)),
    d4 = list(points = runif_points(800, 4), queries = runif_points(m / 4, 4)))
  for (name in names(sets)) {
    set <- sets[[name]]
    tri <- triangulate(set$points)
    values <- cbind(a = runif(NROW(set$points)), b = runif(NROW(set$points)))
    one <- linear_interpolate(tri, values, set$queries, extrapolate = "boundary", threads = 1)
    where <- locate(tri, set$queries, threads = 1)
    for (threads in unique(c(2L, most_threads()))) {
      expect_identical(linear_interpolate(tri, values, set$queries, extrapolate = "boundary",
                                          threads = threads), one, label = name)
      expect_identical(locate(tri, set$queries, threads = threads), where, label = name)
    }
  }
  plane <- sets$plane
  axes <- list(seq(0, 1, length.out = 300), seq(-0.1, 1.1, length.out = 200))
  expect_identical(linear_interpolate_grid(plane$points, rowSums(plane$points), axes,
                                           threads = most_threads()),
                   linear_interpolate_grid(plane$points, rowSums(plane$points), axes, threads = 1))
})})

test_that("the nearest sample found on threads is the one found on one", {
  # The walk to the nearest sample reads the simplices around each vertex; in
  # space and beyond, reading them must not mark them.
  set.seed(12)
  for (d in 3:4) {
    points <- runif_points(if (d == 3) 5000 else 1500, d)
    queries <- matrix(runif(30000 * d, -0.1, 1.1), ncol = d)
    values <- seq_len(nrow(points)) + 0
    one <- linear_interpolate(points, values, queries, extrapolate = "nearest")
    expect_identical(linear_interpolate(points, values, queries, extrapolate = "nearest",
                                        threads = most_threads()), one, label = d)
  }
})

test_that("a query on a face shared by simplices gets one location whatever comes with it", {
  # Samples on a grid, queries on its edges and at its nodes: each lies in
  # several simplices. Missing corner values show which one was taken.
  set.seed(5)
  for (d in 2:4) {
    nodes <- as.matrix(expand.grid(rep(list(0:4 / 4), d)))
    values <- runif(nrow(nodes))
    values[sample(nrow(nodes), 5)] <- NA
    tri <- triangulate(nodes)
    on_faces <- as.matrix(expand.grid(rep(list(0:8 / 8), d)))
    shuffled <- sample(nrow(on_faces))
    alone <- linear_interpolate(tri, values, on_faces, na.rm = FALSE)
    expect_identical(linear_interpolate(tri, values, on_faces[shuffled, ], na.rm = FALSE),
                     alone[shuffled],
                     label = d)
    # Among other queries, in chunks and on threads.
    mixed <- rbind(runif_points(3e4, d), on_faces)
    mixed_order <- sample(nrow(mixed))
    among <- linear_interpolate(tri, values, mixed[mixed_order, ], threads = 2, na.rm = FALSE)
    expect_identical(among[order(mixed_order)][-(1:3e4)], alone, label = d)
    expect_identical(locate(tri, on_faces[shuffled, ])$samples,
                     locate(tri, on_faces)$samples[shuffled, ], label = d)
  }
})

test_that("queries that are not finite leave the others among which they come as they are", {
  # Ordered, they come first, and the query at the low corner of the others'
  # box, whose place along the curve is 0 too, first after them.
  set.seed(14)
  for (d in 2:3) {
    points <- runif_points(2000, d)
    values <- runif(nrow(points))
    tri <- triangulate(points)
    queries <- rbind(runif_points(3e4, d), 0)
    bad <- cbind(c(NA, NaN, Inf, -Inf), matrix(0.5, 4, d - 1))
    at <- sort(sample(nrow(queries) + 4, 4))
    mixed <- matrix(0, nrow(queries) + 4, d)
    mixed[at, ] <- bad
    mixed[-at, ] <- queries
    alone <- linear_interpolate(tri, values, queries, extrapolate = "nearest")
    for (threads in 1:2) {
      got <- linear_interpolate(tri, values, mixed, extrapolate = "nearest", threads = threads)
      expect_identical(got[-at], alone, label = d)
      expect_identical(got[at], rep(NA_real_, 4), label = d)
    }
  }
})

test_that("queries crowded into a few places get what they get among few others", {
  # Most queries in two small spots of a large box fall into the same few
  # parts of the visiting order, and these into many walks; in small batches
  # no part is crowded.
  set.seed(15)
  for (d in 2:3) {
    points <- runif_points(3000, d)
    values <- runif(nrow(points))
    tri <- triangulate(points)
    spots <- rbind(matrix(0.3, 3e4, d), matrix(0.7, 1e4, d)) + runif_points(4e4, d) * 1e-3
    queries <- rbind(spots, runif_points(2000, d), c(NA, rep(0.5, d - 1)))[sample(42001), ]
    batches <- split(seq_len(nrow(queries)), ceiling(seq_len(nrow(queries)) / 1000))
    apart <- unlist(lapply(batches, function(rows) {
      linear_interpolate(tri, values, queries[rows, , drop = FALSE], extrapolate = "nearest")
    }), use.names = FALSE)
    for (threads in unique(c(1L, most_threads())))
      expect_identical(linear_interpolate(tri, values, queries, extrapolate = "nearest",
                                          threads = threads), apart, label = d)
  }
})

test_that("threads are checked and capped at the cores", {
  square <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1))
  for (bad in list(0, NA, 1.5, "2", c(1, 2), -1))
    expect_error(linear_interpolate(square, 1:4, c(0.5, 0.5), threads = bad),
                 "linear_interpolate(): 'threads' must be one whole number of at least 1",
                 fixed = TRUE)
  expect_error(locate(square, c(0.5, 0.5), threads = 0), "locate(): 'threads'", fixed = TRUE)
  expect_warning(result <- linear_interpolate(square, 1:4, c(0.5, 0.5), threads = 1e6),
                 "linear_interpolate(): 'threads' is 1000000, more than the", fixed = TRUE)
  expect_identical(result, 2.5)
  withr_option <- options(Tavrel.threads = 2L)
  on.exit(options(withr_option))
  expect_identical(linear_interpolator(square, 1:4)(c(0.5, 0.5)), 2.5)
})

test_that("an infinite count of threads is not a whole number", {
  square <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1))
  expect_error(linear_interpolate(square, 1:4, c(0.5, 0.5), threads = Inf),
               "linear_interpolate(): 'threads' must be one whole number of at least 1",
               fixed = TRUE)
})

test_that("a bad count of threads in locate() and barycentric_weights() names the function once", {
  square <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1))
  for (fun in c("locate", "barycentric_weights"))
    expect_error(do.call(fun, list(square, c(0.5, 0.5), threads = 0)),
                 sprintf("^%s\\(\\): 'threads' must be", fun), label = fun)
})

test_that("a count of threads beyond the integers is capped with a warning of its own", {
  square <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1))
  expect_warning(result <- linear_interpolate(square, 1:4, c(0.5, 0.5), threads = 1e10),
                 "^linear_interpolate\\(\\): 'threads' is 10000000000, more than the")
  expect_identical(result, 2.5)
})

test_that("samples that do not span their space give one location on a shared face", { without_shape_warnings({
  set.seed(8)
  flat <- cbind(as.matrix(expand.grid(0:3 / 3, 0:3 / 3)), 0.3)  # a grid on a plane in space
  tri <- triangulate(flat)
  on_faces <- cbind(as.matrix(expand.grid(0:6 / 6, 0:6 / 6)), 0.3)
  order <- sample(nrow(on_faces))
  expect_identical(locate(tri, on_faces[order, ])$samples, locate(tri, on_faces)$samples[order, ])
})})

test_that("hull distances that overflow do not make the nearest hull point depend on the others", {
  set.seed(401005423)
  points <- runif_points(15, 4) * 1e212
  queries <- rbind(runif_points(200, 4) * 3e212 - 1e212)
  values <- runif(15)
  alone <- linear_interpolate(points, values, queries, extrapolate = "boundary")
  order <- sample(nrow(queries))
  expect_identical(linear_interpolate(points, values, queries[order, ], extrapolate = "boundary"),
                   alone[order])
  expect_identical(linear_interpolate(points, values, queries, extrapolate = "boundary",
                                      chunks = 3), alone)
})

test_that("samples in space built on several threads make the same triangulation", {
  # Enough samples for the parallel insertion, some repeated with other
  # values and some not finite: each position keeps its last sample.
  set.seed(31)
  points <- matrix(runif(3 * 30000), ncol = 3)
  points[1:50, ] <- points[51:100, ]
  points[101:103, 2] <- c(NA, Inf, NaN)
  values <- runif(30000)
  queries <- rbind(matrix(runif(3 * 3000, -0.2, 1.2), ncol = 3), points[1:100, ])
  one <- suppressWarnings(triangulate(points, threads = 1L))
  several <- suppressWarnings(triangulate(points, threads = most_threads()))
  expect_true(same_rows(simplices(several), simplices(one)))
  for (rule in c("none", "nearest", "boundary", "linear"))
    expect_identical(locate(several, queries, extrapolate = rule, distance = TRUE),
                     locate(one, queries, extrapolate = rule, distance = TRUE), info = rule)
  expect_identical(suppressWarnings(linear_interpolate(points, values, queries, threads = most_threads())),
                   suppressWarnings(linear_interpolate(one, values, queries)))
})

test_that("threads that a busy machine pauses build the same triangulation and queries", {
  # Two cores, each shared with a process that never sleeps: the threads are
  # paused while they hold parts of the triangulation, and wait for each other.
  skip_on_cran()
  skip_if_no_child_process()
  skip_if(Sys.which("taskset") == "" || Sys.which("timeout") == "", "taskset is missing")
  cpus <- busy_cpus(2)
  skip_if(length(cpus) < 2, "fewer than 2 cores")
  hogs <- start_hogs(cpus)
  on.exit(tools::pskill(hogs))
  result <- tempfile(fileext = ".rds")
  files <- start_child(c(
    "set.seed(31)",
    "points <- matrix(runif(3 * 30000), ncol = 3)",
    "queries <- matrix(runif(3 * 40000, -0.1, 1.1), ncol = 3)",
    "tri <- triangulate(points, threads = 2L)",
    sprintf("saveRDS(list(simplices = simplices(tri), located = locate(tri, queries, threads = 2L,
             extrapolate = 'nearest')), %s)", deparse(result)),
    "writeLines('done', outcome)"),
    wrapper = function(command) c("taskset", "-c", paste(cpus, collapse = ","), "sh", "-c",
                                  shQuote(command)))
  expect_identical(child_outcome(files), "done")
  set.seed(31)
  points <- matrix(runif(3 * 30000), ncol = 3)
  queries <- matrix(runif(3 * 40000, -0.1, 1.1), ncol = 3)
  one <- triangulate(points, threads = 1L)
  busy <- readRDS(result)
  expect_true(same_rows(busy$simplices, simplices(one)))
  expect_identical(busy$located, locate(one, queries, extrapolate = "nearest"))
})
