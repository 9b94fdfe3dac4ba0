# Queries outside the hull: fill, the nearest sample, the nearest point of the
# hull, and the tolerance for queries outside by rounding only.

# The nearest point of segment a-b to q, as the weight of b.
segment_weight <- function(q, a, b) {
  t <- sum((q - a) * (b - a)) / sum((b - a)^2)
  min(max(t, 0), 1)
}

# The nearest point of triangle (a, b, c) to q, as weights: brute force over
# the triangle itself (when the projection falls inside) and its edges.
triangle_weights <- function(q, a, b, c) {
  e1 <- b - a
  e2 <- c - a
  g <- rbind(c(sum(e1 * e1), sum(e1 * e2)), c(sum(e1 * e2), sum(e2 * e2)))
  st <- solve(g, c(sum((q - a) * e1), sum((q - a) * e2)))
  candidates <- list()
  if (all(st >= 0) && sum(st) <= 1) candidates <- list(c(1 - sum(st), st))
  for (pair in list(c(1, 2), c(1, 3), c(2, 3))) {
    corners <- list(a, b, c)
    t <- segment_weight(q, corners[[pair[1]]], corners[[pair[2]]])
    w <- c(0, 0, 0)
    w[pair] <- c(1 - t, t)
    candidates <- c(candidates, list(w))
  }
  distance <- vapply(candidates, function(w) sum((w[1] * a + w[2] * b + w[3] * c - q)^2), 0)
  candidates[[which.min(distance)]]
}

nearest_sample_value <- function(samples, values, q) {
  values[which.min(colSums((t(samples) - q)^2))]
}

test_that("outside the hull, fill, the nearest sample and the nearest hull point agree with brute force in the plane", {
  set.seed(21)
  samples <- matrix(runif(80), ncol = 2)
  values <- rnorm(40)
  queries <- matrix(runif(400, -0.5, 1.5), ncol = 2)
  inside <- !is.na(linear_interpolate(samples, values, queries))
  outside <- queries[!inside, , drop = FALSE]
  expect_gt(nrow(outside), 50)
  expect_identical(linear_interpolate(samples, values, outside, fill = -7), rep(-7, nrow(outside)))
  expect_identical(linear_interpolate(samples, values, outside, extrapolate = "nearest"),
                   apply(outside, 1, nearest_sample_value, samples = samples, values = values))
  hull <- chull(samples)
  edges <- cbind(hull, c(hull[-1], hull[1]))
  boundary_value <- function(q) {
    best <- which.min(vapply(seq_len(nrow(edges)), function(e) {
      t <- segment_weight(q, samples[edges[e, 1], ], samples[edges[e, 2], ])
      sum(((1 - t) * samples[edges[e, 1], ] + t * samples[edges[e, 2], ] - q)^2)
    }, 0))
    t <- segment_weight(q, samples[edges[best, 1], ], samples[edges[best, 2], ])
    (1 - t) * values[edges[best, 1]] + t * values[edges[best, 2]]
  }
  expect_equal(linear_interpolate(samples, values, outside, extrapolate = "boundary"),
               apply(outside, 1, boundary_value), tolerance = 1e-12)
  # Inside, every rule gives the interpolant.
  for (rule in c("nearest", "boundary"))
    expect_identical(linear_interpolate(samples, values, queries[inside, ], extrapolate = rule),
                     linear_interpolate(samples, values, queries[inside, ]))
})

