# Samples on the sphere, longitude and latitude in degrees, through the entry
# points themselves.

sphere_build <- function(lon, lat) {
  .Call("tavrel_triangulate", "sphere", 2L, as.double(rbind(lon, lat)), Inf, 1L,
        PACKAGE = "Tavrel")
}

# Queries as longitudes and latitudes, or as list(lon axis, lat axis).
sphere_queries <- function(lon, lat = NULL) {
  if (is.list(lon)) lapply(lon, as.double) else as.double(rbind(lon, lat))
}

sphere_evaluate <- function(pointer, values, lon, lat = NULL, extrapolate = "none",
                            tolerance = -1, threads = 1L) {
  .Call("tavrel_evaluate", pointer, as.double(values), 1L, sphere_queries(lon, lat),
        extrapolate, NA_real_, as.double(tolerance), as.integer(threads), FALSE,
        "linear_interpolate", PACKAGE = "Tavrel")
}

# The corners' samples and weights as matrices of one row per query, and k.
sphere_locate <- function(pointer, lon, lat = NULL, extrapolate = "none", tolerance = -1,
                          threads = 1L) {
  queries <- sphere_queries(lon, lat)
  located <- .Call("tavrel_locate", pointer, queries, extrapolate, as.double(tolerance),
                   as.integer(threads), FALSE, PACKAGE = "Tavrel")
  m <- length(located[[1]]) / 3
  list(samples = matrix(located[[1]], m), weights = matrix(located[[2]], m), k = located[[3]])
}

unit_vectors <- function(lon, lat) {
  lon <- lon * pi / 180
  lat <- lat * pi / 180
  cbind(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat))
}

lon_lat_of <- function(xyz) {
  list(lon = atan2(xyz[, 2], xyz[, 1]) * 180 / pi,
       lat = atan2(xyz[, 3], sqrt(xyz[, 1]^2 + xyz[, 2]^2)) * 180 / pi)
}

# Great-circle distances (radians) between the rows of two matrices of unit
# vectors, or from each row to one vector.
arc_distance <- function(a, b) {
  if (is.null(dim(b))) b <- matrix(b, nrow(a), 3, byrow = TRUE)
  cross <- cbind(a[, 2] * b[, 3] - a[, 3] * b[, 2], a[, 3] * b[, 1] - a[, 1] * b[, 3],
                 a[, 1] * b[, 2] - a[, 2] * b[, 1])
  atan2(sqrt(rowSums(cross^2)), rowSums(a * b))
}

random_directions <- function(n) {
  list(lon = runif(n, -180, 180), lat = asin(runif(n, -1, 1)) * 180 / pi)
}

# Random directions within `radius` degrees of (lon, lat).
random_cap <- function(n, lon, lat, radius) {
  local <- unit_vectors(runif(n, 0, 360), 90 - radius * sqrt(runif(n)))
  rotate_to(local, lon, lat)
}

# Unit vectors around the north pole turned so that the pole goes to (lon, lat).
rotate_to <- function(xyz, lon, lat) {
  tilt <- (90 - lat) * pi / 180
  turn <- lon * pi / 180
  about_y <- rbind(c(cos(tilt), 0, sin(tilt)), c(0, 1, 0), c(-sin(tilt), 0, cos(tilt)))
  about_z <- rbind(c(cos(turn), -sin(turn), 0), c(sin(turn), cos(turn), 0), c(0, 0, 1))
  lon_lat_of(xyz %*% t(about_z %*% about_y))
}

smooth_field <- function(lon, lat) {
  p <- unit_vectors(lon, lat)
  sin(2 * p[, 1]) + p[, 2] * p[, 3] + 0.5 * p[, 3]
}

