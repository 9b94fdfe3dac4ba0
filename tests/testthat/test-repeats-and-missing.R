# Repeated points (`duplicate`) and samples without a value (`na.rm`) in two
# and more dimensions; the line is in test-approx.R.

kite <- rbind(c(0, 0), c(2, 0), c(0, 2), c(1, 3))

test_that("each duplicate rule gives its value at repeated points and blends it around", { without_shape_warnings({
  # The origin three times, (2, 0) twice, in mixed order.
  points <- rbind(kite, c(0, 0), c(2, 0), c(0, 0))
  values <- c(1, 3, 5, 7, 10, 6, 40)
  at_origin <- c(last = 40, mean = 17, median = 10)
  at_right <- c(last = 6, mean = 4.5, median = 4.5)
  queries <- rbind(c(0, 0), c(2, 0), c(1, 0), c(0.5, 0.5))
  for (rule in names(at_origin)) {
    want <- linear_interpolate(kite, c(at_origin[[rule]], at_right[[rule]], 5, 7), queries)
    for (d in 2:4) {
      embed <- function(p) cbind(p, matrix(0, nrow(p), d - 2L))
      got <- linear_interpolate(embed(points), values, embed(queries), duplicate = rule)
      expect_equal(got, want, tolerance = 1e-12, info = paste(rule, d))
    }
    expect_identical(want[1:2], c(at_origin[[rule]], at_right[[rule]]))
  }
  expect_identical(linear_interpolate(points, values, queries), linear_interpolate(points, values, queries,
                                                                                  duplicate = "last"))
})})

test_that("-0 and 0 are one position", {
  points <- rbind(kite, c(-0, 0), c(0, -0))
  expect_identical(linear_interpolate(points, c(1, 3, 5, 7, 2, 3), c(0, 0), duplicate = "mean"), 2)
  expect_error(linear_interpolate(points, 1:6, c(0, 0), duplicate = "error"), "rows 1, 5, 6", fixed = TRUE)
})

test_that("a position given once keeps the bits that mean() and median() give its value", {
  # A repeated position among single ones whose values are special: mean()
  # of NaN is NaN, median() of NaN is NA.
  points <- rbind(kite, c(5, 5), c(1, 1), c(5, 5))
  specials <- list(c(-0, NaN, NA, Inf, 1, 2, 4), c(1e-310, -Inf, -0, NaN, 1, 2, 3))
  for (values in specials) for (rule in c("mean", "median")) {
    summary <- match.fun(rule)
    merged <- linear_interpolate(points, values, points[1:6, ], duplicate = rule, na.rm = FALSE)
    summaries <- c(vapply(values[1:4], summary, 0), summary(values[c(5, 7)]), summary(values[6]))
    want <- linear_interpolate(points[1:6, ], summaries, points[1:6, ], na.rm = FALSE)
    expect_true(identical(merged, want, num.eq = FALSE), label = paste(rule, toString(values)))
  }
  groups <- Tavrel:::position_groups(rbind(c(1e308, -1e308), c(-1e308, 1e308), c(1e308, -1e308),
                                           c(2, 3), c(3, 2), c(2, 3)))
  expect_identical(groups, c(1L, 2L, 1L, 4L, 5L, 4L))
})

test_that("na.rm drops samples without a value before the duplicate rule applies", { without_shape_warnings({
  points <- rbind(kite, c(0, 0), c(0, 0))
  values <- c(1, 3, 5, NA, 9, NaN)
  queries <- rbind(c(0, 0), c(0.5, 0.5), c(1, 2))
  cases <- list(
    list(na.rm = TRUE, duplicate = "last", want = c(9, 6.5, NA)),
    list(na.rm = TRUE, duplicate = "mean", want = c(5, 4.5, NA)),
    list(na.rm = TRUE, duplicate = "median", want = c(5, 4.5, NA)),
    list(na.rm = FALSE, duplicate = "last", want = rep(NA_real_, 3)),
    list(na.rm = FALSE, duplicate = "mean", want = rep(NA_real_, 3)))
  for (case in cases) {
    got <- linear_interpolate(points, values, queries, na.rm = case$na.rm, duplicate = case$duplicate)
    expect_identical(is.na(got), is.na(case$want), info = paste(case$na.rm, case$duplicate))
    expect_equal(got[!is.na(got)], case$want[!is.na(case$want)], tolerance = 1e-12,
                 info = paste(case$na.rm, case$duplicate))
  }
  # (1, 3) has no value, so (1, 2) is outside the hull of the samples left.
  expect_identical(linear_interpolate(points, values, queries, na.rm = TRUE),
                   linear_interpolate(kite[1:3, ], c(9, 3, 5), queries))
  expect_error(linear_interpolate(points, values, c(0, 0), na.rm = TRUE, duplicate = "error"),
               "'points' repeats 1 position, in rows 1, 5 (see 'duplicate')", fixed = TRUE)
})})