test_that("in space the nearest sample and the nearest hull point agree with brute force", {
  skip_if_not_installed("geometry")
  set.seed(22)
  samples <- matrix(runif(150), ncol = 3)
  values <- rnorm(50)
  queries <- matrix(runif(300, -0.4, 1.4), ncol = 3)
  outside <- queries[is.na(linear_interpolate(samples, values, queries)), , drop = FALSE]
  expect_gt(nrow(outside), 30)
  expect_identical(linear_interpolate(samples, values, outside, extrapolate = "nearest"),
                   apply(outside, 1, nearest_sample_value, samples = samples, values = values))
  facets <- geometry::convhulln(samples)
  boundary_value <- function(q) {
    fits <- lapply(seq_len(nrow(facets)), function(f) {
      corners <- samples[facets[f, ], ]
      w <- triangle_weights(q, corners[1, ], corners[2, ], corners[3, ])
      list(distance = sum((drop(w %*% corners) - q)^2), value = sum(w * values[facets[f, ]]))
    })
    fits[[which.min(vapply(fits, `[[`, 0, "distance"))]]$value
  }
  expect_equal(linear_interpolate(samples, values, outside, extrapolate = "boundary"),
               apply(outside, 1, boundary_value), tolerance = 1e-10)
  any_path <- .Call("tavrel_triangulate", "any", 3L, as.double(t(samples)), Inf, 1L,
                    PACKAGE = "Tavrel")
  expect_equal(.Call("tavrel_evaluate", any_path, values, 1L, as.double(t(outside)), "boundary",
                     NA_real_, -1, 1L, FALSE, "linear_interpolate", PACKAGE = "Tavrel"),
               apply(outside, 1, boundary_value), tolerance = 1e-10)
})

test_that("on a line, nearest and boundary both take the value at the end, as approx's rule = 2", {
  set.seed(23)
  x <- runif(30)
  y <- rnorm(30)
  q <- c(-1, min(x), runif(20), max(x), 2)
  for (rule in c("nearest", "boundary"))
    expect_equal(linear_interpolate(x, y, q, extrapolate = rule), approx(x, y, q, rule = 2)$y,
                 tolerance = 1e-12)
  expect_identical(linear_interpolate(x, y, c(-1, 2), fill = 0), c(0, 0))
})

test_that("queries outside the hull by rounding only get the value on the hull", {
  # Hull edges and faces through decimal corners, which are not exact: their
  # midpoints and the grid nodes on them fall on either side by rounding.
  plane <- rbind(c(0, 0), c(0.3, 0), c(0, 0.3), c(0.1, 0.7), c(0.9, 0.2))
  hull <- chull(plane)
  midpoints <- (plane[hull, ] + plane[c(hull[-1], hull[1]), ]) / 2
  nodes <- rbind(c(0.1, 0.2), c(0.2, 0.1))  # on the edge from (0.3, 0) to (0, 0.3)
  space <- rbind(c(0, 0, 0), c(0.3, 0, 0), c(0, 0.3, 0), c(0, 0, 0.3))
  space_nodes <- rbind(c(0.1, 0.1, 0.1), c(0.2, 0.1, 0), c(0.1, 0, 0.2))
  space_midpoints <- (space[c(2, 2, 3), ] + space[c(3, 4, 4), ]) / 2
  cases <- list(list(samples = rbind(plane, c(0.5, 0.5)), queries = rbind(midpoints, nodes),
                     far = c(-1e-6, 0.1)),
                list(samples = space, queries = rbind(space_nodes, space_midpoints),
                     far = c(-1e-6, 0.1, 0.1)))
  for (case in cases) {
    values <- affine_field(case$samples)
    exact_hull <- linear_interpolate(case$samples, values, case$queries, tolerance = 0)
    expect_true(anyNA(exact_hull))  # some are outside the exact hull
    expect_equal(linear_interpolate(case$samples, values, case$queries),
                 affine_field(case$queries), tolerance = 1e-12)
    expect_true(is.na(linear_interpolate(case$samples, values, case$far)))
  }
  # On a line the tolerance reaches below the smallest abscissa as well.
  expect_identical(linear_interpolate(c(0.3, 1), c(1, 2), c(0.1 + 0.2, 0.3 - 1e-17)), c(1, 1))
})

test_that("grids and interpolators take the same outside rules", {
  square <- cbind(c(0, 1, 0, 1), c(0, 0, 1, 1))
  values <- affine_field(square)
  axes <- list(c(-1, 0.5, 2), c(0.5, 3))
  grid <- linear_interpolate_grid(square, values, axes, extrapolate = "boundary")
  nodes <- as.matrix(expand.grid(axes))
  expect_equal(as.vector(grid$z), affine_field(pmin(pmax(nodes, 0), 1)), tolerance = 1e-12)
  f <- linear_interpolator(square, values, extrapolate = "nearest", fill = 5)
  expect_equal(f(rbind(c(2, 2), c(0.5, 0.5))), c(values[4], affine_field(rbind(c(0.5, 0.5)))))
  expect_identical(linear_interpolate_grid(square, values, axes, fill = -1)$z[1, ], c(-1, -1))
})

