unit_tetrahedron <- rbind(c(0, 0, 0), c(1, 0, 0), c(0, 1, 0), c(0, 0, 1))

test_that("affine fields are reproduced on random samples and decimal grids", {
  set.seed(2)
  grid <- as.matrix(expand.grid(x = seq(0, 1, by = 0.1), y = seq(0, 1, by = 0.1),
                                z = seq(0, 1, by = 0.1)))
  sample_sets <- list(random = runif_points(300, 3), grid = grid,
                      grid_spaced_0.05 = as.matrix(expand.grid(rep(list(seq(0, 0.5, by = 0.05)), 3))))
  for (name in names(sample_sets)) {
    samples <- sample_sets[[name]]
    queries <- rbind(samples, runif_points(500, 3) * 0.5)
    inside <- call_any_d(samples, rep(0, nrow(samples)), queries) == 0
    got <- call_space(samples, affine_field(samples), queries)
    expect_equal(got[which(inside)], affine_field(queries)[which(inside)],
                 tolerance = 1e-9, label = name)
    expect_identical(is.na(got), is.na(inside), label = name)
  }
})

test_that("queries at the samples give the samples' values, hull corners included", {
  set.seed(3)
  samples <- rbind(unit_tetrahedron * 4 - 1, runif_points(50, 3))
  values <- rnorm(nrow(samples))
  expect_equal(call_space(samples, values, samples), values, tolerance = 1e-12)
})

test_that("the hull boundary belongs to the domain and just outside does not", {
  samples <- as.matrix(expand.grid(seq(0, 1, by = 0.25), seq(0, 1, by = 0.25), c(0, 0.5, 1)))
  values <- affine_field(samples)
  queries <- rbind(c(0.3, 0.6, 0), c(0.3, 0.6, -1e-12), c(0, 0.3, 0.3), c(-1e-12, 0.3, 0.3),
                   c(1, 1, 1), c(1, 1, 1 + 1e-12))
  got <- call_space(samples, values, queries)
  expect_equal(got[c(1, 3, 5)], affine_field(queries)[c(1, 3, 5)], tolerance = 1e-12)
  expect_true(all(is.na(got[c(2, 4, 6)])))
})

test_that("the centroid of a tetrahedron gets the mean of its values", {
  values <- c(1, 2, 3, 10)
  got <- call_space(unit_tetrahedron, values, rbind(rep(0.25, 3), c(0.5, 0.5, 0.5)))
  expect_equal(got, c(mean(values), NA))
})

test_that("a repeated point keeps its last value", {
  samples <- rbind(unit_tetrahedron, c(0, 0, 0))
  expect_equal(call_space(samples, c(1, 2, 3, 4, 9), rbind(c(0, 0, 0))), 9)
  samples <- rbind(c(0, 0, 0), unit_tetrahedron)
  expect_equal(call_space(samples, c(9, 1, 2, 3, 4), rbind(c(0, 0, 0))), 1)
})

test_that("samples that do not span space interpolate on their own flat", {
  planar <- rbind(c(0, 0), c(2, 0), c(0, 2), c(1, 3))
  planar_values <- c(1, 3, 5, 7)
  in_plane <- rbind(c(0.5, 0.5), c(1, 2), c(1, 1), c(3, 3))
  want <- c(2.5, 5.5, 4, NA)
  # The same plane lying as z = 0, as x = 0 and tilted: weights must not depend on the axes.
  embeddings <- list(
    z0 = function(p) cbind(p, 0),
    x0 = function(p) cbind(0, p),
    tilted = function(p) cbind(p[, 1], p[, 2], p[, 1] + 2 * p[, 2]))
  for (name in names(embeddings)) {
    embed <- embeddings[[name]]
    got <- call_space(embed(planar), planar_values, embed(in_plane))
    expect_equal(got, want, tolerance = 1e-12, label = name)
    off_plane <- embed(in_plane[1, , drop = FALSE]) + c(0.1, 0.1, -0.1)
    expect_true(is.na(call_space(embed(planar), planar_values, off_plane)), label = name)
  }
  on_y_axis <- rbind(c(0, 0, 0), c(0, 1, 0), c(0, 3, 0))
  got <- call_space(on_y_axis, c(0, 10, 30), rbind(c(0, 2, 0), c(0, 0.5, 0), c(0, 3, 0),
                                                 c(0.1, 0.5, 0), c(0, 4, 0)))
  expect_equal(got, c(20, 5, 30, NA, NA))
  single <- rbind(c(1, 1, 1), c(1, 1, 1))
  expect_equal(call_space(single, c(3, 4), rbind(c(1, 1, 1), c(1, 1, 2))), c(4, NA))
  expect_equal(call_space(matrix(0, 0, 3), numeric(0), rbind(c(0, 0, 0))), NA_real_)
})

test_that("a missing corner value spoils its cells, and only them", {
  # Two cells that share the facet x + y + z = 1; the origin is a corner of the first only.
  samples <- rbind(unit_tetrahedron, c(1, 1, 1.2))
  values <- c(NA, affine_field(samples[-1, ]))
  got <- call_space(samples, values, rbind(rep(0.2, 3), c(0.5, 0, 0), rep(0.4, 3)))
  expect_true(all(is.na(got[1:2])))
  expect_equal(got[3], affine_field(rbind(rep(0.4, 3))), tolerance = 1e-12)
})

test_that("non-finite coordinates: samples are left out, queries get NA", {
  samples <- rbind(unit_tetrahedron, c(NaN, 0, 0), c(0, Inf, 0), c(0, 0, NA))
  values <- c(1, 2, 3, 4, 50, 60, 70)
  queries <- rbind(rep(0.25, 3), c(NaN, 0, 0), c(-Inf, 0, 0), c(0.1, NA, 0.1))
  expect_equal(call_space(samples, values, queries), c(2.5, NA, NA, NA))
})

test_that("query counts follow length(queries) %/% 3 and results are bare", {
  q <- c(0.25, 0.25, 0.25, 0, 0, 0, 1)
  got <- .Call("linear_interpolate_3", as.double(t(unit_tetrahedron)), c(1, 2, 3, 4), q,
               PACKAGE = "Tavrel")
  expect_identical(got, c(2.5, 1))
  expect_identical(call_space(matrix(0, 0, 3), numeric(0), matrix(0, 0, 3)), numeric(0))
})

test_that("each result depends on its own query alone", {
  set.seed(4)
  samples <- runif_points(200, 3)
  values <- rnorm(200)
  queries <- runif_points(300, 3)
  got <- call_space(samples, values, queries)
  shuffled <- sample(300)
  expect_identical(call_space(samples, values, queries[shuffled, ]), got[shuffled])
})

test_that("the space path agrees with the any-dimension path", {
  set.seed(5)
  samples <- runif_points(500, 3)
  values <- rnorm(500)
  queries <- runif_points(2000, 3) * 1.2 - 0.1
  expect_equal(call_space(samples, values, queries), call_any_d(samples, values, queries),
               tolerance = 1e-9)
})

test_that("a direct call with bad arguments gets a clear error", {
  expect_error(.Call("linear_interpolate_3", c(0, 0), 1, c(0, 0, 0), PACKAGE = "Tavrel"),
               "linear_interpolate_3(): 'points' has 2 elements, too few for 1 samples of dimension 3",
               fixed = TRUE)
  expect_error(.Call("linear_interpolate_3", c(0, 0, 0), 1, "q", PACKAGE = "Tavrel"),
               "'queries' must be a double vector, not character", fixed = TRUE)
})
