kite <- rbind(c(0, 0), c(2, 0), c(0, 2), c(1, 3))
kite_values <- c(1, 3, 5, 7)

test_that("the plane interpolant blends the corners of the containing triangle", {
  queries <- rbind(c(0.5, 0.5), c(1, 2), c(1, 1), c(0, 0), c(3, 3), c(-0.5, 0))
  expect_equal(call_any_d(kite, kite_values, queries), c(2.5, 5.5, 4, 1, NA, NA),
               tolerance = 1e-12)
  with_na <- call_any_d(kite, c(1, 3, 5, NA), rbind(c(1, 2), c(0.5, 0.5)))
  expect_equal(with_na, c(NA, 2.5), tolerance = 1e-12)
  repeated <- call_any_d(rbind(kite, c(0, 0)), c(kite_values, 9), rbind(c(0.5, 0.5)))
  expect_equal(repeated, 6.5, tolerance = 1e-12)
})

test_that("samples that do not span the space interpolate on their own flat", {
  expect_equal(call_any_d(cbind(kite, 0), kite_values, rbind(c(0.5, 0.5, 0), c(0.5, 0.5, 1))),
               c(2.5, NA), tolerance = 1e-12)
  expect_equal(call_any_d(cbind(0, kite), kite_values, rbind(c(0, 0.5, 0.5), c(0, 1, 2))),
               c(2.5, 5.5), tolerance = 1e-12)
  on_x_axis_of_plane <- rbind(c(0, 0), c(0, 1), c(0, 3))
  expect_equal(call_any_d(on_x_axis_of_plane, c(0, 10, 30),
                          rbind(c(0, 2), c(0, 0.5), c(0.1, 0.5), c(0, 4))),
               c(20, 5, NA, NA), tolerance = 1e-12)
  expect_equal(call_any_d(matrix(c(0, 1, 3)), c(0, 10, 30), c(2, -1, 4, 0, 3)),
               c(20, NA, NA, 0, 30), tolerance = 1e-12)
  expect_equal(call_any_d(rbind(c(1, 1)), 4, rbind(c(1, 1), c(1, 2), c(1 + 1e-15, 1))),
               c(4, NA, NA))
  expect_equal(call_any_d(matrix(0, 0, 2), numeric(0), rbind(c(0, 0), c(1, 1))), c(NA_real_, NA))
})

test_that("a few samples in many dimensions interpolate in the flat they span", {
  # Two samples in 10,000 dimensions are a segment: values on it, none off
  # it, and the nearest sample under that rule.
  d <- 10000
  ends <- rbind(rep(-1, d), rep(3, d))
  queries <- rbind(rep(0, d), rep(3, d), c(0.5, rep(0, d - 1)), rep(4, d))
  expect_equal(call_any_d(ends, c(1, 5), queries), c(2, 5, NA, NA))
  expect_equal(suppressWarnings(linear_interpolate(ends, c(1, 5), queries,
                                                   extrapolate = "nearest")),
               c(2, 5, 1, 5), ignore_attr = TRUE)
  # Four samples on a plane in 7 dimensions, not along the axes (a frame of
  # orthogonal rows of one length keeps the triangulation): the same values
  # as in the plane, whatever the order of the samples; gradients lie in it.
  uv <- rbind(c(0, 0), c(4, 0), c(0, 4), c(3, 3))
  frame <- rbind(c(1, 1, 1, 1, 0, 0, 0), c(1, -1, 0, 0, 1, 1, 0))
  origin <- c(5, -3, 2, 0, 1, 7, -4)
  embed <- function(p) sweep(p %*% frame, 2, origin, "+")
  at <- rbind(c(1, 1), c(2, 2), c(0.5, 3), c(4, 0), c(3.5, 3.5))
  values <- c(1, -2, 6, 4)
  in_plane <- linear_interpolate(uv, values, at)
  expect_identical(is.na(in_plane), c(FALSE, FALSE, FALSE, FALSE, TRUE))
  for (order in list(1:4, 4:1, c(3, 1, 4, 2))) {
    got <- suppressWarnings(linear_interpolate(embed(uv)[order, ], values[order],
                                               rbind(embed(at), embed(at)[1, ] + 0.5)))
    expect_equal(got, c(in_plane, NA), tolerance = 1e-12, info = paste(order, collapse = ""))
  }
  within <- rbind(c(2, 0.5))  # inside a triangle, where the gradient is one
  gradient <- suppressWarnings(linear_gradient(embed(uv), values, embed(within)))
  planar <- linear_gradient(uv, values, within)
  expect_equal(as.vector(gradient %*% t(frame)), as.vector(planar), tolerance = 1e-12)
  expect_equal(as.vector(gradient), as.vector(qr.fitted(qr(t(frame)), as.vector(gradient))),
               tolerance = 1e-12)
})