test_that("the path takes two coordinates and builds every case of few samples", {
  expect_error(.Call("tavrel_triangulate", "sphere", 3L, c(0, 0, 1), Inf, 1L,
                     PACKAGE = "Tavrel"),
               "takes 2 coordinates")
  # samples, values, queries (lon, lat), the expected values and dimension k.
  cases <- list(
    list(lon = numeric(0), lat = numeric(0), q = c(0, 0), value = NA_real_, k = -1L),
    list(lon = 10, lat = 20, q = c(10, 20, 10, 21), value = c(1, NA), k = 0L),
    list(lon = c(0, 90), lat = c(0, 0), q = c(45, 0, 45, 1, 0, 0), value = c(1.5, NA, 1), k = 1L),
    # Antipodes have no shorter arc between them.
    list(lon = c(0, 180), lat = c(0, 0), q = c(90, 0, 180, 0), value = c(NA, 2), k = 1L),
    # On one great circle the arc from 20 back to 0 is no arc of the hull.
    list(lon = c(0, 10, 20), lat = c(0, 0, 0), q = c(5, 0, 15, 0, 25, 0, -5, 0, 5, 1),
         value = c(1.5, 2.5, NA, NA, NA), k = 1L),
    # Samples on a small circle span the cap within: the pole is the centre.
    list(lon = c(0, 120, 240), lat = c(45, 45, 45), q = c(0, 45, 0, 90, 0, 44),
         value = c(1, 2, NA), k = 2L))
  for (case in cases) {
    pointer <- sphere_build(case$lon, case$lat)
    values <- seq_along(case$lon)
    q <- matrix(case$q, 2)
    expect_equal(sphere_evaluate(pointer, values, q[1, ], q[2, ]), case$value, tolerance = 1e-14)
    expect_identical(sphere_locate(pointer, 0, 0)$k, case$k)
    # Off the midpoints, where distances tie; outside the cap.
    near <- q + c(1.3, -0.7)
    near <- near[, is.na(sphere_evaluate(pointer, values, near[1, ], near[2, ])), drop = FALSE]
    if (length(values) > 0)
      expect_identical(sphere_evaluate(pointer, values, near[1, ], near[2, ], "nearest"),
                       as.double(apply(unit_vectors(near[1, ], near[2, ]), 1, function(p)
                         which.min(arc_distance(unit_vectors(case$lon, case$lat), p)))))
  }
  # The arcs, corners in lexicographic order of their unit vectors.
  expect_identical(.Call("tavrel_simplices", sphere_build(c(0, 10, 20), c(0, 0, 0)),
                         PACKAGE = "Tavrel"), c(1L, 3L, 2L, 2L, 1L))
})

test_that("samples on one small circle span the cap within, on one great circle only arcs", {
  set.seed(11)
  # Any three samples: queries that are positive blends w of their vectors
  # get the blend of the values, and blends with a negative weight none.
  for (trial in 1:20) {
    corners <- random_directions(3)
    vectors <- unit_vectors(corners$lon, corners$lat)
    values <- rnorm(3)
    w <- matrix(rexp(30), 10)
    w <- w / rowSums(w)
    w_out <- w
    w_out[, 1] <- -w_out[, 1] / 4
    queries <- lon_lat_of(rbind(w, w_out) %*% vectors)
    pointer <- sphere_build(corners$lon, corners$lat)
    expect_identical(sphere_locate(pointer, 0, 0)$k, 2L)
    got <- sphere_evaluate(pointer, values, queries$lon, queries$lat)
    expect_equal(got[1:10], drop(w %*% values), tolerance = 1e-10)
    expect_true(all(is.na(got[11:20])))
  }
  # Values affine in the unit vectors are those at the query's central
  # projection onto the samples' plane, whatever the triangulation of the cap:
  # a ring at latitude 60 (its arcs bulge to 60.2 degrees), and four samples
  # about the antimeridian in the plane x = cos(20) cos(170).
  affine <- function(p) drop(p %*% c(2, -1, 3)) + 0.5
  rings <- list(
    list(lon = seq(0, 345, by = 15), lat = 60, plane = c(0, 0, 1), offset = sin(pi / 3),
         inside = list(lon = runif(50, -180, 180), lat = runif(50, 60.5, 90)),
         outside = list(lon = c(3, 7, 100, 10), lat = c(59.9, 60.1, -80, -60))),
    list(lon = c(170, -170, 170, -170), lat = c(20, 20, -20, -20), plane = c(1, 0, 0),
         offset = cos(pi / 9) * cos(17 * pi / 18),
         inside = list(lon = c(180, 175, -175, 178, -171), lat = c(0, 10, -15, 20.2, 0)),
         outside = list(lon = c(165, 10, 179, 178), lat = c(3, 5, 20.4, -25))))
  for (ring in rings) {
    samples <- unit_vectors(ring$lon, ring$lat)
    pointer <- sphere_build(ring$lon, ring$lat)
    inside <- ring$inside
    q <- unit_vectors(inside$lon, inside$lat)
    expected <- affine(q * ring$offset / drop(q %*% ring$plane))
    expect_equal(sphere_evaluate(pointer, affine(samples), inside$lon, inside$lat), expected,
                 tolerance = 1e-12)
    outside <- ring$outside
    expect_true(all(is.na(sphere_evaluate(pointer, affine(samples), outside$lon, outside$lat))))
    # The faces triangulate the ring's polygon; outside the rules find samples.
    faces <- .Call("tavrel_simplices", pointer, PACKAGE = "Tavrel")
    expect_identical(faces[1], 2L)
    expect_identical(sort(unique(faces[-1])), seq_along(ring$lon))
    expect_identical(length(faces[-1]), 3L * (length(ring$lon) - 2L))
    q <- unit_vectors(outside$lon, outside$lat)
    nearest <- apply(q, 1, function(p) which.min(arc_distance(samples, p)))
    expect_identical(sphere_locate(pointer, outside$lon, outside$lat, "nearest")$samples[, 1],
                     nearest)
    expect_false(anyNA(sphere_evaluate(pointer, affine(samples), outside$lon, outside$lat,
                                       "boundary")))
  }
  # On the equator (z = 0 exactly) and on meridian 0 (y = 0) only the arcs.
  for (great in list(list(lon = c(0, 30, 60, 90), lat = rep(0, 4), q = c(15, 0, 15, 5), value = 1.5),
                     list(lon = rep(0, 3), lat = c(-40, 0, 40), q = c(0, 20, 5, 20),
                          value = 2.5))) {
    pointer <- sphere_build(great$lon, great$lat)
    q <- matrix(great$q, 2)
    expect_identical(sphere_locate(pointer, 0, 0)$k, 1L)
    expect_equal(sphere_evaluate(pointer, seq_along(great$lon), q[1, ], q[2, ]),
                 c(great$value, NA), tolerance = 1e-14)
  }
})

