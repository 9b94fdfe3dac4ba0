# Generated hostile input for the entry points and the R functions, and the
# checks every call must pass: it returns a double vector with one element per
# query or raises an R error with a clear message, and where an independent
# check applies (an affine field, the values at the samples, stats::approx on
# a line) its values are right. test-fuzz.R runs a short fixed-seed round,
# tools/fuzz.R a long one.

special_doubles <- c(NaN, NA, Inf, -Inf, 1e308, -1e308, 1e-308, -1e-308, 5e-324, 0)

# Errors the entry points may raise on any input: the argument checks, a
# singular barycentric solve, a CGAL failure, an allocation failure.
clear_error <- paste0("^(linear_interpolate(_1|_3|_d|_grid|or)?\\(\\): .+|Bad matrix|",
                      "CGAL failure \\(.+\\): .*|not enough memory)$")

pick <- function(x) x[[sample.int(length(x), 1L)]]

# n points of d coordinates (one per row) in a random shape. `rank` is the
# dimension of their affine hull when the shape guarantees one, else NA.
sample_shape <- function(n, d) {
  shape <- pick(c("uniform", "scaled", "anisotropic", "offset", "equal", "flat",
                  "nearly_flat", "sphere", "decimal_grid", "duplicates"))
  unit <- matrix(runif(n * d), n, d)
  points <- switch(shape,
    uniform = unit,
    scaled = unit * 10^runif(1L, -300, 300),
    anisotropic = sweep(unit, 2L, 10^runif(d, -150, 150), "*"),
    offset = 1e8 + unit * 10^runif(1L, -6, 0),
    equal = matrix(runif(d), n, d, byrow = TRUE),
    flat = flat_points(n, d, sample.int(max(d - 1L, 1L), 1L) - 1L),
    nearly_flat = flat_points(n, d, d - 1L) + 1e-15 * unit,
    sphere = sphere_points(n, d),
    decimal_grid = decimal_grid_points(n, d),
    duplicates = unit[sample.int(max(n %/% 2L, 1L), n, replace = TRUE), , drop = FALSE])
  list(shape = shape, points = points,
       rank = switch(shape, equal = 0L, flat = attr(points, "rank"), NA_integer_))
}

# Points on a random affine subspace of dimension `rank` (collinear, coplanar
# and so on), with coordinates that are not round.
flat_points <- function(n, d, rank) {
  basis <- matrix(rnorm(max(rank, 1L) * d), max(rank, 1L), d)
  weights <- matrix(runif(n * max(rank, 1L)), n, max(rank, 1L)) * (rank > 0L)
  points <- sweep(weights %*% basis, 2L, rnorm(d), "+")
  structure(points, rank = as.integer(rank))
}

sphere_points <- function(n, d) {
  x <- matrix(rnorm(n * d), n, d)
  x / sqrt(rowSums(x^2))
}

# Multiples of 0.1 on a small grid: many exactly cospherical and coplanar
# subsets, and coordinates that are not binary fractions.
decimal_grid_points <- function(n, d) {
  matrix(sample(0:4, n * d, replace = TRUE) / 10, n, d)
}

# Replaces a few elements of x by special doubles.
sprinkle_specials <- function(x, rate = 0.1) {
  hit <- runif(length(x)) < rate
  x[hit] <- sample(special_doubles, sum(hit), replace = TRUE)
  x
}

# Random convex combinations of the points, pulled halfway to their centroid
# so that they lie inside the hull by a margin when the points span space.
inside_queries <- function(points, m) {
  n <- nrow(points)
  if (m == 0L) return(points[0L, , drop = FALSE])
  w <- matrix(rexp(m * n), m, n)
  combos <- (w / rowSums(w)) %*% points
  0.5 * combos + 0.5 * matrix(colMeans(points), m, ncol(points), byrow = TRUE)
}

# Queries of every kind: inside, at the samples, far outside, non-finite.
# Attribute "kind" says which rows are which.
mixed_queries <- function(points, m) {
  d <- ncol(points)
  at_samples <- sample.int(nrow(points), min(m, nrow(points)))
  structure(rbind(inside_queries(points, m),
                  points[at_samples, , drop = FALSE],
                  far_outside(points, 2L), non_finite_queries(2L, d)),
            kind = rep(c("inside", "sample", "outside", "special"),
                       c(m, length(at_samples), 2L, 2L)))
}