test_that("samples a frame of their flat would round together keep their own values", {
  # The first two differ only by a subnormal in the last coordinate, which an
  # orthonormal frame of their plane rounds away: each must still give its
  # own value, and the call must say they span a plane, not a line.
  points <- rbind(c(0.4, 0.1, 0.3, -1e-308), c(0.4, 0.1, 0.3, 0), c(0.1, 0.1, 0.4, 0.4))
  values <- c(0.5, 0.04, 0.66)
  expect_warning(got <- linear_interpolate(points, values, points), "lie in a plane")
  expect_identical(got, values)
  expect_identical(linear_interpolate(points, values, points, extrapolate = "boundary"), values)
})

test_that("off the flat of repeated samples the nearest is the one its vertex stands for", {
  # The last at the position, as in space (the value of sample i is i).
  at <- c(-2, 1.5, -1, 1.25)
  off <- rbind(at - 1, at + c(-5, 3, 0, 0))
  cases <- list(point = rbind(at, at), segment = rbind(at, at + c(1, 0, 0, 0), at))
  for (name in names(cases)) {
    samples <- cases[[name]]
    values <- seq_len(nrow(samples))
    in_space <- suppressWarnings(linear_interpolate(samples[, 1:3], values, off[, 1:3],
                                                    extrapolate = "nearest"))
    expect_identical(in_space, rep(as.double(nrow(samples)), 2), label = name)
    found <- suppressWarnings(locate(triangulate(samples), off, extrapolate = "nearest"))
    expect_identical(found$samples[, 1], rep(nrow(samples), 2), label = name)
    expect_identical(suppressWarnings(linear_interpolate(samples, values, off,
                                                         extrapolate = "nearest")),
                     in_space, label = name)
  }
})

test_that("the simplices of a flat have as many corners as its triangulation says", {
  # Coordinates hundreds of orders of magnitude apart: the frame of the flat
  # (3 dimensions, exactly) rounds it flat, to triangles.
  samples <- rbind(c(5.7331693897649488e16, 3.7391597549814765e136, 8.7711455662139628e-112,
                     1.6024552358992790e126),
                   c(4.9406564584124654e-324, 1.1903218963512353e136, 6.6133843301106250e-112,
                     2.1477720485248794e126),
                   c(1.6974193431770934e17, 9.9999999999999991e-309, 7.9250635740834916e-112,
                     2.7600128109071329e126),
                   c(8.0646691089738304e16, 5.6407789634674119e135, 6.1299905213010076e-112,
                     7.9458407078522233e124))
  tri <- suppressWarnings(triangulate(samples))
  listed <- expect_silent(simplices(tri))
  expect_identical(ncol(listed), summary(tri)$affine_dimension + 1L)
  expect_true(all(listed %in% 1:4))
  expect_silent(summary(tri))
})

test_that("a flat near the largest doubles holds its samples, and queries far along it", {
  # The samples' differences and their coordinates in the flat pass the
  # largest double: the triangulation in space has the one triangle too.
  d <- 7
  huge <- rbind(rep(1e308, d), rep(-1e308, d), c(1e308, rep(-1e308, d - 1)))
  at <- rbind(huge, rep(0, d))
  expect_equal(call_any_d(huge[, 1:3], 1:3, at[, 1:3]), c(1, 2, 3, 1.5))
  expect_equal(suppressWarnings(call_any_d(huge, 1:3, at)), c(1, 2, 3, 1.5))
  tri <- suppressWarnings(triangulate(huge))
  expect_identical(sort(as.vector(simplices(tri))), 1:3)
  expect_identical(nrow(simplices(suppressWarnings(triangulate(huge, max_edge = 1e300)))), 0L)
  # Queries on a segment whose coordinates in it pass the largest double:
  # beyond its ends, the nearest end under that rule.
  ends <- rbind(rep(0, d), rep(1, d))
  far <- rbind(rep(1e308, d), rep(-1e308, d))
  found <- suppressWarnings(locate(triangulate(ends), far, extrapolate = "nearest"))
  expect_identical(found$samples[, 1], c(2L, 1L))
  expect_identical(as.character(found$how), c("nearest", "nearest"))
  expect_identical(as.character(suppressWarnings(locate(triangulate(ends), far))$how),
                   c("outside", "outside"))
})