test_that("na.rm and duplicate act the same in all three functions", {
  set.seed(31)
  sites <- as.matrix(expand.grid(x = 0:5, y = 0:5))
  points <- sites[sample(nrow(sites), 60, replace = TRUE), ]
  values <- rnorm(60)
  values[sample(60, 10)] <- NA
  axes <- list(x = seq(0, 5, 0.5), y = seq(0, 5, 0.25))
  nodes <- as.matrix(expand.grid(axes))
  for (rule in c("last", "mean", "median")) {
    want <- linear_interpolate(points, values, nodes, na.rm = TRUE, duplicate = rule)
    f <- linear_interpolator(points, values, na.rm = TRUE, duplicate = rule)
    expect_identical(f(nodes), want, info = rule)
    grid <- linear_interpolate_grid(points, values, axes, na.rm = TRUE, duplicate = rule)
    expect_identical(as.vector(grid$z), want, info = rule)
  }
})

test_that("an infinite value does not reach queries where its weight is zero", {
  # 0 * Inf would be NaN at the samples next to it and on the face opposite
  # it; a missing value there still gives NA (see above).
  for (d in 1:4) {
    points <- rbind(0, diag(d))
    values <- c(Inf, seq_len(d))
    # A point of the face opposite the origin, with exact coordinates.
    opposite <- if (d == 1L) 1 else c(0.5, 0.5, rep(0, d - 2L))
    queries <- rbind(diag(d), opposite, 0)
    want <- c(seq_len(d), if (d == 1L) 1 else 1.5, Inf)
    expect_identical(linear_interpolate(points, values, queries), want, info = d)
    entry <- switch(as.character(d), "1" = call_line(points[, 1], values, queries[, 1]),
                    "3" = call_space(points, values, queries), call_any_d(points, values, queries))
    expect_equal(entry[seq_len(d + 1)], want[seq_len(d + 1)], info = d)
  }
  expect_identical(linear_interpolate(c(0, 1, 2), c(Inf, 1, 2), 1),
                   stats::approx(c(0, 1, 2), c(Inf, 1, 2), 1)$y)
})

test_that("NA and NaN at corners of one simplex give the last of them in corner order", {
  # Where missing values flow into the sum (the line and space entry points),
  # which of two NaNs a sum keeps is up to the compiler; the last corner's
  # is the rule, so that every build gives the same NA or NaN. A fuzz case
  # that g++ and clang++ once told apart: the query at the NA sample, the NaN
  # one of weight 0.
  sliver <- matrix(c(0.33985520806163549, 0.093201056821271777, 0.033570511266589165,
                     0.1425729866605252, 0.25694597628898919, 0.15867575188167393,
                     0.40818724408745766, 0.42531801504082978, 0.98824602575041354,
                     0.97016778774559498, 0.97369933919981122, 0.95068305218592286), 4)
  tetrahedron <- rbind(0, diag(3))
  for (points in list(sliver, tetrahedron)) {
    queries <- rbind(points, colMeans(points))
    where <- locate(triangulate(points), queries)$samples
    for (missing in list(c(NA, NaN), c(NaN, NA))) {
      values <- c(missing, 0.2, 4.9406564584124654e-324)
      got <- call_space(points, values, queries)
      for (j in c(1, 2, 5)) {
        flowing <- Filter(function(s) is.na(values[s]), where[j, ])
        # identical() itself: testthat's comparison takes NA and NaN as equal
        expect_true(identical(got[j], values[flowing[length(flowing)]]),
                    label = paste(format(missing), j))
      }
    }
  }
  for (missing in list(c(NA, NaN), c(NaN, NA)))
    expect_true(identical(call_line(c(0, 1), missing, 0.5), missing[2]), label = format(missing))
})