test_that("the interpolant is exact at the samples, at the poles and across the antimeridian", {
  set.seed(1)
  global <- random_directions(300)
  # Directions met by several longitudes, exactly: the poles, and 180 and -180.
  lon <- c(global$lon, 0, 45, 180, -180, 0, 123)
  lat <- c(global$lat, 90, 90, 10, 10, -90, -90)
  values <- rnorm(length(lon))
  pointer <- sphere_build(lon, lat)
  # A direction's last sample holds it.
  expected <- values
  expected[c(301, 303, 305)] <- values[c(302, 304, 306)]
  expect_identical(sphere_evaluate(pointer, values, lon, lat), expected)
  for (pole in c(90, -90))
    expect_identical(unique(sphere_evaluate(pointer, values, c(-180, -37, 0, 90, 180, 540), pole)),
                     values[if (pole > 0) 302 else 306])
  simplices <- .Call("tavrel_simplices", pointer, PACKAGE = "Tavrel")
  expect_identical(simplices[1], 2L)
  # A triangulation of the whole sphere: 2n - 4 faces for n directions.
  expect_identical((length(simplices) - 1) / 3, 2 * 303 - 4)
  expect_false(anyNA(sphere_evaluate(pointer, values, list(seq(-180, 180, by = 2.5),
                                                            seq(-90, 90, by = 2.5)))))
})

test_that("of samples too close to be told apart one keeps a vertex, the same whatever the input order", {
  # 1e-6 degrees is below 2^-23 radians, where CGAL refuses a second point.
  set.seed(2)
  global <- random_directions(200)
  lon <- c(global$lon, 20, 20 + 1e-6, 20 - 1e-6)
  lat <- c(global$lat, 30, 30, 30 + 1e-6)
  values <- rnorm(length(lon))
  queries <- list(seq(-180, 180, by = 3), seq(-90, 90, by = 3))
  reference <- NULL
  for (order in list(seq_along(lon), rev(seq_along(lon)), sample(seq_along(lon)))) {
    pointer <- sphere_build(lon[order], lat[order])
    close <- sphere_evaluate(pointer, values[order], tail(lon, 3), tail(lat, 3))
    # One keeps its value; the others get nearly that of its vertex.
    expect_identical(sum(close == tail(values, 3)), 1L)
    expect_lt(diff(range(close)), 1e-5)
    found <- c(close, sphere_evaluate(pointer, values[order], queries))
    if (is.null(reference)) reference <- found
    expect_identical(found, reference)
  }
})