test_that("affine fields are reproduced in 2 to 5 dimensions and on decimal grids", {
  set.seed(6)
  grid_2d <- as.matrix(expand.grid(seq(0, 2.9, by = 0.1), seq(0, 2.9, by = 0.1)))
  grid_3d <- as.matrix(expand.grid(rep(list(seq(0, 0.9, by = 0.1)), 3)))
  sample_sets <- list(d2 = runif_points(400, 2), d3 = runif_points(400, 3),
                      d4 = runif_points(300, 4), d5 = runif_points(200, 5),
                      grid_2d = grid_2d, grid_3d = grid_3d)
  for (name in names(sample_sets)) {
    samples <- sample_sets[[name]]
    d <- ncol(samples)
    lo <- apply(samples, 2, min)
    hi <- apply(samples, 2, max)
    queries <- rbind(samples, t(lo + (hi - lo) * t(runif_points(400, d))))
    got <- call_any_d(samples, affine_field(samples), queries)
    inside <- !is.na(got)
    expect_equal(got[inside], affine_field(queries)[inside], tolerance = 1e-9, label = name)
    expect_true(all(inside[seq_len(nrow(samples))]), label = name)
    if (startsWith(name, "grid")) expect_true(all(inside), label = name)
  }
})

test_that("cocircular samples interpolate everywhere in their hull", {
  rectangle <- rbind(c(0, 0), c(0.3, 0), c(0, 0.7), c(0.3, 0.7))
  queries <- rbind(rectangle, c(0.15, 0.35), c(0.15, 0), c(0.3, 0.2), c(0.1, 0.6))
  got <- call_any_d(rectangle, affine_field(rectangle), queries)
  expect_equal(got, affine_field(queries), tolerance = 1e-12)

  angle <- atan2(c(3, 4, 5, 4, 3, 0, -3, -4, -5, -4, -3, 0), c(4, 3, 0, -3, -4, -5, -4, -3, 0, 3, 4, 5))
  circle <- round(5 * cbind(cos(angle), sin(angle)))
  queries <- rbind(circle, c(0, 0), c(1.5, -2), c(4, 0))
  got <- call_any_d(circle, affine_field(circle), queries)
  expect_equal(got, affine_field(queries), tolerance = 1e-12)

  set.seed(7)
  theta <- runif(500, 0, 2 * pi)
  many <- cbind(cos(theta), sin(theta))
  values <- rnorm(500)
  expect_equal(call_any_d(many, values, many), values, tolerance = 1e-9)
})

test_that("the plane and space agree with the geometry package on random data", {
  skip_if_not_installed("geometry")
  set.seed(8)
  for (d in 2:3) {
    samples <- runif_points(300, d)
    values <- rnorm(300)
    queries <- runif_points(1000, d) * 1.1 - 0.05
    mesh <- geometry::delaunayn(samples)
    found <- geometry::tsearchn(samples, mesh, queries)
    corner_values <- matrix(values[mesh[found$idx, ]], ncol = d + 1)
    want <- rowSums(corner_values * found$p)
    expect_equal(call_any_d(samples, values, queries), want, tolerance = 1e-9, label = d)
  }
})

test_that("infinite values enter the blend as they are", {
  got <- call_any_d(kite, c(Inf, 3, 5, 7), rbind(c(0.5, 0.5), c(1, 2)))
  expect_identical(got, c(Inf, 5.5))
})

test_that("non-finite coordinates: samples are left out, queries get NA", {
  samples <- rbind(kite, c(NaN, 1), c(1, -Inf), c(NA, NA))
  got <- call_any_d(samples, c(kite_values, 10, 20, 30),
                    rbind(c(0.5, 0.5), c(NaN, 0.5), c(Inf, 0), c(0.5, NA)))
  expect_equal(got, c(2.5, NA, NA, NA), tolerance = 1e-12)
})

