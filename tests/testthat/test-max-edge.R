# Domains that are not convex: simplices with an edge longer than max_edge are
# left out, and queries in them are outside.

# A C-shaped ring of samples in the plane, its bay open to the east, and a
# shell in space with a wedge cut out: their hulls span the gaps.
bay_samples <- function() {
  set.seed(41)
  r <- sqrt(runif(300, 1, 4))
  a <- runif(300, pi / 4, 2 * pi - pi / 4)
  cbind(x = r * cos(a), y = r * sin(a))
}

shell_samples <- function() {
  set.seed(42)
  u <- matrix(rnorm(900), ncol = 3)
  u <- u / sqrt(rowSums(u^2)) * runif(300, 1.2, 2)
  u <- u[!(u[, 1] > 0 & abs(u[, 2]) < u[, 1]), ]
  colnames(u) <- c("x", "y", "z")
  u
}

rising_values <- function(points) drop(points %*% seq_len(ncol(points))) + 1

test_that("max_edge leaves out exactly the simplices with a longer edge, and Inf changes no bit", {
  points <- bay_samples()
  values <- rising_values(points)
  queries <- cbind(x = runif(200, -2.5, 2.5), y = runif(200, -2.5, 2.5))
  all <- triangulate(points)
  cut <- triangulate(points, max_edge = 0.45)
  expect_true(same_rows(simplices(cut), short_simplices(points, simplices(all), 0.45)))
  dropped <- nrow(simplices(all)) - nrow(simplices(cut))
  expect_gt(dropped, 10)
  expect_output(print(cut), sprintf("%d simplices left out of the domain", dropped))
  unbounded <- triangulate(points, max_edge = Inf)
  for (rule in c("none", "nearest", "boundary", "linear")) {
    expect_identical(linear_interpolate(unbounded, values, queries, extrapolate = rule),
                     linear_interpolate(points, values, queries, extrapolate = rule))
    expect_identical(locate(unbounded, queries, extrapolate = rule, distance = TRUE),
                     locate(all, queries, extrapolate = rule, distance = TRUE))
  }
})

test_that("queries in a dropped simplex or beyond the hull get each rule as brute force over the kept simplices gives it", {
  cases <- list(plane = list(points = bay_samples(), max_edge = 0.45, lower = -2.5, upper = 2.5),
                space = list(points = shell_samples(), max_edge = 0.9, lower = -2.3, upper = 2.3))
  for (case in names(cases)) {
    points <- cases[[case]]$points
    d <- ncol(points)
    values <- rising_values(points)
    set.seed(7)
    # Scattered over the box, and near samples, so that both kinds are many.
    queries <- rbind(matrix(runif(30 * d, cases[[case]]$lower, cases[[case]]$upper), ncol = d),
                     points[1:15, ] + rnorm(15 * d, sd = 0.05))
    colnames(queries) <- colnames(points)
    tri <- triangulate(points, max_edge = cases[[case]]$max_edge)
    kept <- simplices(tri)
    facets <- boundary_facets(kept)
    truth <- lapply(seq_len(nrow(queries)), function(j) nearest_in_domain(points, kept, facets, queries[j, ]))
    distance <- vapply(truth, `[[`, 0, "distance")
    outside <- distance > 0
    expect_gt(sum(outside), 5)
    expect_gt(sum(!outside), 5)
    found <- locate(tri, queries, tolerance = 0, distance = TRUE)
    expect_identical(as.character(found$how), ifelse(outside, "outside", "inside"), info = case)
    expect_equal(found$distance, distance, tolerance = 1e-9, info = case)

    expect_identical(is.na(linear_interpolate(tri, values, queries, tolerance = 0)), outside, info = case)
    nearest <- apply(queries, 1L, function(q) values[which.min(colSums((t(points) - q)^2))])
    expect_equal(linear_interpolate(tri, values, queries, extrapolate = "nearest")[outside], nearest[outside],
                 info = case)
    on_boundary <- vapply(truth, function(found) sum(found$point * seq_len(d)) + 1, 0)
    expect_equal(linear_interpolate(tri, values, queries, extrapolate = "boundary"), on_boundary,
                 tolerance = 1e-9, info = case)
    expect_equal(linear_interpolate(tri, values, queries, extrapolate = "linear"),
                 rising_values(queries), tolerance = 1e-9, info = case)
    expect_equal(linear_gradient(tri, values, queries, extrapolate = "linear"),
                 matrix(seq_len(d), nrow(queries), d, byrow = TRUE,
                        dimnames = list(NULL, colnames(points))),
                 tolerance = 1e-9, info = case)
  }
})

test_that("the search of a non-convex boundary does not depend on the queries around, their order or the threads", {
  tri <- triangulate(bay_samples(), max_edge = 0.45)
  set.seed(8)
  queries <- cbind(x = runif(3000, -2.5, 2.5), y = runif(3000, -2.5, 2.5))
  shuffled <- sample(nrow(queries))
  for (rule in c("boundary", "linear")) {
    alone <- locate(tri, queries, extrapolate = rule)
    mixed <- locate(tri, queries[shuffled, ], extrapolate = rule, threads = some_threads())
    for (part in names(alone)) {
      part_alone <- if (is.matrix(alone[[part]])) alone[[part]][shuffled, , drop = FALSE]
                    else alone[[part]][shuffled]
      expect_identical(mixed[[part]], part_alone, info = paste(rule, part))
    }
  }
})

