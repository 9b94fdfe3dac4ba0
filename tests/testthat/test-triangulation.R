# Triangulations that last: reuse, value matrices, weights, locations and
# simplices, saving and restoring, and what a damaged object gets.

set.seed(31)
plane_samples <- matrix(runif(120), ncol = 2)
plane_queries <- matrix(runif(400, -0.1, 1.1), ncol = 2)
sample_sets <- list(
  line = matrix(runif(30)),
  plane = plane_samples,
  plane_grid = unname(as.matrix(expand.grid(seq(0, 1, by = 0.25), seq(0, 1, by = 0.25)))),
  space = matrix(runif(150), ncol = 3),
  flat_space = cbind(plane_samples, 0.5),
  repeated = rbind(plane_samples, plane_samples[1:10, ]),
  d4 = matrix(runif(160), ncol = 4))
queries_for <- function(samples) {
  d <- ncol(samples)
  matrix(runif(200 * d, -0.1, 1.1), ncol = d)
}

test_that("a triangulation reused for many value sets gives what fresh calls give", { without_shape_warnings({
  for (name in names(sample_sets)) {
    samples <- sample_sets[[name]]
    queries <- queries_for(samples)
    if (name == "flat_space") queries[, 3] <- 0.5
    tri <- triangulate(samples)
    values <- matrix(rnorm(nrow(samples) * 3), ncol = 3, dimnames = list(NULL, c("a", "b", "c")))
    together <- linear_interpolate(tri, values, queries)
    expect_identical(colnames(together), c("a", "b", "c"), label = name)
    for (j in 1:3) {
      fresh <- linear_interpolate(samples, values[, j], queries)
      expect_identical(linear_interpolate(tri, values[, j], queries), fresh, label = name)
      expect_identical(together[, j], fresh, label = name)
    }
    f <- linear_interpolator(tri, values[, 1])
    expect_identical(f(queries), together[, 1], label = name)
  }
})})

test_that("W %*% v is the interpolation, NA rows included", { without_shape_warnings({
  for (name in names(sample_sets)) {
    samples <- sample_sets[[name]]
    queries <- queries_for(samples)
    tri <- triangulate(samples)
    W <- barycentric_weights(tri, queries)
    expect_s4_class(W, "dgCMatrix")
    expect_identical(dim(W), c(nrow(queries), nrow(samples)))
    v <- rnorm(nrow(samples))
    expect_equal(as.vector(W %*% v), linear_interpolate(tri, v, queries), tolerance = 1e-12,
                 label = name)
    boundary <- barycentric_weights(tri, queries, extrapolate = "boundary")
    expect_equal(as.vector(boundary %*% v),
                 linear_interpolate(tri, v, queries, extrapolate = "boundary"),
                 tolerance = 1e-12, label = name)
  }
})})

test_that("locate() and simplices() agree with each other and with the geometry", { without_shape_warnings({
  for (name in c("plane", "plane_grid", "space", "flat_space", "repeated", "d4")) {
    samples <- sample_sets[[name]]
    queries <- queries_for(samples)
    if (name == "flat_space") queries[, 3] <- 0.5
    tri <- triangulate(samples)
    found <- locate(tri, queries)
    inside <- !is.na(found$samples[, 1])
    expect_identical(inside, !is.na(linear_interpolate(tri, rep(0, nrow(samples)), queries)),
                     label = name)
    # every located query is the weighted sum of its corners, weights >= 0
    for (i in which(inside)) {
      corners <- samples[found$samples[i, ], , drop = FALSE]
      expect_equal(drop(found$weights[i, ] %*% corners), queries[i, ], tolerance = 1e-10)
      expect_true(all(found$weights[i, ] > -1e-12))
    }
    listed <- simplices(tri)
    # (apply() makes one key of a matrix without rows)
    key <- function(m) if (nrow(m) == 0L) character() else
      apply(t(apply(m, 1, sort)), 1, paste, collapse = "-")
    expect_gt(sum(inside), 0)
    expect_true(all(key(found$samples[inside, , drop = FALSE]) %in% key(listed)), label = name)
    expect_true(all(listed >= 1 & listed <= nrow(samples)))
  }
  expect_identical(ncol(simplices(triangulate(sample_sets$flat_space))), 3L)
  expect_identical(simplices(triangulate(c(2, 0, 1, 1))), rbind(c(2L, 3L), c(4L, 1L)))
  # At a repeated point, the vertex stands for the last of its rows.
  corners <- unique(as.vector(simplices(triangulate(sample_sets$repeated))))
  expect_false(any(1:10 %in% corners))
})})