test_that("the call follows its vectors' lengths and reads only dimension[1]", {
  points <- as.double(t(kite))
  got <- .Call("linear_interpolate_d", c(2L, 7L), c(points, 5, 5), kite_values,
               c(0.5, 0.5, 1, 2, 9), PACKAGE = "Tavrel")
  expect_equal(got, c(2.5, 5.5), tolerance = 1e-12)
  expect_identical(.Call("linear_interpolate_d", 2L, points, kite_values, numeric(0),
                         PACKAGE = "Tavrel"), numeric(0))
})

test_that("a direct call with bad arguments gets a clear error", {
  call_d <- function(dimension, points = c(0, 0), values = 1, queries = c(0, 0)) {
    .Call("linear_interpolate_d", dimension, points, values, queries, PACKAGE = "Tavrel")
  }
  out_of_range <- "linear_interpolate_d(): 'dimension' must be between 1 and 2147483646"
  for (d in list(0L, -3L, NA_integer_, .Machine$integer.max))
    expect_error(call_d(d, points = double(0), values = double(0)), out_of_range, fixed = TRUE)
  expect_error(call_d(integer(0)), "'dimension' must be a non-empty integer vector", fixed = TRUE)
  expect_error(call_d(2), "'dimension' must be a non-empty integer vector", fixed = TRUE)
  expect_error(call_d(2L, points = 0), "'points' has 1 elements, too few for 1 samples of dimension 2",
               fixed = TRUE)
  expect_error(call_d(2L, values = 1L), "'values' must be a double vector, not integer", fixed = TRUE)
})

test_that("at every repeated point the last sample in input order wins", {
  set.seed(10)
  sites <- as.matrix(expand.grid(0:4, 0:4, 0:1))
  copies <- sample(rep(seq_len(nrow(sites)), 3))
  samples <- sites[copies, ]
  values <- rnorm(length(copies))
  last_value <- vapply(seq_len(nrow(sites)), function(s) values[max(which(copies == s))], 0)
  expect_identical(call_any_d(samples, values, sites), last_value)
  expect_identical(call_space(samples, values, sites), last_value)
  expect_identical(call_any_d(samples[, 1:2], values, sites[1:25, 1:2]),
                   vapply(seq_len(25), function(s) values[max(which((copies - 1) %% 25 + 1 == s))], 0))
})

test_that("samples and queries in 40 dimensions are put in spatial order", {
  set.seed(11)
  # A plane in 40 dimensions: more than ten samples and queries to sort.
  on_plane <- function(uv) cbind(uv, matrix(0.5, nrow(uv), 38))
  samples <- on_plane(rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1), runif_points(8, 2)))
  inside <- on_plane(0.1 + 0.8 * runif_points(15, 2))
  off_plane <- inside[1, ] + c(rep(0, 39), 0.25)
  got <- call_any_d(samples, affine_field(samples), rbind(inside, off_plane))
  expect_equal(got, c(affine_field(inside), NA), tolerance = 1e-9)
})

test_that("in 4 to 6 dimensions the simplices do not change with a scale of two's powers", {
  # Scaled by 2^k every sign of the in-sphere test is the same; at 2^-100 and
  # 2^100 the floating-point filter leaves every test to exact arithmetic, at
  # 1 it decides most of them, even on cospherical grids.
  set.seed(12)
  grid <- function(d, k) as.matrix(expand.grid(rep(list(seq_len(k) - 1), d)))
  sets <- list(grid(4, 3), grid(5, 3), grid(6, 2), rbind(grid(4, 2), runif_points(60, 4)),
               runif_points(150, 5), cbind(runif_points(100, 5), 1e6 * runif(100)))
  for (samples in sets) {
    tri <- triangulate(samples)
    for (scale in 2^c(-100, 100))
      expect_identical(simplices(triangulate(samples * scale)), simplices(tri))
    # And the query order does not change where a query on a shared face goes.
    queries <- rbind(samples, (samples + samples[nrow(samples):1, ]) / 2,
                     runif_points(200, ncol(samples)) * max(samples))
    located <- locate(tri, queries)
    reordered <- rev(seq_len(nrow(queries)))
    expect_identical(lapply(locate(tri, queries[reordered, ]), function(x) {
      if (is.matrix(x)) x[reordered, , drop = FALSE] else x[reordered]
    }), located)
  }
})