test_that("far from a small cluster, where rounding dwarfs its size, the nearest corner is found from every start", {
  # Twenty samples 2e-5 apart at 1e8, and queries 1e10 away whose nearest
  # point of the domain is a corner that several boundary facets share.
  cluster <- readRDS(test_path("fixtures", "far-from-cluster.rds"))
  tri <- triangulate(cluster$points, max_edge = cluster$max_edge)
  starts <- rbind(cluster$queries, cluster$points)
  for (j in seq_len(nrow(cluster$queries))) {
    alone <- locate(tri, cluster$queries[j, , drop = FALSE], extrapolate = "boundary")
    for (s in seq_len(nrow(starts))) {
      after <- locate(tri, rbind(starts[s, ], cluster$queries[j, ]), extrapolate = "boundary")
      expect_identical(after$samples[2L, , drop = FALSE], alone$samples)
    }
  }
})

# A point of the bay just off a boundary edge that lies inside the hull, and
# the middle of that edge.
just_off_shore <- function(tri, points, values) {
  for (f in seq_len(nrow(boundary_facets(simplices(tri))))) {
    corners <- points[boundary_facets(simplices(tri))[f, ], ]
    middle <- colMeans(corners)
    along <- corners[2, ] - corners[1, ]
    normal <- c(-along[2], along[1]) / sqrt(sum(along^2))
    off <- rbind(middle + 1e-7 * normal, middle - 1e-7 * normal)
    in_bay <- is.na(linear_interpolate(tri, values, off, tolerance = 0)) &
      !is.na(linear_interpolate(points, values, off))
    if (sum(in_bay) == 1L) return(list(query = off[in_bay, , drop = FALSE], middle = middle))
  }
  NULL
}

test_that("within the tolerance of the shore a query in the bay takes the shore's value", {
  points <- bay_samples()
  values <- rising_values(points)
  tri <- triangulate(points, max_edge = 0.45)
  shore <- just_off_shore(tri, points, values)
  expect_false(is.null(shore))
  expect_identical(as.character(locate(tri, shore$query, tolerance = 1e-6)$how), "tolerance")
  expect_equal(linear_interpolate(tri, values, shore$query, tolerance = 1e-6),
               sum(shore$middle * 1:2) + 1, tolerance = 1e-9)
})

test_that("on a line, a segment longer than max_edge is a gap", {
  x <- c(0, 1, 2, 5, 6, 10, 10.5, 20)
  v <- x^2
  line <- triangulate(x, max_edge = 2)
  expect_identical(simplices(line), rbind(1:2, 2:3, 4:5, 6:7))
  expect_output(print(line), "3 simplices left out")
  q <- c(3, 4, 3.5, 8, 19, -1, 21, 1.5)
  expect_identical(linear_interpolate(line, v, q), c(NA, NA, NA, NA, NA, NA, NA, 2.5))
  expect_identical(as.character(locate(line, q)$how),
                   c(rep("outside", 7), "inside"))
  expect_equal(locate(line, q)$distance, c(1, 1, 1.5, 2, 8.5, 1, 10.5, 0))
  # The nearest end of a kept segment, the lower where two tie; the sample at
  # 20 has no kept segment.
  expect_identical(linear_interpolate(line, v, q, extrapolate = "boundary"),
                   c(4, 25, 4, 36, 110.25, 0, 110.25, 2.5))
  expect_identical(linear_interpolate(line, v, q, extrapolate = "nearest"),
                   c(4, 25, 4, 36, 400, 0, 400, 2.5))
  # The segment of that end, extended.
  expect_equal(linear_interpolate(line, v, q, extrapolate = "linear"),
               c(4 + 3, 25 - 11, 4 + 3 * 1.5, 36 + 11 * 2, 110.25 + 20.5 * 8.5, -1,
                 110.25 + 20.5 * 10.5, 2.5))
  expect_identical(linear_interpolate(triangulate(x, max_edge = 100), v, q, extrapolate = "boundary"),
                   linear_interpolate(x, v, q, extrapolate = "boundary"))
})

test_that("max_edge must be one positive number, is fixed with the triangulation and does not apply on the sphere", {
  points <- bay_samples()
  for (bad in list(0, -1, NA_real_, NaN, "1", c(1, 2), NULL))
    expect_error(triangulate(points, max_edge = bad),
                 "^triangulate\\(\\): 'max_edge' must be one positive number")
  expect_error(linear_interpolate(points, points[, 1], c(0, 0), max_edge = -1),
               "^linear_interpolate\\(\\): 'max_edge' must be one positive number")
  tri <- triangulate(points, max_edge = 0.5)
  expect_error(linear_interpolate(tri, points[, 1], c(0, 0), max_edge = 1),
               "^linear_interpolate\\(\\): 'max_edge' is 1 but 'points' is a triangulation made with max_edge = 0.5")
  expect_identical(linear_interpolate(tri, points[, 1], c(1.5, 0), max_edge = 0.5),
                   linear_interpolate(tri, points[, 1], c(1.5, 0)))
  expect_error(triangulate(cbind(lon = c(0, 10, 0), lat = c(0, 0, 10)), sphere = TRUE, max_edge = 5),
               "^triangulate\\(\\): 'max_edge' does not apply on the sphere")
})