test_that("samples that span less than their space list their simplices, as fewer coordinates do", {
  set.seed(11)
  flat <- cbind(runif(30), runif(30))
  line <- cbind(x = c(3, 1, 2, 5, 4.5), y = 2 * c(3, 1, 2, 5, 4.5))
  lower <- function(points) suppressWarnings(triangulate(points))  # they warn of their shape
  cases <- list(flat_space = list(lower(cbind(flat, 0.5)), triangulate(flat)),
                line_in_plane = list(lower(line), triangulate(line[, 1])),
                line_in_space = list(lower(cbind(line, 1)), triangulate(line[, 1])))
  for (name in names(cases)) {
    listed <- simplices(cases[[name]][[1]])
    expect_gt(nrow(listed), 0)
    expect_true(same_rows(listed, simplices(cases[[name]][[2]])), label = name)
  }
  # max_edge leaves out their long ones.
  cut <- suppressWarnings(triangulate(line, max_edge = 2))
  expect_true(same_rows(simplices(cut), short_simplices(line, simplices(lower(line)), 2)))
  expect_output(print(cut), "3 simplices left out")
})

test_that("a saved and restored triangulation builds itself again", {
  tri <- triangulate(sample_sets$plane, rescale = TRUE)
  values <- rnorm(nrow(sample_sets$plane))
  before <- linear_interpolate(tri, values, plane_queries)
  restored <- unserialize(serialize(tri, NULL))
  expect_identical(linear_interpolate(restored, values, plane_queries), before)
  file <- tempfile(fileext = ".rds")
  saveRDS(tri, file)
  expect_identical(linear_interpolate(readRDS(file), values, plane_queries), before)
  unlink(file)
})

test_that("triangulate() builds at once, gc() frees an unused triangulation once, and a restored one is built once", {
  live_count <- function() .Call("tavrel_live_count", PACKAGE = "Tavrel")
  invisible(gc())
  start <- live_count()
  values <- seq_len(nrow(sample_sets$plane))
  tri <- triangulate(sample_sets$plane)
  expect_equal(live_count(), start + 1)
  before <- linear_interpolate(tri, values, plane_queries)
  expect_equal(live_count(), start + 1)
  restored <- unserialize(serialize(tri, NULL))
  rm(tri)
  invisible(gc())
  expect_equal(live_count(), start)
  for (i in 1:3) expect_identical(linear_interpolate(restored, values, plane_queries), before)
  expect_equal(live_count(), start + 1)
  rm(restored)
  invisible(gc())
  invisible(gc())  # a second collection finds no finalizer to run again
  expect_equal(live_count(), start)
})

test_that("rescale = TRUE triangulates the coordinates scaled to [0, 1]", {
  stretched <- cbind(sample_sets$plane[, 1] * 1000, sample_sets$plane[, 2])
  queries <- cbind(plane_queries[, 1] * 1000, plane_queries[, 2])
  values <- rnorm(nrow(stretched))
  low <- apply(stretched, 2, min)
  width <- apply(stretched, 2, max) - low
  by_hand <- function(x) sweep(sweep(x, 2, low), 2, width, "/")
  expect_equal(linear_interpolate(triangulate(stretched, rescale = TRUE), values, queries),
               linear_interpolate(by_hand(stretched), values, by_hand(queries)), tolerance = 1e-12)
  expect_false(isTRUE(all.equal(linear_interpolate(stretched, values, queries),
                                linear_interpolate(sample_sets$plane, values, plane_queries))))
  # Every function that builds rescales alike.
  tri <- triangulate(stretched, rescale = TRUE)
  want <- linear_interpolate(tri, values, queries, extrapolate = "nearest")
  expect_identical(linear_interpolate(stretched, values, queries, extrapolate = "nearest",
                                      rescale = TRUE), want)
  expect_identical(linear_interpolator(stretched, values, extrapolate = "nearest",
                                       rescale = TRUE)(queries), want)
  expect_identical(locate(stretched, queries, rescale = TRUE), locate(tri, queries))
  expect_identical(barycentric_weights(stretched, queries, rescale = TRUE),
                   barycentric_weights(tri, queries))
  expect_identical(simplices(stretched, rescale = TRUE), simplices(tri))
  axes <- list(seq(0, 1000, 100), seq(0, 1, 0.1))
  expect_identical(linear_interpolate_grid(stretched, values, axes, rescale = TRUE),
                   linear_interpolate_grid(tri, values, axes))
})