test_that("bad outside arguments get clear errors", {
  bad <- list(
    list(args = list(extrapolate = "far"),
         message = "'extrapolate' must be one of \"none\", \"nearest\", \"boundary\""),
    list(args = list(extrapolate = NA), message = "'extrapolate' must be one of"),
    list(args = list(fill = "a"), message = "'fill' must be one number or NA"),
    list(args = list(fill = c(1, 2)), message = "'fill' must be one number or NA"),
    list(args = list(tolerance = -1), message = "'tolerance' must be NULL or one finite number, at least 0"),
    list(args = list(tolerance = NA), message = "'tolerance' must be NULL or one finite number"),
    list(args = list(tolerance = Inf), message = "'tolerance' must be NULL or one finite number"))
  for (case in bad)
    for (fun in c("linear_interpolate", "linear_interpolate_grid", "linear_interpolator")) {
      call_args <- c(list(points = c(0, 1), values = c(1, 2)),
                     if (fun == "linear_interpolate") list(queries = 0.5), case$args)
      expect_error(do.call(fun, call_args), paste0(fun, "(): ", case$message), fixed = TRUE)
    }
})

test_that("queries outside samples of huge coordinates get fill, not NaN", {
  # Far beyond every tolerance given, though squares of these distances
  # would overflow.
  plane <- rbind(c(1.09e273, 1.29e273), c(7.7e272, 4.1e271), c(9.5e272, 3.5e272))
  space <- rbind(cbind(plane, c(1e272, 2e272, 3e272)), c(1e273, 1e273, 1e273))
  far <- c(-5e273, -1e200, -1e150)
  for (samples in list(plane, space))
    for (tolerance in list(NULL, 0, 1e270))
      expect_identical(linear_interpolate(samples, seq_len(nrow(samples)),
                                          cbind(far, 0, 0)[, seq_len(ncol(samples))],
                                          fill = -7, tolerance = tolerance), c(-7, -7, -7))
})

test_that("results do not depend on the scale of the coordinates, down to subnormal numbers", {
  # Squared distances of coordinates near 1e300 overflow and near 1e-300
  # underflow (which once made a far query look within the tolerance), and
  # pivots of subnormal edges have no finite reciprocal.
  for (d in 1:4) {
    unit <- rbind(0, diag(d))
    queries <- rbind(rep(2, d), c(-1, rep(0.5, d - 1))[seq_len(d)], rep(0.2, d),
                     c(1 + 1e-7, rep(-1e-9, d - 1))[seq_len(d)])
    values <- seq_len(d + 1)
    for (extrapolate in c("none", "nearest", "boundary")) {
      at_one <- linear_interpolate(unit, values, queries, extrapolate = extrapolate)
      for (s in c(2^-1000, 2^-1030, 1e-200, 1e300))
        expect_equal(linear_interpolate(unit * s, values, queries * s, extrapolate = extrapolate),
                     at_one, tolerance = 1e-12, info = sprintf("d = %d, %s, scale %g", d, extrapolate, s))
    }
  }
})

test_that("the nearest hull point is exact next to a corner and far away", {
  # The corner simplex (origin and unit vectors) in d = 2, 3, 4, a field of
  # steep gradient along the first axis, and queries whose nearest hull
  # points are known exactly: beside the corner on the first axis, where a
  # rounded distance cannot tell the edge from its end, and up to 1e150 out.
  for (d in 2:4) {
    samples <- rbind(0, diag(d))
    field <- function(x) drop(1 + x %*% c(1000, 2, seq_len(d - 2L) + 2))
    steps <- c(1e-6, 1e-9, 3e-10)
    near <- cbind(1 - steps, matrix(-1, length(steps), d - 1L))
    far <- 10^c(10, 15, 100, 150)
    away <- function(first, second) {
      n <- max(length(first), length(second))
      cbind(rep(first, length.out = n), second, matrix(0, n, d - 2L))
    }
    queries <- rbind(near, away(-far, 0.3), away(0.2, -far), away(far, 0.1))
    nearest <- rbind(cbind(1 - steps, matrix(0, length(steps), d - 1L)),
                     away(0, rep(0.3, 4)), away(0.2, rep(0, 4)), away(1, rep(0, 4)))
    result <- linear_interpolate(samples, field(samples), queries, extrapolate = "boundary")
    expect_equal(result, field(nearest), tolerance = 1e-12, info = paste("d =", d))
  }
})