# Beyond the hull along every axis (or not finite, for samples near 1e308).
far_outside <- function(points, m) {
  d <- ncol(points)
  matrix(sample(c(-1, 1), m * d, replace = TRUE) * (4 * max(abs(points)) + 1e10), m, d)
}

# Points in the unit cube with one coordinate NaN, NA or infinite.
non_finite_queries <- function(m, d) {
  x <- matrix(runif(m * d), m, d)
  x[cbind(seq_len(m), sample.int(d, m, replace = TRUE))] <- sample(c(NaN, NA, Inf, -Inf), m, TRUE)
  x
}

affine_values <- function(points) {
  drop(0.5 + points %*% seq(-1, 1, length.out = ncol(points)))
}

# ---- Cases ----
# A case is a call of an entry point or R function, the number of results it
# must give (NULL when it must fail), and a check of the values it gives.

fuzz_case <- function(label, call, length = NULL, check = NULL, error = clear_error) {
  list(label = label, call = call, length = length, check = check, error = error)
}

call_entry <- function(entry, d, points, values, queries) {
  switch(entry,
         line = .Call("linear_interpolate_1", points, values, queries, PACKAGE = "Tavrel"),
         space = .Call("linear_interpolate_3", points, values, queries, PACKAGE = "Tavrel"),
         any_d = .Call("linear_interpolate_d", d, points, values, queries, PACKAGE = "Tavrel"))
}

entry_dimension <- function(entry) {
  switch(entry, line = 1L, space = 3L, any_d = pick(list(1L, 2L, 2L, 3L, 4L, 5L)))
}

# Valid input of a random shape, with the independent checks that apply.
geometry_case <- function(entry) {
  d <- entry_dimension(entry)
  n <- pick(list(1L, 2L, 3L, d + 1L, sample.int(60L, 1L)))
  shape <- sample_shape(n, d)
  points <- shape$points
  hostile <- runif(1L) < 0.25
  if (hostile) points[] <- sprinkle_specials(points)
  affine <- runif(1L) < 0.8
  values <- if (affine) affine_values(points) else sprinkle_specials(runif(n))
  queries <- mixed_queries(points, pick(list(0L, 1L, 5L, 40L)))
  label <- sprintf("%s d=%d n=%d %s%s", entry, d, n, shape$shape, if (hostile) " hostile" else "")
  coordinates <- as.double(t(points))
  q <- as.double(t(queries))
  checks <- if (hostile || !all(is.finite(values))) NULL
            else value_checks(entry, shape, values, affine, queries)
  fuzz_case(label, function() call_entry(entry, d, coordinates, values, q),
            length = nrow(queries), check = checks)
}

# The checks of results on finite samples: the affine field reproduced where
# a value is given, a value inside the hull of samples that surely span space,
# the last value at a sample (on a line: no ties), stats::approx on a line.
value_checks <- function(entry, shape, values, affine, queries) {
  points <- shape$points
  d <- ncol(points)
  kind <- attr(queries, "kind")
  expected <- if (affine) affine_values(queries) else rep(NA_real_, nrow(queries))
  at_sample <- last_value_at(points, values, queries[kind == "sample", , drop = FALSE])
  spans <- if (d == 1L) diff(range(points)) > 1e-9 * max(abs(points))
           else identical(shape$rank, d) ||
             (shape$shape %in% c("uniform", "offset", "sphere") && nrow(points) > 2L * d + 2L)
  tol <- 1e-6 * max(abs(values), 1)
  function(result) {
    given <- !is.na(result) & !is.na(expected)
    if (any(abs(result[given] - expected[given]) > tol)) return("affine field not reproduced")
    if (spans && anyNA(result[kind == "inside"])) return("NA inside the hull")
    if (any(!is.na(result[kind %in% c("outside", "special")]))) return("a value outside the hull")
    if (entry == "line") return(line_check(points[, 1L], values, queries[, 1L], result))
    if (!all_close(result[kind == "sample"], at_sample, 1e-12 * max(abs(values))))
      return("not the last value at a sample")
    NULL
  }
}

