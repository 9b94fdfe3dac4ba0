# The lengths a triangulation's summary measures to guide max_edge, its
# print and its plot.

# By brute force: the quantiles of the longest edge of each simplex and of
# each distinct position's distance to its nearest other one, under the
# distance `between` of two rows of `points`.
brute_lengths <- function(points, simplices, between = function(a, b) sqrt(sum((a - b)^2))) {
  longest <- apply(simplices, 1L, function(corners) {
    pairs <- utils::combn(corners, 2L)
    max(apply(pairs, 2L, function(p) between(points[p[1L], ], points[p[2L], ])))
  })
  distinct <- unique(points)
  nearest <- vapply(seq_len(nrow(distinct)), function(i) {
    min(vapply(seq_len(nrow(distinct))[-i], function(j) between(distinct[i, ], distinct[j, ]), 0))
  }, 0)
  probs <- c(0, 0.1, 0.5, 0.9, 0.99, 0.999, 0.9999, 1)
  list(longest = quantile(longest, probs), spacing = quantile(nearest, probs), all = longest)
}

great_circle <- function(a, b) {
  r <- pi / 180
  u <- function(p) c(cos(p[2] * r) * cos(p[1] * r), cos(p[2] * r) * sin(p[1] * r), sin(p[2] * r))
  2 * asin(min(sqrt(sum((u(a) - u(b))^2)) / 2, 1)) / r
}

test_that("summary() gives the quantiles of longest edges and spacing that brute force gives", {
  set.seed(3)
  plane <- matrix(runif(120), ncol = 2)
  plane <- rbind(plane, plane[1:3, ])  # repeated positions count once
  # Samples of affine dimension 2 in 4 dimensions and in space: triangles;
  # on a line in the plane: edges.
  flat <- cbind(matrix(runif(40), ncol = 2), 0.5, 0.25)
  collinear <- cbind(x = c(0, 1, 3, 7, 8), y = 2 * c(0, 1, 3, 7, 8))
  stretched <- cbind(x = runif(50, 0, 1000), t = runif(50, 0, 1))
  cases <- list(plane = list(points = plane), space = list(points = matrix(runif(150), ncol = 3)),
                d4 = list(points = matrix(runif(160), ncol = 4)),
                flat = list(points = flat), flat_space = list(points = flat[, 1:3]),
                collinear = list(points = collinear),
                rescaled = list(points = stretched, rescale = TRUE,
                                measured = apply(stretched, 2L, function(x) x / diff(range(x)))),
                line = list(points = matrix(c(5, 0, 2, 2, 2, 9, 1), ncol = 1)))
  for (case in names(cases)) {
    points <- cases[[case]]$points
    rescale <- isTRUE(cases[[case]]$rescale)
    tri <- suppressWarnings(triangulate(points, rescale = rescale))  # flat samples warn
    s <- summary(tri)
    measured <- if (rescale) cases[[case]]$measured else points
    truth <- brute_lengths(measured, simplices(tri))
    expect_equal(unname(s$longest_edge), unname(truth$longest), tolerance = 1e-12, info = case)
    expect_equal(unname(s$spacing), unname(truth$spacing), tolerance = 1e-12, info = case)
    expect_identical(names(s$longest_edge), names(truth$longest), info = case)
    # In the units max_edge takes.
    unit <- if (rescale) "rescaled coordinates, each to [0, 1], as max_edge takes them"
            else "units of the coordinates"
    expect_identical(s$unit, unit, info = case)
  }
})

test_that("on the sphere lengths are great-circle degrees, and max_edge has no candidates", {
  set.seed(4)
  lon_lat <- cbind(lon = c(runif(40, 170, 190) %% 360 - 180, 0), lat = c(runif(40, -20, 20), 89))
  tri <- triangulate(lon_lat, sphere = TRUE)
  s <- summary(tri)
  truth <- brute_lengths(lon_lat, simplices(tri), great_circle)
  expect_equal(unname(s$longest_edge), unname(truth$longest), tolerance = 1e-9)
  expect_equal(unname(s$spacing), unname(truth$spacing), tolerance = 1e-9)
  expect_identical(s$unit, "great-circle degrees")
  shown <- capture.output(print(s))
  expect_true(any(grepl("great-circle degrees", shown)))
  expect_false(any(grepl("to choose max_edge", shown)))
  expect_error(summary(tri, max_edge = 5), "summary(): 'max_edge' does not apply on the sphere",
               fixed = TRUE)
})