test_that("extrapolate = \"linear\" continues the simplex at the nearest hull point", {
  set.seed(71)
  for (d in 1:4) {
    points <- matrix(runif(30 * d), ncol = d)
    slope <- seq_len(d) - 1.5
    values <- drop(0.5 + points %*% slope)
    far <- matrix(runif(20 * d, -2, 3), ncol = d)
    # An affine field is reproduced everywhere.
    expect_equal(linear_interpolate(points, values, far, extrapolate = "linear"),
                 drop(0.5 + far %*% slope), tolerance = 1e-10, info = d)
    expect_equal(unname(linear_gradient(points, values, far, extrapolate = "linear")),
                 matrix(slope, 20, d, byrow = TRUE), tolerance = 1e-10, info = d)
    # Another field: at the hull it is "boundary", and the same bits in any order.
    wavy <- sin(3 * rowSums(points))
    tri <- triangulate(points)
    boundary <- linear_interpolate(tri, wavy, far, extrapolate = "boundary")
    linear <- linear_interpolate(tri, wavy, far, extrapolate = "linear")
    inside <- !is.na(linear_interpolate(tri, wavy, far))
    expect_identical(linear[inside], boundary[inside])
    shuffled <- sample.int(20)
    expect_identical(linear_interpolate(tri, wavy, far[shuffled, , drop = FALSE],
                                        extrapolate = "linear", threads = some_threads()),
                     linear[shuffled])
    if (d > 1L) {
      # Just beyond a hull edge's midpoint the two agree to the distance.
      hull_edge <- locate(tri, far[!inside, , drop = FALSE][1, ], extrapolate = "boundary")
      corners <- points[hull_edge$samples[1, ], , drop = FALSE]
      on_hull <- drop(hull_edge$weights[1, ] %*% corners)
      beyond <- on_hull + 1e-9 * (far[!inside, , drop = FALSE][1, ] - on_hull)
      expect_equal(linear_interpolate(tri, wavy, beyond, extrapolate = "linear"),
                   linear_interpolate(tri, wavy, beyond, extrapolate = "boundary"),
                   tolerance = 1e-7, info = d)
    }
  }
  # On a line: the end segments, continued.
  expect_identical(linear_interpolate(c(0, 1, 3), c(0, 2, 3), c(-1, 0, 3, 5),
                                      extrapolate = "linear"), c(-2, 0, 3, 4))
  found <- locate(c(0, 1, 3), c(-1, 5), extrapolate = "linear")
  expect_identical(found$weights, rbind(c(2, -1), c(-1, 2)))
  expect_error(linear_interpolate(cbind(c(0, 10, 0), c(0, 0, 10)), 1:3, c(20, 20), sphere = TRUE,
                                  extrapolate = "linear"),
               "extrapolate = \"linear\" is not available on the sphere yet", fixed = TRUE)
})