test_that("print() and summary() tell samples, dimensions, simplices and the box", {
  tri <- triangulate(cbind(x = c(0, 1, 0, 1, 0.5), y = c(0, 0, 2, 2, 1)))
  s <- summary(tri)
  expect_identical(c(s$samples, s$dimension, s$affine_dimension, s$simplices), c(5L, 2L, 2L, 4L))
  expect_identical(s$bounding_box, rbind(min = c(x = 0, y = 0), max = c(x = 1, y = 2)))
  expect_output(print(tri), "Delaunay triangulation of 5 samples in 2 dimensions \\(affine dimension 2\\): 4 simplices")
})

test_that("grids of a value matrix come as one grid per column", {
  tri <- triangulate(sample_sets$plane)
  values <- cbind(a = rnorm(60), b = rnorm(60))
  axes <- list(seq(0, 1, 0.1), seq(0, 1, 0.2))
  grids <- linear_interpolate_grid(tri, values, axes)
  expect_named(grids, c("a", "b"))
  expect_identical(grids$b, linear_interpolate_grid(sample_sets$plane, values[, "b"], axes))
})

test_that("damaged, foreign and dead triangulations get clear errors", {
  tri <- triangulate(sample_sets$plane)
  tampered <- tri
  tampered$rows <- tampered$rows[-1]
  foreign <- tri
  foreign$cache <- new.env()
  foreign$cache$pointer <- new("externalptr")
  cases <- list(
    list(quote(linear_interpolate(tampered, 1:60, c(0.5, 0.5))),
         "linear_interpolate(): 'points' is a tavrel_triangulation whose fields have been changed"),
    list(quote(linear_interpolate(tri, 1:59, c(0.5, 0.5))),
         "linear_interpolate(): 'values' has 59 elements but 'points' has 60 samples"),
    list(quote(linear_interpolate(tri, matrix(1, 59, 2), c(0.5, 0.5))),
         "linear_interpolate(): 'values' has 59 rows but 'points' has 60 samples"),
    list(quote(triangulate(sample_sets$plane, rescale = NA)),
         "triangulate(): 'rescale' must be TRUE or FALSE"),
    list(quote(locate(tri)), "locate(): 'queries' is missing"),
    list(quote(.Call("tavrel_evaluate", new("externalptr"), 1, 1L, 0.5, "none", NA_real_, -1, 1L,
                     FALSE, "linear_interpolate", PACKAGE = "Tavrel")),
         "linear_interpolate(): 'triangulation' is not a triangulation of this package"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  # A foreign pointer in the cache is not used: the triangulation is made again.
  expect_identical(linear_interpolate(foreign, 1:60, c(0.5, 0.5)),
                   linear_interpolate(tri, 1:60, c(0.5, 0.5)))
})

test_that("na.rm and duplicate rules rebuild a given triangulation only when they must", {
  samples <- sample_sets$repeated
  tri <- triangulate(samples)
  values <- rnorm(nrow(samples))
  values[5] <- NA
  for (rule in c("mean", "last"))
    expect_identical(linear_interpolate(tri, values, plane_queries, na.rm = TRUE, duplicate = rule),
                     linear_interpolate(samples, values, plane_queries, na.rm = TRUE, duplicate = rule))
})

test_that("a one-column value matrix, as X %*% b gives, counts as a vector", {
  samples <- sample_sets$plane
  b <- c(2, -1)
  expect_identical(linear_interpolate(samples, samples %*% b, plane_queries),
                   linear_interpolate(samples, drop(samples %*% b), plane_queries))
  grid <- linear_interpolate_grid(samples, samples %*% b, list(c(0.2, 0.5), c(0.3, 0.6)))
  expect_named(grid, c("x", "y", "z"))
})

test_that("a triangulation whose points changed after its build, or holding another's structure, gives the values of its own points", {
  tri <- triangulate(sample_sets$plane)
  values <- affine_field(sample_sets$plane)
  linear_interpolate(tri, values, plane_queries)  # built
  moved <- tri
  moved$points <- moved$points * 2
  expect_identical(linear_interpolate(moved, values, plane_queries),
                   linear_interpolate(sample_sets$plane * 2, values, plane_queries))
  other <- triangulate(matrix(runif(120), ncol = 2))
  linear_interpolate(other, values, plane_queries)
  swapped <- tri
  swapped$cache <- new.env()
  swapped$cache$pointer <- other$cache$pointer
  expect_identical(linear_interpolate(swapped, values, plane_queries),
                   linear_interpolate(tri, values, plane_queries))
})

test_that("a triangulation with tampered rows, count, names, times or scale gets a clear error", {
  tri <- triangulate(sample_sets$plane)
  # No matrix of points given has 2^31 rows or a fractional number of them.
  damage <- list(rows = tri$rows + 0.5, count = Inf, count = 2^31, count = 60.5, count = NA_real_,
                 names = "a", times = 1:2,
                 scale = list(offset = "a"), scale = list(offset = c(0, 0), factor = c(1, 0)))
  for (i in seq_along(damage)) {
    tampered <- tri
    tampered[names(damage)[i]] <- list(damage[[i]])
    expect_error(locate(tampered, c(0.5, 0.5)),
                 "locate(): 'points' is a tavrel_triangulation whose fields have been changed",
                 fixed = TRUE, label = names(damage)[i])
  }
})

test_that("a built triangulation changed in a single element is checked again", {
  tri <- triangulate(sample_sets$plane)
  on_sphere <- triangulate(cbind(lon = c(0, 90, 180, -90, 0), lat = c(0, 0, 0, 0, 90)),
                           sphere = TRUE)
  changes <- list(list(tri, quote(tampered$rows[1] <- 0.5)),
                  list(tri, quote(tampered$points[1, 1] <- NaN)),
                  list(on_sphere, quote(tampered$points[5, 2] <- 95)))
  for (change in changes) {
    tampered <- change[[1]]
    eval(change[[2]])
    expect_error(linear_interpolate(tampered, seq_len(tampered$count), c(10, 10)),
                 "'points' is a tavrel_triangulation whose fields have been changed",
                 fixed = TRUE, label = deparse(change[[2]]))
  }
  expect_identical(linear_interpolate(tri, affine_field(sample_sets$plane), plane_queries),
                   linear_interpolate(sample_sets$plane, affine_field(sample_sets$plane),
                                      plane_queries))
})

test_that("the default tolerance is that of the points a triangulation holds, used in turns", {
  square <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1))
  tri <- triangulate(square)
  moved <- tri
  moved$points <- moved$points * 4
  # Beyond the hull by more than the square's tolerance, less than the moved one's.
  just_outside <- function(side) cbind(side + 8e-15, side / 2)
  for (turn in 1:2) {
    expect_identical(linear_interpolate(tri, 1:4, just_outside(1)), NA_real_)
    expect_identical(linear_interpolate(moved, 1:4, just_outside(4)), 3)
  }
})