test_that("queries on edges and at vertices get their face whatever the walk", {
  # A lon/lat grid: the meridians and the equator are great circles, so queries
  # on them lie on edges; its cells are cocircular, which perturbation settles.
  # Rounded unit vectors keep meridian 0 and the equator exactly in a plane
  # through the centre (a zero coordinate), other meridians only nearly: there
  # a query lies just off the edge, on one side or the other.
  grid <- expand.grid(lon = seq(-30, 30, by = 10), lat = seq(-20, 20, by = 10))
  pointer <- sphere_build(grid$lon, grid$lat)
  values <- smooth_field(grid$lon, grid$lat)
  lon <- c(rep(c(-20, 0, 10), each = 3), seq(-25, 25, by = 10), grid$lon)
  lat <- c(rep(c(-15, 3, 17), 3), rep(0, 6), grid$lat)
  located <- sphere_locate(pointer, lon, lat)
  on_edge <- c(4:6, 10:15)
  expect_true(all(rowSums(located$weights[on_edge, ] == 0) == 1))
  at_sample <- 15 + seq_len(nrow(grid))
  expect_true(all(rowSums(located$weights[at_sample, ] == 1) == 1))
  expect_identical(rowSums(located$weights[at_sample, ] * located$samples[at_sample, ]),
                   as.double(seq_len(nrow(grid))))
  # The same locations from other walks: alone, reversed, among other queries.
  set.seed(3)
  extra <- random_directions(2000)
  for (order in list(rev(seq_along(lon)), sample(seq_along(lon)))) {
    again <- sphere_locate(pointer, c(extra$lon, lon[order]), c(extra$lat, lat[order]),
                           threads = most_threads())
    rows <- 2000 + order(order)
    expect_identical(again$samples[rows, ], located$samples)
    expect_identical(again$weights[rows, ], located$weights)
  }
  for (j in seq_along(lon))
    expect_identical(sphere_locate(pointer, lon[j], lat[j])$samples,
                     located$samples[j, , drop = FALSE])
})

test_that("values do not change when samples and queries turn together", {
  set.seed(4)
  global <- random_directions(400)
  xyz <- unit_vectors(global$lon, global$lat)
  regional <- random_cap(150, 30, 40, 25)
  cases <- list(global = xyz, regional = unit_vectors(regional$lon, regional$lat))
  turns <- list(
    polar = function(p, a) {
      p %*% t(rbind(c(cos(a), -sin(a), 0), c(sin(a), cos(a), 0), c(0, 0, 1)))
    },
    equatorial = function(p, a) {
      p %*% t(rbind(c(1, 0, 0), c(0, cos(a), -sin(a)), c(0, sin(a), cos(a))))
    })
  for (name in names(cases)) {
    samples <- cases[[name]]
    values <- rnorm(nrow(samples))
    # Queries well inside: near the samples, between them.
    pick <- sample(nrow(samples), 600, replace = TRUE)
    queries <- samples[pick, ] + matrix(rnorm(1800, sd = 0.02), ncol = 3)
    queries <- queries / sqrt(rowSums(queries^2))
    at <- lon_lat_of(samples)
    q <- lon_lat_of(queries)
    reference <- sphere_evaluate(sphere_build(at$lon, at$lat), values, q$lon, q$lat)
    expect_gt(mean(!is.na(reference)), 0.9)
    for (turn in turns) for (angle in c(0.7, 2.9)) {
      at_turned <- lon_lat_of(turn(samples, angle))
      q_turned <- lon_lat_of(turn(queries, angle))
      turned <- sphere_evaluate(sphere_build(at_turned$lon, at_turned$lat), values,
                                q_turned$lon, q_turned$lat)
      expect_identical(is.na(turned), is.na(reference))
      expect_lt(max(abs(turned - reference), na.rm = TRUE), 1e-12 * max(abs(values)))
    }
  }
})