# The value of the last occurrence of each query point among the samples.
last_value_at <- function(points, values, queries) {
  key <- function(x) apply(x, 1L, function(row) paste(sprintf("%a", row), collapse = " "))
  values[nrow(points) + 1L - match(key(queries), rev(key(points)))]
}

# On a line the result is stats::approx on (min x, max x], NA elsewhere; ties
# make steps that approx does not model, so they are left out.
line_check <- function(x, values, queries, result) {
  if (anyDuplicated(x) || length(x) < 2L) return(NULL)
  inside <- is.finite(queries) & queries > min(x) & queries <= max(x)
  if (!all(is.na(result[!inside]))) return("a value outside (min x, max x]")
  peer <- stats::approx(x, values, queries[inside])$y
  # approx() takes the difference of neighbouring values, which overflows
  # between values near -1e308 and 1e308: no verdict there.
  judged <- is.finite(peer) | !all(is.finite(values))
  if (!all_close(result[inside][judged], peer[judged], 1e-9 * max(abs(values), 1)))
    return("differs from stats::approx")
  NULL
}

# Values within `tol` of the finite `expected` ones; a missing value is off.
all_close <- function(result, expected, tol) {
  !anyNA(result) && all(abs(result - expected) <= tol)
}

# ---- Arguments the entry points must reject ----

wrong_types <- list(integer = 1:6, character = letters[1:6], logical = rep(TRUE, 6),
                    list = as.list(1:6), null = NULL, complex = complex(6))

argument_case <- function(entry) {
  good <- list(dimension = 2L, points = runif(6), values = runif(3), queries = runif(4))
  if (entry == "space") good$points <- runif(9)
  if (entry == "line") good$points <- runif(3)
  what <- pick(c("type", "too_few_points", if (entry == "any_d") "dimension"))
  args <- good
  if (what == "type") {
    slot <- pick(c("points", "values", "queries"))
    args[slot] <- list(pick(wrong_types))
    message <- sprintf("'%s' must be a double vector", slot)
  } else if (what == "too_few_points") {
    args$points <- args$points[seq_len(sample.int(length(args$points), 1L) - 1L)]
    message <- "'points' has .* too few"
  } else {
    args["dimension"] <- list(pick(list(0L, -1L, -.Machine$integer.max, .Machine$integer.max, NA_integer_,
                                        integer(0), 2, "2", NULL, TRUE)))
    message <- "'dimension' must be"
  }
  fuzz_case(sprintf("%s rejects %s", entry, what),
            function() call_entry(entry, args$dimension, args$points, args$values, args$queries),
            error = message)
}

# Empty vectors, queries whose length is not a multiple of d, and a dimension
# far larger than the data: valid calls that give 0 or a few results. (The
# cost of a triangulation grows with the cube of d: 2 samples in d = 1000
# take most of a minute.)
edge_case <- function(entry) {
  d <- if (entry == "any_d" && runif(1L) < 0.3) 60L else entry_dimension(entry)
  n <- sample(0:3, 1L)
  points <- runif(n * d + sample.int(3L, 1L) - 1L)
  values <- runif(n)
  queries <- runif(sample(0:3, 1L) * d + sample.int(d, 1L) - 1L)
  fuzz_case(sprintf("%s edge d=%d n=%d", entry, d, n),
            function() call_entry(entry, d, points, values, queries),
            length = length(queries) %/% d)
}

# A case of one of the three entry points: valid input of a random shape,
# rejected arguments, or edge cases.
entry_case <- function(entry) {
  kind <- sample(c("geometry", "argument", "edge"), 1L, prob = c(0.8, 0.1, 0.1))
  switch(kind, geometry = geometry_case(entry), argument = argument_case(entry),
         edge = edge_case(entry))
}

# ---- Running ----

# The functions fuzzed and the generator of a case of each (helper-fuzz-functions.R).
fuzz_targets <- c(linear_interpolate_1 = "line_case", linear_interpolate_3 = "space_case",
                  linear_interpolate_d = "any_d_case", linear_interpolate = "interpolate_case",
                  linear_interpolate_grid = "grid_case", linear_interpolator = "interpolator_case",
                  predict = "predict_case", triangulate = "triangulate_case",
                  locate = "locate_case", simplices = "simplices_case",
                  barycentric_weights = "weights_case",
                  linear_interpolate_raster = "raster_case", sphere = "sphere_case",
                  linear_gradient = "gradient_case", max_edge = "max_edge_case",
                  tiles = "tiles_case", file_source = "file_source_case")