test_that("locate() says how each query was located and its distance to the domain", {
  set.seed(72)
  brute_distance <- function(points, q) {
    facets <- if (ncol(points) == 2L) {
      hull <- grDevices::chull(points)
      cbind(hull, c(hull[-1L], hull[1L]))
    } else geometry::convhulln(points)
    min(vapply(seq_len(nrow(facets)), function(f) {
      corners <- points[facets[f, ], , drop = FALSE]
      sqrt(sum((drop(facet_weights(q, corners) %*% corners) - q)^2))
    }, 0))
  }
  for (d in if (requireNamespace("geometry", quietly = TRUE)) 2:3 else 2L) {
    points <- matrix(runif(40 * d), ncol = d)
    tri <- triangulate(points)
    queries <- rbind(colMeans(points), matrix(runif(20 * d, -1, 2), ncol = d), c(NA, rep(0.5, d - 1)))
    inside <- !is.na(locate(tri, queries)$samples[, 1])
    want <- ifelse(inside, 0, apply(queries, 1, function(q) if (anyNA(q)) NA else brute_distance(points, q)))
    for (rule in c("none", "nearest", "boundary", "linear")) {
      found <- locate(tri, queries, extrapolate = rule, distance = TRUE)
      expect_equal(found$distance, want, tolerance = 1e-12, info = paste(d, rule))
      expected_how <- ifelse(is.na(want), "missing", ifelse(inside, "inside",
                             if (rule == "none") "outside" else rule))
      expect_identical(as.character(found$how), expected_how, info = paste(d, rule))
      shuffled <- sample.int(nrow(queries))
      again <- locate(tri, queries[shuffled, ], extrapolate = rule, distance = TRUE,
                      threads = some_threads())
      expect_identical(again$distance, found$distance[shuffled])
    }
    # Without distance = TRUE, "none" measures only within the tolerance.
    expect_true(all(is.na(locate(tri, queries)$distance[!inside])))
  }
  # Within the tolerance, on the boundary.
  square <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1))
  near <- locate(square, rbind(c(1 + 2^-40, 0.5), c(1 + 1e-3, 0.5)), tolerance = 1e-6)
  expect_identical(as.character(near$how), c("tolerance", "outside"))
  expect_equal(near$distance[1], 2^-40, tolerance = 1e-9)
  values <- linear_interpolate(square, 1:4, rbind(c(0.5, 0.5), c(2, 2), c(NA, 0)),
                               extrapolate = "nearest", diagnostics = TRUE)
  expect_identical(as.character(attr(values, "how")), c("inside", "nearest", "missing"))
  expect_equal(attr(values, "distance"), c(0, sqrt(2), NA))
  expect_identical(as.vector(values), c(2.5, 4, NA))
})

test_that("the nearest hull point beside an edge's end is on the edge, not at the corner", {
  # A query beside the edge from the origin to e1, 2^-30 of its length along
  # it: the corner is farther by 2^-61 of the squared distance, which
  # rounded squares cannot see, so the value there would be off by 2^-30.
  set.seed(73)
  t <- 2^-30
  for (d in 3:4) {
    turn <- qr.Q(qr(matrix(rnorm(d * d), d)))
    points <- rbind(0, diag(d)) %*% t(turn) + 0.25
    values <- (rbind(0, diag(d)) %*% seq_len(d))[, 1]
    query <- drop(c(t, rep(-1, d - 1)) %*% t(turn)) + 0.25
    boundary <- linear_interpolate(points, values, query, extrapolate = "boundary")
    expect_equal(boundary, t, tolerance = 1e-6, info = d)
    found <- locate(points, query, extrapolate = "boundary")
    expect_equal(sort(found$weights[1, ], decreasing = TRUE)[1:2], c(1 - t, t), tolerance = 1e-6,
                 info = d)
  }
})