test_that("networks across the antimeridian and around a pole agree with the same networks away from them", {
  set.seed(5)
  # Each network is made around (0, 0) and turned to where it is tested.
  local <- random_cap(200, 0, 0, 15)
  local_q <- expand.grid(lon = seq(-12, 12, by = 0.5), lat = seq(-12, 12, by = 0.5))
  values <- smooth_field(local$lon, local$lat)
  reference <- sphere_evaluate(sphere_build(local$lon, local$lat), values, local_q$lon, local_q$lat)
  expect_gt(mean(!is.na(reference)), 0.5)
  # From around (0, 0) to around (lon, lat).
  move <- function(points, lon, lat) {
    p <- unit_vectors(points$lon, points$lat)
    rotate_to(p[, c(2, 3, 1)], lon, lat)
  }
  places <- list(antimeridian = c(180, 0), north_pole = c(0, 90), south_pole = c(-77, -90))
  for (place in places) {
    samples <- move(local, place[1], place[2])
    queries <- move(local_q, place[1], place[2])
    moved <- sphere_evaluate(sphere_build(samples$lon, samples$lat), values,
                             queries$lon, queries$lat)
    expect_identical(is.na(moved), is.na(reference))
    expect_lt(max(abs(moved - reference), na.rm = TRUE), 1e-12)
  }
  # Grid columns on the seam and rows at the pole itself: no stripe of NA.
  across <- move(local, 180, 0)
  on_seam <- sphere_evaluate(sphere_build(across$lon, across$lat), values,
                             list(c(-180, -179.5, 179.5, 180), seq(-5, 5, by = 0.25)))
  expect_false(anyNA(on_seam))
  expect_identical(on_seam[c(TRUE, FALSE, FALSE, FALSE)], on_seam[c(FALSE, FALSE, FALSE, TRUE)])
  around <- move(local, 0, 90)
  at_pole <- sphere_evaluate(sphere_build(around$lon, around$lat), values,
                             list(seq(-180, 180, by = 15), c(85, 90)))
  expect_false(anyNA(at_pole))
  expect_length(unique(at_pole[26:50]), 1)
})

test_that("small triangles agree with the planar interpolant of a stereographic projection", {
  # The stereographic projection maps circles to circles, so the planar
  # Delaunay triangulation of the projected samples is the same one. Weights
  # then differ by the nonlinearity of the charts over a triangle: about
  # h (h + r) for triangles of h radians at r radians from the centre, here
  # h ~ 1.6e-3 (10 km) and r < 4e-3, under 1e-5; tested at 1e-4.
  set.seed(6)
  for (centre in list(c(10, 45), c(-170, -60), c(100, 89.9))) {
    local <- random_cap(40, 0, 90, 0.2)
    xyz <- unit_vectors(local$lon, local$lat)
    plane <- function(p) cbind(p[, 1], p[, 2]) * (2 / (1 + p[, 3]))
    samples <- rotate_to(xyz, centre[1], centre[2])
    q_local <- random_cap(500, 0, 90, 0.15)
    q_xyz <- unit_vectors(q_local$lon, q_local$lat)
    queries <- rotate_to(q_xyz, centre[1], centre[2])
    values <- rnorm(40)
    on_sphere <- sphere_evaluate(sphere_build(samples$lon, samples$lat), values,
                                 queries$lon, queries$lat)
    planar <- .Call("tavrel_triangulate", "any", 2L, as.double(t(plane(xyz))), Inf, 1L,
                    PACKAGE = "Tavrel")
    in_plane <- .Call("tavrel_evaluate", planar, values, 1L, as.double(t(plane(q_xyz))), "none",
                      NA_real_, -1, 1L, FALSE, "linear_interpolate", PACKAGE = "Tavrel")
    # Hull edges are arcs of circles in the plane: a query within ~1e-8 of
    # one may lie inside in one chart only.
    expect_lte(sum(xor(is.na(on_sphere), is.na(in_plane))), 2)
    expect_gt(sum(!is.na(on_sphere)), 300)
    expect_lt(max(abs(on_sphere - in_plane), na.rm = TRUE), 1e-4 * max(abs(values)))
  }
})