# The suggested packages that a target's cases need.
target_packages <- c(linear_interpolate_raster = "terra", file_source = "terra")

# The targets whose packages are installed: the others are left out.
installed_targets <- function() {
  missing <- !vapply(target_packages, requireNamespace, NA, quietly = TRUE)
  setdiff(names(fuzz_targets), names(target_packages)[missing])
}

line_case <- function() entry_case("line")
space_case <- function() entry_case("space")
any_d_case <- function() entry_case("any_d")

# NULL when the case of an entry point behaved, else what went wrong.
run_case <- function(case) {
  outcome <- tryCatch(case$call(), error = function(e) e)
  if (inherits(outcome, "error")) {
    message <- conditionMessage(outcome)
    if (!grepl(case$error, message) || !grepl(clear_error, message))
      return(sprintf("unexpected error: %s", message))
    return(NULL)
  }
  if (is.null(case$length)) return("no error")
  if (!is.double(outcome) || !is.null(attributes(outcome)) || length(outcome) != case$length)
    return(sprintf("result is %s of length %d, not %d doubles", typeof(outcome),
                   length(outcome), case$length))
  if (is.null(case$check)) NULL else case$check(outcome)
}

# A case's own seed, so that one case can be made again alone:
# set.seed(seed); run_any(make_case(target)).
case_seed <- function(seed, target, i) {
  as.integer((seed * 1000003 + match(target, names(fuzz_targets)) * 100000007 + i) %% 2147483647)
}

make_case <- function(target) get(fuzz_targets[[target]])()

# A check that fails with an R error is a problem of the case, not of the run.
run_any <- function(case) {
  tryCatch(if (is.null(case$target)) run_case(case) else run_function_case(case),
           error = function(e) sprintf("the check failed: %s", conditionMessage(e)))
}

# Runs the cases numbered `cases` of `target` from `seed`; returns the
# failures, a data frame of the target, the case's seed, label and problem.
fuzz_target <- function(target, cases, seed) {
  problems <- lapply(cases, function(i) {
    set.seed(case_seed(seed, target, i))
    case <- make_case(target)
    problem <- run_any(case)
    if (!is.null(problem))
      data.frame(target = target, seed = case_seed(seed, target, i), label = case$label,
                 problem = problem)
  })
  do.call(rbind, c(list(data.frame(target = character(0), seed = integer(0),
                                   label = character(0), problem = character(0))), problems))
}

# `count` cases of every target; the failures of all of them.
fuzz <- function(count, seed, targets = installed_targets()) {
  do.call(rbind, lapply(targets, fuzz_target, cases = seq_len(count), seed = seed))
}

# A fuzz run that prints, per function, its cases, problems and time (summed
# over processes), then the problems; TRUE when no case misbehaved. Each
# target's cases go in `blocks` pieces through `apply`, which a parallel
# lapply spreads over processes.
report_fuzz <- function(count, seed, targets = installed_targets(), apply = lapply,
                        blocks = 1L) {
  pieces <- expand.grid(block = seq_len(blocks), target = targets, stringsAsFactors = FALSE)
  runs <- apply(seq_len(nrow(pieces)), function(p) {
    cases <- seq_len(count)[(seq_len(count) - 1L) %% blocks + 1L == pieces$block[p]]
    elapsed <- system.time(problems <- fuzz_target(pieces$target[p], cases, seed))[["elapsed"]]
    list(problems = problems, elapsed = elapsed)
  })
  problems <- do.call(rbind, lapply(runs, `[[`, "problems"))
  for (target in targets) {
    elapsed <- sum(vapply(runs[pieces$target == target], `[[`, 0, "elapsed"))
    cat(sprintf("fuzz %-26s %7d cases from seed %d in %5.0f s, %d problems\n", target,
                count, seed, elapsed, sum(problems$target == target)))
  }
  cat(with(problems, sprintf("%s, case seed %d (%s): %s\n", target, seed, label, problem)),
      sep = "")
  nrow(problems) == 0L
}
