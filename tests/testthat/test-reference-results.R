# Every entry point against results saved before its internals were rewritten
# (tools/reference-results.R made them): random samples, decimal grids,
# cocircular, collinear, coplanar and repeated points, in 1 to 5 dimensions.

reference <- readRDS(test_path("fixtures", "reference-results.rds"))

# On the nearly collinear decimal points (x, 2x + 1) the saved values at two
# grid nodes came from a floating-point solve on a sliver and were off; these
# are their exact values, checked in rational arithmetic over all triangles.
corrected <- list(plane_collinear = c(`1/6, 4/3` = 0.14788224454034737,
                                      `1/3, 5/3` = -0.30731558284637284))

test_that("every entry point gives the saved results", {
  for (name in names(reference)) for (path in names(reference[[name]]$results)) {
    case <- reference[[name]]
    want <- case$results[[path]]
    got <- call_path(path, case)
    fixed <- which(abs(got - want) > 1e-12)
    if (!is.null(corrected[[name]])) {
      expect_equal(got[fixed], unname(corrected[[name]]), tolerance = 1e-15, label = name)
      want[fixed] <- got[fixed]
    }
    expect_identical(is.na(got), is.na(want), label = paste(name, path))
    expect_equal(got, want, tolerance = 1e-12, label = paste(name, path))
  }
})

test_that("the saved results do not depend on the order of the samples", {
  set.seed(13)
  for (name in names(reference)) for (path in names(reference[[name]]$results)) {
    case <- reference[[name]]
    shuffled <- sample(nrow(case$samples))
    # A tie on the line keeps input order, and repeated points keep the last
    # value: reverse their roles only where order cannot matter.
    if (startsWith(name, "line_ties") || endsWith(name, "repeated")) next
    case$samples <- case$samples[shuffled, , drop = FALSE]
    case$values <- case$values[shuffled]
    expect_equal(call_path(path, case), call_path(path, reference[[name]]),
                 tolerance = 1e-12, label = paste(name, path))
  }
})

test_that("grid walks give what the same nodes give as scattered queries", {
  set.seed(14)
  axes <- list(seq(-0.1, 1.1, length.out = 23), seq(0, 1, by = 0.05), c(0.5, 0.25, 0.75))
  for (name in c("line_random", "plane_grid", "plane_random", "space_random", "space_grid",
                 "d4_random")) {
    case <- reference[[name]]
    d <- ncol(case$samples)
    grid_axes <- if (d <= 3) axes[seq_len(d)] else rep(list(c(0.2, 0.5, 0.8)), d)
    nodes <- as.matrix(expand.grid(grid_axes))
    path <- if (d == 1) "line" else if (d == 3) "space" else "any"
    built <- .Call("tavrel_triangulate", path, d, point_major(case$samples), Inf, 1L,
                   PACKAGE = "Tavrel")
    got <- .Call("tavrel_evaluate", built, case$values, 1L, grid_axes, "none", NA_real_, -1, 1L,
                 FALSE, "linear_interpolate", PACKAGE = "Tavrel")
    want <- if (d == 1) call_line(point_major(case$samples), case$values, nodes[, 1])
            else if (d == 3) call_space(case$samples, case$values, nodes)
            else call_any_d(case$samples, case$values, nodes)
    expect_equal(got, want, tolerance = 1e-12, label = name)
  }
})
