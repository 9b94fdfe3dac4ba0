# Domains that are not convex: simplices with an edge longer than max_edge are
# left out, and queries in them are outside.

# The nearest point to q of the simplex whose corners are the rows of
# `corners`: the best projection onto one of its faces that falls inside it.
nearest_on_simplex <- function(corners, q) {
  best <- list(distance = Inf, point = NULL)
  k <- nrow(corners)
  for (size in seq_len(k)) for (face in utils::combn(k, size, simplify = FALSE)) {
    a <- corners[face[1L], ]
    w <- 1
    if (size > 1L) {
      e <- t(corners[face[-1L], , drop = FALSE]) - a
      l <- solve(crossprod(e), crossprod(e, q - a))
      w <- c(1 - sum(l), l)
    }
    if (any(w < -1e-12)) next
    point <- colSums(w * corners[face, , drop = FALSE])
    distance <- sqrt(sum((point - q)^2))
    if (distance < best$distance) best <- list(distance = distance, point = point)
  }
  best
}

# The facets of the simplices (rows of corner indices) that no other of them
# shares: the boundary of their union.
boundary_facets <- function(simplices) {
  facets <- do.call(rbind, lapply(seq_len(ncol(simplices)), function(i) simplices[, -i, drop = FALSE]))
  facets <- t(apply(facets, 1L, sort))
  keys <- apply(facets, 1L, paste, collapse = " ")
  facets[!keys %in% keys[duplicated(keys)], , drop = FALSE]
}

# The distance from q to the union of the simplices and its nearest point, by
# brute force: 0 in one of them, else the nearest of the boundary facets.
nearest_in_domain <- function(points, simplices, facets, q) {
  for (s in seq_len(nrow(simplices)))
    if (nearest_on_simplex(points[simplices[s, ], , drop = FALSE], q)$distance < 1e-13)
      return(list(distance = 0, point = q))
  found <- lapply(seq_len(nrow(facets)), function(f) nearest_on_simplex(points[facets[f, ], , drop = FALSE], q))
  found[[which.min(vapply(found, `[[`, 0, "distance"))]]
}

# The rows of the simplices whose edges are all at most max_edge long.
short_simplices <- function(points, simplices, max_edge) {
  longest <- apply(simplices, 1L, function(corners) max(dist(points[corners, , drop = FALSE])))
  simplices[longest <= max_edge, , drop = FALSE]
}

same_rows <- function(a, b) {
  key <- function(x) sort(apply(t(apply(x, 1L, sort)), 1L, paste, collapse = " "))
  identical(key(a), key(b))
}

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

affine_values <- function(points) drop(points %*% seq_len(ncol(points))) + 1

test_that("max_edge leaves out exactly the simplices with a longer edge, and Inf changes no bit", {
  points <- bay_samples()
  values <- affine_values(points)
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
    values <- affine_values(points)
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
                 affine_values(queries), tolerance = 1e-9, info = case)
    expect_equal(linear_gradient(tri, values, queries, extrapolate = "linear"),
                 matrix(seq_len(d), nrow(queries), d, byrow = TRUE,
                        dimnames = list(NULL, colnames(points))),
                 tolerance = 1e-9, info = case)
  }
})

test_that("the search of a non-convex boundary does not depend on the queries around, their order or the threads", {
  points <- bay_samples()
  tri <- triangulate(points, max_edge = 0.45)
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
  values <- affine_values(points)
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