test_that("a max_edge triangulation measures all simplices; candidates drop as triangulate()", {
  set.seed(5)
  # Dense samples, sparse ones and a gap between.
  points <- rbind(cbind(runif(300, 0, 1), runif(300)), cbind(runif(30, 2, 3), runif(30)))
  unbounded <- summary(triangulate(points))
  cut <- triangulate(points, max_edge = 0.2)
  candidates <- c(0.05, 0.2, 0.5, 1.2)
  s <- summary(cut, max_edge = candidates)
  expect_identical(s[c("longest_edge", "spacing")], unbounded[c("longest_edge", "spacing")])
  expect_equal(s$simplices + s$dropped, unbounded$simplices)
  dropped <- vapply(candidates, function(e) summary(triangulate(points, max_edge = e))$dropped, 0)
  expect_equal(s$candidates, data.frame(max_edge = candidates, dropped = dropped))
  expect_gt(dropped[1], dropped[4])
  expect_gt(dropped[4], 0)
  shown <- capture.output(print(s))
  expect_true(any(grepl("simplices that max_edge would leave out", shown)))
  for (bad in list(0, -1, NA_real_, "1", numeric()))
    expect_error(summary(cut, max_edge = bad),
                 "summary(): 'max_edge' must be NULL or positive numbers", fixed = TRUE)
})

test_that("print() shows the lengths once measured, for the points as they are, and a guide", {
  set.seed(6)
  points <- matrix(runif(100), ncol = 2)
  tri <- triangulate(points)
  expect_output(print(tri), "edge lengths, to choose max_edge by: see summary()", fixed = TRUE)
  summary(tri)
  shown <- capture.output(print(tri))
  for (key in c("edge lengths (units of the coordinates), quantiles:", "longest edge", "spacing",
                "to choose max_edge", "summary(x, max_edge = c(...))"))
    expect_true(any(grepl(key, shown, fixed = TRUE)), info = key)
  # A copy whose points moved, or one saved and restored, is measured again.
  moved <- tri
  moved$points <- moved$points * 2
  expect_output(print(moved), "see summary()", fixed = TRUE)
  expect_equal(summary(moved)$spacing, 2 * summary(tri)$spacing)
  restored <- unserialize(serialize(tri, NULL))
  expect_output(print(restored), "see summary()", fixed = TRUE)
  expect_identical(summary(restored)$longest_edge, summary(tri)$longest_edge)
  rescaled <- triangulate(points, rescale = TRUE)
  summary(rescaled)
  expect_output(print(rescaled), "edge lengths (rescaled coordinates, each to [0, 1]", fixed = TRUE)
})

test_that("summary() of samples without edges has no lengths", {
  for (points in list(matrix(1, 1, 2), rbind(c(1, 2), c(1, 2)), matrix(3, 1, 1))) {
    s <- summary(suppressWarnings(triangulate(points)))  # samples at one point warn
    expect_true(all(is.na(c(s$longest_edge, s$spacing))))
    expect_output(print(s), "longest edge")
  }
})

test_that("plot() draws the simplices beyond max_edge apart, in the plane only", {
  set.seed(7)
  points <- rbind(cbind(runif(60, 0, 1), runif(60)), cbind(runif(10, 2, 3), runif(10)))
  tri <- triangulate(points, max_edge = 0.5)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  grDevices::dev.control("enable")
  # The gaps are one polygon, with an NA after each triangle, in the
  # device's display list.
  drawn <- function(...) {
    plot(...)
    entries <- grDevices::recordPlot()[[1]]
    polygons <- Filter(function(entry) identical(entry[[2]][[1]]$name, "C_polygon"), entries)
    if (length(polygons) == 0L) return(0)
    sum(is.na(polygons[[1]][[2]][[2]]))
  }
  expect_equal(drawn(tri), summary(tri)$dropped)
  expect_gt(drawn(tri), 0)
  expect_equal(drawn(tri, max_edge = 0.1), summary(tri, max_edge = 0.1)$candidates$dropped)
  expect_equal(drawn(triangulate(points)), 0)
  expect_invisible(plot(tri))
  expect_error(plot(triangulate(matrix(runif(30), ncol = 3))),
               "plot(): draws triangulations in the plane, not in 3 dimensions", fixed = TRUE)
  expect_error(plot(triangulate(cbind(lon = c(0, 10, 0), lat = c(0, 0, 10)), sphere = TRUE)),
               "plot(): draws triangulations in the plane, not on the sphere", fixed = TRUE)
  expect_error(plot(tri, max_edge = -1), "plot(): 'max_edge' must be one positive number",
               fixed = TRUE)
})