test_that("a missing value reaches only the queries where its corner weighs", {
  # A 5 x 5 grid of samples with the middle one missing: every other sample
  # keeps its value, and so do the queries on the edges between samples
  # with values; only queries that weigh the middle sample are missing.
  grid <- as.matrix(expand.grid(x = 1:5, y = 1:5))
  values <- grid[, "x"] + 10 * grid[, "y"]
  values[13] <- NA
  expect_identical(linear_interpolate(grid, values, c(x = 3, y = 2), na.rm = FALSE), 23)
  at_samples <- linear_interpolate(grid, values, grid, na.rm = FALSE)
  expect_identical(which(is.na(at_samples)), 13L)
  expect_equal(at_samples[-13], values[-13], tolerance = 0)
  expect_identical(linear_interpolate(grid, values, c(2.5, 2), na.rm = FALSE), 22.5)
  # The weight matrix leaves such corners out too, so its product agrees.
  queries <- rbind(grid, c(2.5, 2), c(3, 3.25))
  product <- as.vector(barycentric_weights(triangulate(grid), queries) %*% values)
  interpolated <- linear_interpolate(grid, values, queries, na.rm = FALSE)
  expect_identical(is.na(product), is.na(interpolated))
  expect_identical(sum(is.na(product)), 2L)
  expect_equal(product, interpolated, tolerance = 1e-15)
  # Every path: at its own sample, and on a face whose other corners have values.
  for (d in 1:4) {
    points <- rbind(diag(d), 0, -diag(d))
    values <- as.double(c(seq_len(d), NA, -seq_len(d)))
    at_own <- linear_interpolate(points, values, points, na.rm = FALSE)
    expect_identical(is.na(at_own), is.na(values), info = d)
    expect_identical(at_own[!is.na(values)], values[!is.na(values)], info = d)
    if (d > 1L)  # the midpoint of the edge from e1 to e2, opposite the origin
      expect_identical(linear_interpolate(points, values, c(0.5, 0.5, rep(0, d - 2L)),
                                          na.rm = FALSE), 1.5,
                       info = d)
    expect_true(is.na(linear_interpolate(points, values, rep(0.1, d), na.rm = FALSE)), info = d)
  }
})

test_that("na.rm on a value matrix drops each column's missing samples alone", {
  set.seed(41)
  points <- matrix(runif(120), ncol = 2)
  values <- sapply(1:6, function(j) points[, 1] * j + points[, 2]^2)
  colnames(values) <- letters[1:6]
  values[c(3, 17), c(1, 4)] <- NA  # columns a and d share a pattern
  values[40, 2] <- NaN
  values[c(5, 9), 6] <- NA
  queries <- rbind(matrix(runif(400), ncol = 2), points)
  together <- linear_interpolate(points, values, queries, na.rm = TRUE)
  alone <- sapply(seq_len(ncol(values)), function(j) {
    linear_interpolate(points, values[, j], queries, na.rm = TRUE)
  })
  expect_identical(unname(together), unname(alone))
  expect_identical(colnames(together), letters[1:6])
  # One triangulation per pattern: a and d, b, c and e (no missing value), f.
  live_count <- function() .Call("tavrel_live_count", PACKAGE = "Tavrel")
  invisible(gc())
  before <- live_count()
  f <- linear_interpolator(points, values, na.rm = TRUE)
  expect_identical(live_count() - before, 4)
  expect_identical(unname(f(queries)), unname(alone))
  grids <- linear_interpolate_grid(points, values, list(seq(0, 1, 0.1), seq(0, 1, 0.2)),
                                   na.rm = TRUE)
  expect_identical(grids$d$z, linear_interpolate_grid(points, values[, "d"],
                                                      list(seq(0, 1, 0.1), seq(0, 1, 0.2)),
                                                      na.rm = TRUE)$z)
})

test_that("repeated points with different values warn under the default rule only", {
  points <- rbind(kite, kite[1:3, ])
  differing <- c(1, 3, 5, 7, 2, 4, 5)
  expect_warning(linear_interpolate(points, differing, c(0.5, 0.5)),
                 "linear_interpolate(): 2 points are given more than once with different values; the last value is kept, see 'duplicate'",
                 fixed = TRUE)
  expect_warning(linear_interpolate(c(0, 1, 1), c(0, 1, 2), 0.5),
                 "1 point is given more than once with different values; they make a step",
                 fixed = TRUE)
  silent <- list(list(differing, "last"), list(c(1, 3, 5, 7, 1, 3, 5), c("last", "mean", "median", "error")),
                 list(differing, "mean"))
  for (case in silent)
    expect_silent(linear_interpolate(points, case[[1]], c(0.5, 0.5), duplicate = case[[2]]))
  # NA twice is equal; NA and a number differ. With na.rm the NA is gone first.
  expect_silent(linear_interpolate(points, c(NA, 3, 5, 7, NA, 3, 5), c(0.5, 0.5), na.rm = FALSE))
  expect_warning(linear_interpolate(points, c(NA, 3, 5, 7, 1, 3, 5), c(0.5, 0.5), na.rm = FALSE),
                 "1 point")
  expect_silent(linear_interpolate(points, c(NA, 3, 5, 7, 1, 3, 5), c(0.5, 0.5), na.rm = TRUE))
  tri <- triangulate(points)
  expect_warning(linear_interpolate(tri, differing, c(0.5, 0.5)), "2 points are given")
})