test_that("locate() of no queries gives empty matrices", {
  found <- locate(triangulate(sample_sets$plane), matrix(numeric(0), 0, 2))
  expect_identical(dim(found$samples), c(0L, 3L))
  expect_identical(dim(found$weights), c(0L, 3L))
})

test_that("a value matrix without columns and a rescale whose range overflows get clear errors", {
  expect_error(linear_interpolate(sample_sets$plane, matrix(0, 60, 0), c(0.5, 0.5)),
               "linear_interpolate(): 'values' has no columns", fixed = TRUE)
  expect_error(triangulate(rbind(c(-1e308, 0), c(1e308, 1), c(0, 2)), rescale = TRUE),
               "triangulate(): 'rescale' cannot scale a coordinate whose range overflows (column 1)",
               fixed = TRUE)
})

test_that("rescaling samples that are all left out warns of leaving them out, and of no samples", {
  expect_warning(expect_warning(tri <- triangulate(rbind(c(NA, 1), c(2, Inf)), rescale = TRUE),
                                "^triangulate\\(\\): left out 2 samples"),
                 "there are no samples")
  expect_identical(nrow(tri$points), 0L)
})

test_that("a simplex's weights do not depend on how its triangulation stores it", {
  # The samples near the middle are triangulated alone too: their own
  # triangulation holds the same simplices at the queries, built in another
  # order, so it stores their corners in other orders.
  set.seed(9)
  for (d in 2:4) {
    n <- if (d == 4) 600 else 2000
    points <- matrix(runif(n * d), ncol = d)
    values <- rnorm(n)
    queries <- matrix(0.4 + 0.2 * runif(300 * d), ncol = d)
    near <- which(sqrt(rowSums((points - 0.5)^2)) < if (d == 4) 0.45 else 0.35)
    all <- locate(points, queries)
    part <- locate(points[near, ], queries)
    expect_identical(matrix(near[part$samples], nrow(queries)), all$samples, info = d)
    expect_identical(part$weights, all$weights, info = d)
    expect_identical(linear_interpolate(points[near, ], values[near], queries),
                     linear_interpolate(points, values, queries), info = d)
    # The corners come in lexicographic order of their points.
    first <- points[all$samples[, 1], 1]
    expect_true(all(first <= points[all$samples[, 2], 1]), info = d)
  }
})