test_that("outside the hull the nearest sample and the nearest boundary point are those of brute force", {
  set.seed(7)
  region <- random_cap(80, 40, -30, 20)
  samples <- unit_vectors(region$lon, region$lat)
  values <- rnorm(80)
  pointer <- sphere_build(region$lon, region$lat)
  far <- random_directions(3000)
  queries <- unit_vectors(far$lon, far$lat)
  inside <- !is.na(sphere_evaluate(pointer, values, far$lon, far$lat))
  outside <- which(!inside)
  expect_gt(length(outside), 2500)
  nearest <- apply(queries[outside, ], 1, function(p) which.min(arc_distance(samples, p)))
  located <- sphere_locate(pointer, far$lon[outside], far$lat[outside], "nearest")
  expect_identical(located$samples[, 1], nearest)
  expect_true(all(is.na(located$samples[, 2])))
  # The boundary: the edges of one face only.
  faces <- matrix(.Call("tavrel_simplices", pointer, PACKAGE = "Tavrel")[-1], 3)
  edges <- apply(rbind(c(faces[1, ], faces[2, ], faces[3, ]), c(faces[2, ], faces[3, ], faces[1, ])),
                 2, sort)
  key <- paste(edges[1, ], edges[2, ])
  boundary <- edges[, key %in% names(which(table(key) == 1)), drop = FALSE]
  nearest_on_arc <- function(p, a, b) {
    n <- c(a[2] * b[3] - a[3] * b[2], a[3] * b[1] - a[1] * b[3], a[1] * b[2] - a[2] * b[1])
    foot <- p - sum(p * n) / sum(n * n) * n
    foot <- foot / sqrt(sum(foot^2))
    along <- arc_distance(rbind(a, foot), rbind(foot, b))
    if (abs(sum(along) - arc_distance(rbind(a), b)) < 1e-12) return(arc_distance(rbind(p), foot))
    min(arc_distance(rbind(a, b), p))
  }
  brute <- apply(queries[outside, ], 1, function(p) min(apply(boundary, 2, function(e)
    nearest_on_arc(p, samples[e[1], ], samples[e[2], ]))))
  on_boundary <- sphere_locate(pointer, far$lon[outside], far$lat[outside], "boundary")
  point <- t(vapply(seq_along(outside), function(j) {
    s <- on_boundary$samples[j, ]
    w <- on_boundary$weights[j, ]
    x <- colSums(w[!is.na(s)] * samples[s[!is.na(s)], , drop = FALSE])
    x / sqrt(sum(x^2))
  }, numeric(3)))
  expect_lt(max(abs(arc_distance(queries[outside, ], point) - brute)), 1e-12)
  expect_true(all(is.na(on_boundary$samples[, 3])))
  # The tolerance, in degrees of arc, gives the nearest boundary point within it.
  tolerance <- 3
  clear <- abs(brute * 180 / pi - tolerance) > 1e-6
  within <- sphere_evaluate(pointer, values, far$lon[outside], far$lat[outside], tolerance = tolerance)
  expect_identical(!is.na(within)[clear], (brute * 180 / pi <= tolerance)[clear])
  expect_identical(within[!is.na(within)],
                   sphere_evaluate(pointer, values, far$lon[outside], far$lat[outside],
                                   "boundary")[!is.na(within)])
})

test_that("locations are the same bits on any threads, in any query order, and on a grid", {
  set.seed(8)
  region <- random_cap(300, 170, 60, 40)
  pointer <- sphere_build(region$lon, region$lat)
  values <- smooth_field(region$lon, region$lat)
  q <- random_directions(40000)
  for (rule in c("none", "nearest", "boundary")) {
    one <- sphere_locate(pointer, q$lon, q$lat, rule, tolerance = 0.5)
    many <- sphere_locate(pointer, q$lon, q$lat, rule, tolerance = 0.5, threads = most_threads())
    expect_identical(many, one)
    shuffle <- sample(length(q$lon))
    shuffled <- sphere_locate(pointer, q$lon[shuffle], q$lat[shuffle], rule, tolerance = 0.5,
                              threads = some_threads())
    expect_identical(shuffled$samples[order(shuffle), ], one$samples)
    expect_identical(shuffled$weights[order(shuffle), ], one$weights)
  }
  axes <- list(seq(-180, 180, length.out = 181), seq(-90, 90, length.out = 91))
  nodes <- expand.grid(lon = axes[[1]], lat = axes[[2]])
  for (rule in c("none", "boundary"))
    expect_identical(sphere_evaluate(pointer, values, axes, extrapolate = rule,
                                     threads = most_threads()),
                     sphere_evaluate(pointer, values, nodes$lon, nodes$lat, extrapolate = rule))
})