test_that("the nearest hull point beside a corner is the exact one, in 2-D to 4-D", {
  # Queries above a face of the hull, a tiny weight from one of its corners
  # or just past it, with the nearest point's value, distance and face
  # found in rational arithmetic (tools/nearest-hull-points.py). There the
  # distances to the points of the faces about the corner differ by less
  # than their rounding; the first case was off by 5e-10 of the values'
  # range.
  rows <- read.csv(test_path("fixtures", "nearest-hull-points.csv"), colClasses = "character")
  numbers <- function(text) as.numeric(strsplit(text, " ", fixed = TRUE)[[1]])
  for (case in unique(rows$case)) {
    set <- rows[rows$case == case, ]
    samples <- set[set$role == "sample", ]
    queries <- set[set$role == "query", ]
    points <- do.call(rbind, lapply(samples$coordinates, numbers))
    q <- do.call(rbind, lapply(queries$coordinates, numbers))
    values <- as.numeric(samples$value)
    info <- paste0("case ", case, ", d = ", ncol(points))
    tri <- triangulate(points)
    boundary <- linear_interpolate(tri, values, q, extrapolate = "boundary", diagnostics = TRUE)
    error <- abs(as.vector(boundary) - as.numeric(queries$value)) / diff(range(values))
    expect_lt(max(error), 1e-12, label = info)
    expect_equal(attr(boundary, "distance"), as.numeric(queries$distance), tolerance = 1e-12,
                 info = info)
    # locate() reports that point, and "linear" continues a simplex that
    # holds its face: the exact face, unless a weight there is too small to
    # tell it from its own faces.
    found <- locate(tri, q, extrapolate = "boundary")
    corners <- found$samples[, seq_len(ncol(q)), drop = FALSE]
    weights <- found$weights[, seq_len(ncol(q)), drop = FALSE]
    expect_equal(rowSums(weights * matrix(values[corners], nrow(q))), as.vector(boundary),
                 tolerance = 1e-13, info = info)
    continued <- locate(tri, q, extrapolate = "linear")
    for (i in seq_len(nrow(q))) {
      face <- corners[i, weights[i, ] > 0]
      expect_true(all(face %in% continued$samples[i, ]), info = paste(info, "query", i))
      if (as.numeric(queries$smallest_weight[i]) > 1e-10)
        expect_true(all(numbers(queries$face[i]) %in% face), info = paste(info, "query", i))
    }
  }
})

test_that("queries farther out than squared distances reach get the nearest boundary point", {
  # Squared distances beyond about 1e154 overflow, and far from small
  # samples no one scale keeps both the query's squares and the samples'
  # finite and normal. The unit cube's corners scaled by `size`, an affine
  # field, and queries far beyond a corner and a facet's middle.
  cases <- rbind(c(1, 1e154), c(1, 1e200), c(1, 1e300), c(1, 1.7e308), c(1e-100, 1e154),
                 c(1e-100, 1e300), c(1e-100, 1.7e308), c(1e-200, 1), c(1e-200, 1e100))
  for (d in 2:5) {
    unit <- as.matrix(expand.grid(rep(list(c(0, 1)), d))) + 0
    slope <- seq_len(d)
    field <- function(x) drop(1 + x %*% slope)
    for (n in seq_len(nrow(cases))) {
      size <- cases[n, 1]
      far <- cases[n, 2]
      info <- sprintf("d = %d, size %g, query %g", d, size, far)
      queries <- rbind(rep(far, d), c(-far, rep(0.5 * size, d - 1)))
      nearest <- rbind(rep(1, d), c(0, rep(0.5, d - 1)))
      for (rule in c("boundary", "linear")) {
        found <- linear_interpolate(unit * size, field(unit), queries, extrapolate = rule,
                                    diagnostics = TRUE)
        expect_equal(attr(found, "distance"), c(sqrt(d) * (far - size), far), tolerance = 1e-12,
                     info = info)
        if (rule == "boundary") {
          expect_equal(as.vector(found), field(nearest), tolerance = 1e-12, info = info)
        } else if (size == 1 && far <= 1e300) {
          expect_equal(as.vector(found), field(queries), tolerance = 1e-12, info = info)
        }
      }
    }
  }
})

test_that("linear weights that overflow far outside stay in the weight matrix", {
  tiny <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1)) * 1e-300
  far <- rbind(c(1e10, 1e10), c(0.5e-300, 0.5e-300))
  values <- c(1, 2, 3, 4)
  interpolated <- linear_interpolate(tiny, values, far, extrapolate = "linear")
  W <- barycentric_weights(tiny, far, extrapolate = "linear")
  expect_identical(is.na(as.vector(W %*% values)), is.na(interpolated))
  expect_equal(interpolated[2], 2.5)
})

