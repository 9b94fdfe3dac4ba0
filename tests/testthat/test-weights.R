# Barycentric weights on simplices too thin for a floating-point solve.

# (0, 0), (3, 1) and a third corner 2e-17 off the line between them: a true
# triangle, which exact predicates triangulate, with an edge matrix that
# floating-point LU finds singular for some corner orders.
sliver <- rbind(c(0, 0), c(3, 1), c(1, 1 / 3))
corner_orders <- list(1:3, c(1, 3, 2), c(2, 1, 3), c(2, 3, 1), c(3, 1, 2), c(3, 2, 1))

weights_of <- function(point, corners) {
  .Call("tavrel_simplex_weights", as.double(point), point_major(corners), PACKAGE = "Tavrel")
}

test_that("a sliver gives one value whatever the order of its corners", {
  got <- vapply(corner_orders, function(o) call_any_d(sliver[o, ], (1:3)[o], colMeans(sliver)), 0)
  expect_equal(got, rep(got[1], 6), tolerance = 1e-12)
  expect_true(got[1] >= 1 && got[1] <= 3)
})

test_that("where the exact weights are representable, a sliver gives them exactly", {
  exact <- list(list(point = c(1.5, 0.5), weights = c(0.5, 0.5, 0)),  # midpoint of its long edge
                list(point = c(3, 1), weights = c(0, 1, 0)),
                list(point = c(0.75, 0.25), weights = c(0.75, 0.25, 0)))
  for (case in exact) for (o in corner_orders) {
    expect_identical(weights_of(case$point, sliver[o, ]), case$weights[o])
    expect_identical(call_any_d(sliver[o, ], c(8, 16, 32)[o], case$point),
                     sum(c(8, 16, 32) * case$weights))
  }
})

test_that("a nearly flat cloud in space interpolates without failing", {
  set.seed(11)
  flat <- cbind(runif(60), runif(60), 0)
  flat[1:4, 3] <- c(1e-16, -1e-16, 2e-16, 0)
  values <- rnorm(60)
  queries <- cbind(runif(50, 0.2, 0.8), runif(50, 0.2, 0.8), 0)
  for (call in list(call_space, call_any_d)) {
    got <- call(flat, values, queries)
    inside <- !is.na(got)
    expect_true(all(got[inside] >= min(values) & got[inside] <= max(values)))
    expect_identical(call(flat, values, flat), values)
  }
  expect_true(any(!is.na(linear_interpolate(flat, values, queries))))
})

test_that("weights on thin tetrahedra reproduce the point", {
  # The weights w of p solve sum w_i c_i = p, sum w_i = 1; a solve that the
  # thinness spoils leaves a residual far above rounding.
  set.seed(12)
  for (i in 1:50) {
    base <- matrix(runif(9), 3)
    corners <- rbind(base, colMeans(base) + c(0, 0, 1e-15 * runif(1)))
    point <- drop(c(0.1, 0.2, 0.3, 0.4) %*% corners)  # inside, up to rounding
    w <- weights_of(point, corners)
    expect_equal(sum(w), 1, tolerance = 1e-12)
    expect_lt(max(abs(drop(w %*% corners) - point)), 1e-14)
  }
})

test_that("a truly singular system raises \"Bad matrix\" and leaves nothing behind", {
  singular <- list(
    repeated_corner = list(point = c(0.5, 0.5), corners = rbind(c(0, 0), c(0, 0), c(1, 1))),
    collinear = list(point = c(0.5, 0.5), corners = rbind(c(0, 0), c(1, 1), c(2, 2))),
    flat_tetrahedron = list(point = c(0.2, 0.2, 0),
                            corners = rbind(c(0, 0, 0), c(1, 0, 0), c(0, 1, 0), c(1, 1, 0))),
    segment_of_one_point = list(point = c(1, 2), corners = rbind(c(0, 0), c(0, 0))))
  for (name in names(singular))
    expect_error(weights_of(singular[[name]]$point, singular[[name]]$corners),
                 "^Bad matrix$", label = name)
  expect_equal(weights_of(c(0.25, 0.25), rbind(c(0, 0), c(1, 0), c(0, 1))), c(0.5, 0.25, 0.25))
})