test_that("queries are let go beyond the tolerance as the whole search of the boundary lets them", {
  # Samples pushed out from the middle by a little and by more than the
  # tolerance, and queries beside the samples' box within and beyond it:
  # without distances the search stops early, with them it runs whole.
  set.seed(31)
  tolerance <- 1e-3
  for (d in 2:6) {
    points <- matrix(runif(30 * d), ncol = d)
    tri <- triangulate(points)
    push <- rep(c(1e-4, 1e-3, 3e-3, 3e-2), length.out = nrow(points))
    pushed <- points + push * sweep(points, 2, colMeans(points))
    lowest <- points[which.min(points[, 1]), ]
    step <- c(tolerance / 2, 2 * tolerance) * rep(c(1, 0), c(2, 2 * d - 2))
    beside <- rbind(lowest, lowest) - step
    queries <- rbind(pushed, beside, rep(2, d))
    for (rule in c("none", "nearest")) {
      whole <- locate(tri, queries, extrapolate = rule, tolerance = tolerance, distance = TRUE)
      found <- locate(tri, queries, extrapolate = rule, tolerance = tolerance)
      info <- paste(d, rule)
      kept <- c("samples", "weights", "how")
      expect_identical(found[kept], whole[kept], info = info)
      within <- found$how == "tolerance"
      expect_identical(found$distance[within], whole$distance[within], info = info)
      expect_true(all(is.na(found$distance[!within & found$how != "inside"])), info = info)
      expect_true(any(within) && any(whole$distance > tolerance, na.rm = TRUE), info = info)
    }
  }
})

test_that("queries beside the samples' box are let go in a sorted call as each alone is, in 4 to 6 dimensions", {
  # Samples and the tolerance on binary fractions, so that a query beside
  # the lowest sample lies exactly half, one and twice the tolerance (and
  # just beyond it) from the box and from the hull; among random queries,
  # which get the call's queries sorted, and queries just outside facets.
  # The same call that measures every distance, and each query alone, are
  # located unsorted and search the whole boundary.
  set.seed(47)
  tolerance <- 2^-10
  rows <- function(located, i) {
    list(samples = located$samples[i, , drop = FALSE], weights = located$weights[i, , drop = FALSE],
         how = located$how[i])
  }
  for (d in 4:6) {
    points <- matrix(round(runif(40 * d) * 1024) / 1024, ncol = d)
    tri <- triangulate(points)
    lowest <- points[which.min(points[, 1]), ]
    steps <- tolerance * c(0.5, 1, 1 + 2^-40, 2, 1e3)
    beside <- t(vapply(steps, function(step) lowest - c(step, rep(0, d - 1)), numeric(d)))
    corner <- apply(points, 2, min) - tolerance / 4  # beside the box, far from the hull
    centre <- colMeans(points)
    facets <- points[1:20, ] + (1e-4 * c(1, 4, 10, 40)) * sweep(points[1:20, ], 2, centre)
    random <- matrix(runif(4000 * d, -0.5, 1.5), ncol = d)
    special <- rbind(beside, corner, facets)
    queries <- rbind(random[1:2000, ], special, random[2001:4000, ])
    at <- 2000 + seq_len(nrow(special))
    for (extrapolate in c("none", "nearest")) {
      for (within in list(NULL, tolerance)) {
        info <- paste(d, extrapolate, is.null(within))
        found <- rows(locate(tri, queries, extrapolate = extrapolate, tolerance = within),
                      seq_len(nrow(queries)))
        whole <- locate(tri, queries, extrapolate = extrapolate, tolerance = within,
                        distance = TRUE)
        expect_identical(found, rows(whole, seq_len(nrow(queries))), info = info)
        alone <- lapply(seq_len(nrow(special)), function(i) {
          rows(locate(tri, special[i, , drop = FALSE], extrapolate = extrapolate,
                      tolerance = within), 1)
        })
        expect_identical(rows(found, at), list(samples = do.call(rbind, lapply(alone, `[[`, 1)),
                                               weights = do.call(rbind, lapply(alone, `[[`, 2)),
                                               how = do.call(c, lapply(alone, `[[`, 3))),
                         info = info)
      }
      # The last call's, with the tolerance given.
      beyond <- if (extrapolate == "none") "outside" else "nearest"
      expect_identical(as.character(found$how[at[1:6]]),
                       c("tolerance", "tolerance", rep(beyond, 4)), info = info)
    }
  }
})
