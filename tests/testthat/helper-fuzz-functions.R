# Fuzz cases of the exported R functions, each with checks that do not go
# through the function itself: the duplicate rules and the nearest sample by
# exhaustive search, the nearest hull point by projection onto the hull's
# facets, the Delaunay property by the empty circumsphere, and results that
# must be bit-identical across threads, chunks, reused triangulations,
# reordered columns and the other queries of a call. helper-fuzz.R runs them.

# ---- Scenarios: samples, values, queries and the rules of one call ----

# Shapes whose hull in the plane and in space is well enough conditioned for
# a brute-force projection to agree with the core to 1e-9.
tame_shapes <- c("uniform", "sphere", "decimal_grid", "duplicates")

# Few samples and queries, so that 100,000 cases per function run in minutes.
fuzz_scenario <- function(d = pick(list(1L, 2L, 2L, 3L, 4L)), columns = 1L) {
  n <- pick(list(1L, 2L, d + 1L, sample.int(20L, 1L), sample.int(20L, 1L)))
  shape <- sample_shape(n, d)
  points <- shape$points
  hostile <- runif(1L) < 0.15
  if (hostile) points[] <- sprinkle_specials(points, 0.05)
  affine <- runif(1L) < 0.5
  values <- if (affine) affine_values(points) else runif(n)
  if (runif(1L) < 0.15) values[sample.int(n, 1L)] <- NA
  if (columns > 1L) values <- cbind(values, matrix(runif(n * (columns - 1L)), n))
  finite <- points[rowSums(!is.finite(points)) == 0, , drop = FALSE]
  queries <- if (nrow(finite) > 0L) with_near_outside(mixed_queries(finite, pick(list(0L, 1L, 5L, 20L))), finite)
             else structure(non_finite_queries(2L, d), kind = rep("special", 2L))
  list(shape = shape$shape, rank = if (hostile) NA_integer_ else shape$rank, points = points,
       values = values, affine = affine && columns == 1L, queries = queries, d = d)
}

# Two queries outside the hull, but not far: beyond twice the samples'
# largest distance r from their centroid, where the nearest hull point is
# well conditioned. Attribute "clearance": at least r away from the hull.
with_near_outside <- function(queries, points) {
  centre <- colMeans(points)
  radius <- sqrt(max(colSums((t(points) - centre)^2)))
  if (!is.finite(radius)) return(queries)
  directions <- matrix(rnorm(2L * ncol(points)), 2L)
  near <- sweep(directions / sqrt(rowSums(directions^2)) * radius * runif(2L, 2, 3), 2L,
                centre, "+")
  structure(rbind(queries, near), kind = c(attr(queries, "kind"), "near", "near"),
            clearance = radius)
}

random_rules <- function() {
  list(na.rm = runif(1L) < 0.5, duplicate = pick(duplicate_modes),
       extrapolate = pick(outside_rules), fill = pick(list(NA, NaN, -7, 0, Inf)),
       tolerance = pick(list(NULL, NULL, 0, 1e-3, 10^runif(1L, -15, -1))))
}

duplicate_modes <- c("last", "mean", "median", "error")
outside_rules <- c("none", "nearest", "boundary", "linear")

# The samples as the duplicate rule defines them: non-finite points and (with
# na.rm) rows without any value dropped, then one sample per position (-0 and
# 0 alike) holding the last, the mean or the median of its values.
reference_samples <- function(points, values, na.rm, duplicate) {
  values <- as.matrix(values)
  keep <- rowSums(!is.finite(points)) == 0
  if (na.rm) keep <- keep & rowSums(!is.na(values)) > 0
  points <- points[keep, , drop = FALSE] + 0
  values <- values[keep, , drop = FALSE]
  key <- apply(points, 1L, function(row) paste(sprintf("%a", row), collapse = " "))
  groups <- split(seq_along(key), factor(key, unique(key)))
  merge <- switch(duplicate, mean = mean, median = stats::median,
                  function(x) x[length(x)])
  merged <- vapply(groups, function(rows) apply(values[rows, , drop = FALSE], 2L, merge),
                   numeric(ncol(values)))
  first <- vapply(groups, `[`, 1L, 1L)
  list(points = points[first, , drop = FALSE],
       values = matrix(merged, length(groups), ncol(values), byrow = TRUE),
       repeated = any(lengths(groups) > 1L))
}

# Squared distances from q to the rows of p over the square of their
# attribute `scale`. The differences come before the scaling against
# overflow, so that points close together far from the origin keep their
# digits.
scaled_distances <- function(p, q) {
  difference <- t(p) - q
  halved <- !all(is.finite(difference))
  if (halved) difference <- t(p) / 2 - q / 2
  s <- max(abs(difference), 1e-300)
  structure(colSums((difference / s)^2), scale = s * (1 + halved))
}

# The values of the samples nearest q: all that tie within rounding.
nearest_values <- function(reference, q, column) {
  distance <- scaled_distances(reference$points, q)
  reference$values[distance <= min(distance) * (1 + 1e-9), column]
}

# The values at the nearest point of the hull of `points` (plane or space)
# to q, as intervals (rows lo, hi) of all facets that tie: a projection onto
# every edge or facet, and the blend of its corners. Where other samples lie
# in the facet's line or plane, the hull leaves them out or splits the face
# otherwise than the triangulation, whose face may hold a sliver of them:
# there any value between theirs may be the interpolant's.
hull_value <- function(points, values, q) {
  if (ncol(points) == 2L) {
    hull <- grDevices::chull(points)
    facets <- cbind(hull, c(hull[-1L], hull[1L]))
  } else {
    facets <- geometry::convhulln(points)
  }
  weights <- lapply(seq_len(nrow(facets)), function(f) facet_weights(q, points[facets[f, ], , drop = FALSE]))
  nearest <- t(vapply(seq_len(nrow(facets)), function(f) {
    drop(weights[[f]] %*% points[facets[f, ], , drop = FALSE])
  }, q))
  distance <- colSums((t(nearest) - q)^2)
  tied <- which(distance <= min(distance) * (1 + 1e-9))
  reach <- 1e-9 * max(abs(points))
  t(vapply(tied, function(f) {
    corners <- facets[f, ]
    face <- c(corners, in_face(points, corners, reach))
    if (length(face) > length(corners)) return(range(values[face]))
    rep(sum(weights[[f]] * values[corners]), 2L)
  }, numeric(2)))
}

# The rows of `points` other than `corners` within `reach` of the line or
# plane through those.
in_face <- function(points, corners, reach) {
  others <- setdiff(seq_len(nrow(points)), corners)
  if (length(others) == 0L) return(integer(0))
  edges <- qr(t(points[corners[-1L], , drop = FALSE]) - points[corners[1L], ])
  offsets <- qr.resid(edges, t(points[others, , drop = FALSE]) - points[corners[1L], ])
  others[colSums(offsets^2) <= reach^2]
}

# Whether hull_value() can find the hull's facets: chull() in the plane, the
# geometry package (suggested, not required) in space.
hull_facets_known <- function(d) {
  d == 2L || (d == 3L && requireNamespace("geometry", quietly = TRUE))
}

# Weights of the nearest point of a segment or triangle (the rows of
# `corners`) to q.
facet_weights <- function(q, corners) {
  if (nrow(corners) == 2L) {
    e <- corners[2L, ] - corners[1L, ]
    t <- min(max(sum((q - corners[1L, ]) * e) / sum(e^2), 0), 1)
    return(c(1 - t, t))
  }
  e <- t(corners[2:3, ]) - corners[1L, ]
  st <- tryCatch(solve(crossprod(e), crossprod(e, q - corners[1L, ])), error = function(e) NULL)
  candidates <- if (!is.null(st) && all(st >= 0) && sum(st) <= 1) list(c(1 - sum(st), st))
  for (pair in list(1:2, c(1L, 3L), 2:3)) {
    w <- c(0, 0, 0)
    w[pair] <- facet_weights(q, corners[pair, ])
    candidates <- c(candidates, list(w))
  }
  distance <- vapply(candidates, function(w) sum((drop(w %*% corners) - q)^2), 0)
  candidates[[which.min(distance)]]
}

# Whether the distinct samples span their space: TRUE or FALSE when that is
# sure, NA when rounding may decide it (the triangulations decide exactly).
# Sure means thick against their spread and against the rounding of
# coordinates as large as theirs, which moves queries inside by as much.
sure_span <- function(points) {
  d <- ncol(points)
  if (nrow(points) <= d) return(FALSE)
  size <- max(abs(points), 1e-300)
  centred <- sweep(points, 2L, points[1L, ]) / size
  if (!all(is.finite(centred))) return(NA)
  singular <- svd(centred, 0, 0)$d
  thick <- singular > max(1e-6 * singular[1L], 1e3 * .Machine$double.eps)
  if (length(singular) == d && all(thick)) TRUE else NA
}

# ---- Checks of interpolated values ----

# NULL, or what is wrong with the values `result` (one column per value set)
# of the scenario's queries under the rules.
# With na.rm each column drops its own missing samples.
check_interpolation <- function(result, scenario, rules) {
  values <- as.matrix(scenario$values)
  result <- as.matrix(result)
  for (column in seq_len(ncol(result))) {
    reference <- reference_samples(scenario$points, values[, column, drop = FALSE], rules$na.rm,
                                   rules$duplicate)
    problem <- check_column(result[, column], scenario, rules, reference, 1L)
    if (!is.null(problem)) return(problem)
  }
  NULL
}

check_column <- function(result, scenario, rules, reference, column) {
  queries <- scenario$queries
  kind <- attr(queries, "kind")
  values <- reference$values[, column]
  complete <- !anyNA(values)
  d <- scenario$d
  tied_line <- d == 1L && rules$duplicate == "last" && reference$repeated
  if (!tied_line) {
    # A sample's own value, whatever is missing around it: a corner of weight
    # zero takes no part.
    at <- which(kind == "sample")
    matched <- match_rows(queries[at, , drop = FALSE], reference$points)
    known <- !is.na(matched) & !is.na(values[matched])  # na.rm may have dropped the sample
    if (!identical(result[at[known]], values[matched[known]]))
      return("not the value of the duplicate rule at a sample")
  }
  spans <- isTRUE(sure_span(reference$points))
  # The queries inside the samples' hull stay inside unless na.rm drops some.
  kept_all <- !(rules$na.rm && anyNA(as.matrix(scenario$values)[, column]))
  if (complete && kept_all && spans && d > 1L && any(is.na(result[kind == "inside"])))
    return("NA inside the hull")
  if (complete && kept_all && scenario$affine && !tied_line) {
    # Samples that may not span their space have queries off their hull by
    # rounding, which take the fill or the nearest sample.
    to_sample <- rules$extrapolate == "nearest" || (d == 1L && rules$extrapolate == "boundary")
    inside <- kind == "inside" & !is.na(result) &
      (spans | (!to_sample & !(result %in% rules$fill)))
    expected <- affine_values(queries[inside, , drop = FALSE])
    if (any(abs(result[inside] - expected) > 1e-6 * max(abs(values), 1)))
      return("affine field not reproduced")
  }
  special <- kind == "special"
  if (!all(is.na(result[special])))
    return("a value at a query with a non-finite coordinate")
  # Near queries count as outside when the tolerance does not reach them.
  reach <- if (is.null(rules$tolerance)) 1e-12 * max(abs(scenario$points[is.finite(scenario$points)]), 0)
           else rules$tolerance
  near <- kind == "near" & isTRUE(attr(queries, "clearance") > 2 * reach)
  far <- which((kind == "outside" | near) & rowSums(!is.finite(queries)) == 0)
  for (i in far) {
    problem <- check_outside(result[i], queries[i, ], scenario, rules, reference, column,
                             complete && !tied_line)
    if (!is.null(problem)) return(problem)
  }
  NULL
}

# The number of the row of `points` equal to each row of `x`.
match_rows <- function(x, points) {
  key <- function(m) apply(m + 0, 1L, function(row) paste(sprintf("%a", row), collapse = " "))
  match(key(x), key(points))
}

# A query far outside the hull: fill, the nearest sample's value, or the
# value at the nearest hull point (by projection where that is well posed,
# else at least within the range of the values).
check_outside <- function(value, q, scenario, rules, reference, column, complete) {
  n <- nrow(reference$points)
  if (rules$extrapolate == "none" || n == 0L) {
    if (!identical(value, as.double(rules$fill))) return("not 'fill' outside the hull")
    return(NULL)
  }
  if (!complete || squares_overflow(c(reference$points, q))) return(NULL)
  spans <- sure_span(reference$points)
  if (rules$extrapolate == "linear") return(linear_outside(value, q, scenario, rules, reference, spans))
  if (rules$extrapolate == "nearest" || scenario$d == 1L) {
    if (!(value %in% nearest_values(reference, q, column)))
      return(sprintf("not the nearest sample's value outside (%s)", rules$extrapolate))
    return(NULL)
  }
  is_fill <- identical(value, as.double(rules$fill))
  if (isFALSE(spans) && !is_fill)
    return("not 'fill' for boundary outside samples that do not span their space")
  if (!isTRUE(spans)) return(NULL)
  values <- reference$values[, column]
  if (scenario$shape %in% tame_shapes && hull_facets_known(scenario$d)) {
    expected <- hull_value(reference$points, values, q)
    # Far away, the nearest point moves along the hull by the rounding of
    # the distance: the tolerance grows with distance over diameter.
    distance <- scaled_distances(reference$points, q)
    reach <- max(1, sqrt(max(distance)) * attr(distance, "scale") / max(dist(reference$points)))
    slack <- 1e-9 * reach * max(abs(values), 1)
    if (!isTRUE(any(value >= expected[, 1L] - slack & value <= expected[, 2L] + slack)))
      return("not the value at the nearest hull point")
  } else if (!isTRUE(value >= min(values) - 1e-9 && value <= max(values) + 1e-9)) {
    return("a boundary value outside the range of the values")
  }
  NULL
}

# "linear" far outside: fill beyond samples that surely do not span their
# space (in the plane and up), else an affine field continued, where the
# simplices are tame enough for the extrapolation to keep its digits: the
# slivers of a decimal grid's cospherical samples amplify the rounding of
# their values without bound.
linear_outside <- function(value, q, scenario, rules, reference, spans) {
  is_fill <- identical(value, as.double(rules$fill))
  if (scenario$d > 1L && isFALSE(spans))
    return(if (is_fill) NULL else "not 'fill' for linear outside samples that do not span their space")
  line_spans <- scenario$d == 1L && diff(range(reference$points)) > 0
  if (!scenario$affine || !(isTRUE(spans) || line_spans) ||
      !(scenario$shape %in% setdiff(tame_shapes, "decimal_grid")))
    return(NULL)
  expected <- affine_values(matrix(q, 1L))
  # Far away the weights grow with the distance over the samples' extent,
  # and so does their rounding.
  extent <- max(apply(reference$points, 2L, function(x) diff(range(x))))
  reach <- max(1, max(abs(q - colMeans(reference$points))) / extent)
  if (!isTRUE(abs(value - expected) <= 1e-6 * reach * max(abs(expected), abs(reference$values), 1)))
    return("an affine field not continued by linear")
  NULL
}

# Squared distances of coordinates beyond 1e150 overflow, and of coordinates
# below 1e-150 underflow, in the projections of these checks: no verdict
# there (the tests of scale cover them).
squares_overflow <- function(x) {
  x <- abs(x[is.finite(x) & x != 0])
  length(x) > 0L && (max(x) > 1e150 || min(x) < 1e-150)
}

# ---- Variations that must not change a single bit ----

# A call with one thing changed that must give the same result: threads,
# chunks, a triangulation made beforehand, reordered named columns, the
# queries shuffled, or the values as the first column of a matrix. It
# returns list(label, result) where `result` is comparable to the plain one.
# The plain call has one thread; every variation but "threads" takes the
# default, so that a run under Tavrel.threads exercises threads throughout.
vary_call <- function(call_with, scenario, allowed = c("threads", "chunks", "triangulation",
                                                       "names", "shuffle", "matrix",
                                                       "spatial", "tiles")) {
  if (scenario$d != 2L || !all(vapply(c("sf", "terra"), requireNamespace, NA, quietly = TRUE)))
    allowed <- setdiff(allowed, "spatial")
  if (!scenario$d %in% 2:3) allowed <- setdiff(allowed, "tiles")
  variation <- pick(allowed)
  queries <- scenario$queries
  m <- nrow(queries)
  threads <- getOption("Tavrel.threads", 1L)
  result <- switch(variation,
    threads = call_with(threads = some_threads()),
    chunks = call_with(chunks = sample.int(5L, 1L), threads = threads),
    triangulation = call_with(points = suppressWarnings(triangulate(scenario$points)),
                              threads = threads),
    names = {
      # Reordered, in other case, with columns the samples lack.
      columns <- paste0("c", seq_len(scenario$d))
      points <- scenario$points
      colnames(points) <- columns
      reordered <- as.data.frame(queries)[, rev(seq_len(scenario$d)), drop = FALSE]
      names(reordered) <- rev(if (runif(1L) < 0.5) toupper(columns) else columns)
      if (runif(1L) < 0.5) reordered$label <- "a"
      call_with(points = points, queries = reordered, threads = threads)
    },
    shuffle = {
      order <- sample.int(m)
      shuffled <- call_with(queries = queries[order, , drop = FALSE], threads = threads)
      # One row per query, whatever the shape (an array of gradients too).
      matrix(shuffled, m)[order(order), , drop = FALSE]
    },
    matrix = value_sets_apart(call_with, scenario$values, m, threads),
    tiles = call_with(tiles = pick(list(1, 2, 4, 9, 30, "auto")), threads = some_threads()),
    spatial = spatial_inputs(call_with, scenario, threads))
  list(label = variation, result = result)
}

# The samples (and queries) of the plane as sf or SpatVector points without
# a CRS, or as a data frame whose value columns are named: the same call.
spatial_inputs <- function(call_with, scenario, threads) {
  points <- scenario$points
  colnames(points) <- c("x", "y")
  finite <- rowSums(!is.finite(points)) == 0
  values <- as.matrix(scenario$values)
  colnames(values) <- paste0("v", seq_len(ncol(values)))
  table <- data.frame(points, values)
  # Points without a finite coordinate make no geometry (sf would warn).
  kind <- if (any(finite)) pick(c("sf", "SpatVector", "table")) else "table"
  if (kind == "table")
    return(call_with(points = table, values = colnames(values), threads = threads))
  # Geometries hold finite coordinates only: the others are left out alike.
  table <- table[finite, , drop = FALSE]
  spatial <- sf::st_as_sf(table, coords = c("x", "y"))
  if (kind == "SpatVector") spatial <- terra::vect(spatial)
  queries <- scenario$queries
  colnames(queries) <- c("x", "y")
  unname(call_with(points = spatial, values = colnames(values), queries = queries,
                   threads = threads))
}

# A value matrix one column at a time (with na.rm, each column drops its own
# missing samples), or a value vector as the first column of a matrix
# (missing where it is, so that na.rm drops the same rows).
value_sets_apart <- function(call_with, values, m, threads) {
  if (!is.matrix(values)) {
    other <- ifelse(is.na(values), NA, runif(length(values)))
    return(call_with(values = cbind(values, other), threads = threads)[, 1L])
  }
  vapply(seq_len(ncol(values)), function(j) call_with(values = values[, j], threads = threads),
         numeric(m))
}

# The plain result and its variation must agree to the last bit.
same_bits <- function(plain, varied) {
  if (identical(unname(as.matrix(plain)), unname(as.matrix(varied$result)))) NULL
  else sprintf("%s changes the result", varied$label)
}

# ---- Hostile arguments ----

# As 'threads', their whole numbers stay within what a test may use, or lie
# far beyond any machine's cores, which the package caps.
hostile_values <- list(NA, NA_real_, NA_integer_, NaN, Inf, -Inf, -1, 0, 0.5, 2.5, 2L, 1e10,
                       "a", "", "mean", "n", c(1, 2), TRUE, FALSE, NULL, integer(0),
                       numeric(0), list(), list(1), matrix(numeric(0), 0L, 2L),
                       matrix(numeric(0), 2L, 0L), factor("a"), complex(1L), function(x) x,
                       new.env(), new("externalptr"), structure(0, class = "Date"), array(0, c(1L, 1L, 1L)))

is_flag <- function(x) is.logical(x) && length(x) == 1L && !is.na(x)
is_whole <- function(x) {
  is.numeric(x) && length(x) == 1L && is.finite(x) && x >= 1 && x == round(x)
}
matched_choice <- function(x, choices) {
  if (identical(x, choices)) return(choices[1L])
  if (is.character(x) && length(x) == 1L) choices[pmatch(x, choices)] else NA
}

# For each scalar argument, the value it stands for when accepted, or NULL
# when it must be rejected; as the help pages define them.
accepted_as <- list(
  na.rm = function(x) if (is_flag(x)) x,
  rescale = function(x) if (is_flag(x)) x,
  duplicate = function(x) if (!is.na(rule <- matched_choice(x, duplicate_modes))) rule,
  extrapolate = function(x) if (!is.na(rule <- matched_choice(x, outside_rules))) rule,
  fill = function(x) if (length(x) == 1L && (is.numeric(x) || identical(x, NA))) as.double(x),
  tolerance = function(x) {
    if (is.null(x)) list(NULL)
    else if (is.numeric(x) && length(x) == 1L && is.finite(x) && x >= 0) as.double(x)
  },
  threads = function(x) if (is_whole(x)) 1L,
  chunks = function(x) if (is.null(x)) list(NULL) else if (is_whole(x)) 1,
  max_edge = function(x) if (is.numeric(x) && length(x) == 1L && !is.na(x) && x > 0) as.double(x),
  # Any count of tiles gives what one triangulation gives.
  tiles = function(x) {
    if (is.null(x)) list(NULL)
    else if (identical(x, "auto")) "auto"
    else if (is_whole(x) && x <= .Machine$integer.max) 1
  })

# A scalar argument replaced by a hostile value: rejected with a message of
# the caller that names it, or accepted and then the same as the value it
# stands for.
scalar_argument_case <- function(target, call_with, arguments) {
  argument <- pick(arguments)
  value <- pick(hostile_values)
  stands_for <- accepted_as[[argument]](value)
  label <- sprintf("%s %s = %s", target, argument, deparse1(value, collapse = " "))
  if (is.null(stands_for)) {
    return(function_case(label, target, function() do.call(call_with, stats::setNames(list(value), argument)),
                         fails = sprintf("^%s\\(\\): .*'%s'", target, argument)))
  }
  canonical <- if (is.list(stands_for)) stands_for else list(stands_for)
  attempt <- function(x) tryCatch(comparable(do.call(call_with, stats::setNames(x, argument))),
                                  error = function(e) structure(conditionMessage(e),
                                                                class = "fuzz_error"))
  function_case(label, target, function() list(given = attempt(list(value)),
                                               canonical = attempt(canonical)),
                check = function(both) {
    if (inherits(both$given, "fuzz_error") && !grepl(sprintf("^%s\\(\\): ", target), both$given))
      return(sprintf("unclear error: %s", both$given))
    if (!identical(both$given, both$canonical))
      return(sprintf("'%s' is not taken as %s", argument, deparse1(canonical)))
    NULL
  })
}

# What two results of equal calls share: triangulations and interpolators
# have an environment of their own, rasters live outside R.
comparable <- function(x) {
  if (inherits(x, "tavrel_triangulation")) return(unclass(x)[names(x) != "cache"])
  if (inherits(x, "tavrel_interpolator")) {
    model <- environment(x)
    return(list(model$outside, lapply(model$samples$sets, function(set) {
      list(set$values, set$columns, set$triangulation$points)
    })))
  }
  if (inherits(x, "SpatRaster")) return(terra::values(x))
  x
}

# A data argument replaced by a hostile value: a clear error or a result.
data_argument_case <- function(target, call_with, arguments) {
  argument <- pick(arguments)
  value <- pick(hostile_values)
  function_case(sprintf("%s %s = %s", target, argument, deparse1(value, collapse = " ")),
                target, function() do.call(call_with, stats::setNames(list(value), argument)),
                fails = NA)
}

# Triangulations damaged in every field, left dead by saving and restoring,
# or holding a foreign pointer, or another triangulation's pointer. Each must
# give a clear error or the results of the intact one.
damaged_triangulation <- function(tri) {
  damage <- pick(c("points", "rows", "count", "dimension", "names", "times", "scale",
                   "crs", "sphere", "cache", "dead", "foreign", "swapped", "class"))
  n <- nrow(tri$points)
  d <- tri$dimension
  damaged <- tri
  switch(damage,
    points = damaged$points <- pick(list(tri$points[rev(seq_len(n)), , drop = FALSE] + 0,
                                         tri$points * 2, tri$points[, 1L], "a",
                                         tri$points[0L, , drop = FALSE])),
    rows = damaged$rows <- pick(list(tri$rows + 0.5, rev(tri$rows), tri$rows[-1L], NA,
                                     as.character(tri$rows), -tri$rows)),
    count = damaged$count <- pick(list(NA, 0, -1, tri$count + 1, "3", c(1, 2), Inf)),
    dimension = damaged$dimension <- pick(list(d + 1L, as.double(d), NA_integer_, 0L)),
    names = damaged$names <- pick(list("a", letters[seq_len(d + 1L)], 1:d, NA)),
    times = damaged$times <- pick(list(1:d, "Date", rep("Date", d), NULL, list())),
    scale = damaged$scale <- pick(list(list(offset = "a"), list(offset = rep(0, d)),
                                       list(offset = rep(0, d), factor = rep(0, d)),
                                       list(offset = rep(NA, d), factor = rep(1, d)), 1)),
    crs = damaged$crs <- pick(list(NA_character_, 1, c("a", "b"), TRUE)),
    sphere = damaged$sphere <- pick(list(NA, "yes", NULL, 1, !isTRUE(tri$sphere))),
    cache = damaged$cache <- pick(list(NULL, list(), 1)),
    dead = damaged <- unserialize(serialize(tri, NULL)),
    foreign = {
      damaged$cache <- new.env()
      damaged$cache$pointer <- pick(list(new("externalptr"), getNativeSymbolInfo("R_init_Tavrel")$address))
    },
    swapped = {
      other <- suppressWarnings(triangulate(matrix(runif(n * d), n, d)))
      built_pointer(other)
      built_pointer(tri)
      damaged$cache <- new.env()
      damaged$cache$pointer <- other$cache$pointer
    },
    class = class(damaged) <- "list")
  list(damage = damage, triangulation = damaged)
}

# The structure of a triangulation, built now.
built_pointer <- function(triangulation) {
  get("pointer_of", asNamespace("Tavrel"))(triangulation, "fuzz")
}

# ---- The case of a function call ----

# `fails`: FALSE when the call must succeed, a pattern its error must match
# when it must fail, NA when either is fine. Every error and warning must
# name the caller and no internal function.
function_case <- function(label, target, call, check = NULL, fails = FALSE) {
  list(label = label, target = target, call = call, check = check, fails = fails)
}

# The name of an internal routine in a message.
internal_call <- "tavrel_[a-z_]+\\(\\)"

run_function_case <- function(case) {
  prefix <- sprintf("^%s\\(\\): ", case$target)
  stray <- character(0)
  outcome <- tryCatch(withCallingHandlers(case$call(), warning = function(w) {
    if (!grepl(prefix, conditionMessage(w)) || grepl(internal_call, conditionMessage(w)))
      stray <<- c(stray, conditionMessage(w))
    invokeRestart("muffleWarning")
  }), error = function(e) e)
  if (length(stray) > 0L) return(sprintf("stray warning: %s", stray[1L]))
  if (inherits(outcome, "error")) {
    message <- conditionMessage(outcome)
    if (!grepl(prefix, message) || grepl(internal_call, message))
      return(sprintf("unclear error: %s", message))
    if (isFALSE(case$fails)) return(sprintf("unexpected error: %s", message))
    if (is.character(case$fails) && !grepl(case$fails, message))
      return(sprintf("wrong error: %s", message))
    return(NULL)
  }
  if (is.character(case$fails)) return("no error")
  if (is.null(case$check)) NULL else case$check(outcome)
}

# ---- Generators, one per function ----

# linear_interpolate(), linear_interpolate_grid() and linear_interpolator()
# called on a scenario with its rules, overridable one argument at a time.
scenario_caller <- function(fun, scenario, rules, query_argument = "queries") {
  base <- c(list(points = scenario$points, values = scenario$values),
            stats::setNames(list(scenario$queries), query_argument), rules,
            list(threads = 1L))
  function(...) do.call(fun, utils::modifyList(base, list(...), keep.null = TRUE))
}

interpolate_case <- function() {
  scenario <- fuzz_scenario(columns = pick(list(1L, 1L, 1L, 2L)))
  rules <- random_rules()
  call_with <- scenario_caller(linear_interpolate, scenario, rules)
  label <- scenario_label("linear_interpolate", scenario, rules)
  if (runif(1L) < 0.25) {
    rules$duplicate <- "last"  # else repeats stop the call before the argument's check
    return(hostile_argument_case("linear_interpolate",
                         scenario_caller(linear_interpolate, scenario, rules)))
  }
  if (rules$duplicate == "error") return(repeats_case(label, call_with, scenario, rules))
  function_case(label, "linear_interpolate", function() {
    plain <- call_with()
    list(plain = plain, varied = vary_call(call_with, scenario))
  }, check = function(both) {
    check_interpolation(both$plain, scenario, rules) %||% same_bits(both$plain, both$varied)
  })
}

`%||%` <- function(a, b) if (is.null(a)) b else a

scenario_label <- function(target, scenario, rules) {
  sprintf("%s d=%d n=%d %s na.rm=%s %s %s", target, scenario$d, nrow(scenario$points),
          scenario$shape, rules$na.rm, rules$duplicate, rules$extrapolate)
}

# duplicate = "error" stops exactly when a position repeats.
repeats_case <- function(label, call_with, scenario, rules) {
  reference <- reference_samples(scenario$points, scenario$values, rules$na.rm, "last")
  if (!reference$repeated) {
    rules$duplicate <- "last"
    return(function_case(label, sub(" .*", "", label), function() call_with(duplicate = "last"),
                         check = function(result) check_interpolation(result, scenario, rules)))
  }
  function_case(label, sub(" .*", "", label), call_with,
                fails = "'points' repeats .* \\(see 'duplicate'\\)")
}

# One argument of a call hostile: a scalar rule or a data argument.
hostile_argument_case <- function(target, call_with, data = c("points", "values", "queries")) {
  scalars <- intersect(names(accepted_as), names(formals(get(target))))
  if (runif(1L) < 0.7) scalar_argument_case(target, call_with, scalars)
  else data_argument_case(target, call_with, data)
}

grid_case <- function() {
  scenario <- fuzz_scenario()
  rules <- random_rules()
  if (rules$duplicate == "error") rules$duplicate <- "last"
  axes <- lapply(seq_len(scenario$d), function(i) sort(unique(round(runif(sample.int(4L, 1L), -0.2, 1.2), 3))))
  call_with <- scenario_caller(linear_interpolate_grid, scenario, rules, "axes")
  label <- scenario_label("linear_interpolate_grid", scenario, rules)
  if (runif(1L) < 0.25) {
    if (runif(1L) < 0.3) return(nodes_case(call_with, scenario$d))
    return(hostile_argument_case("linear_interpolate_grid", function(...) call_with(axes = axes, ...),
                         data = c("points", "values", "axes")))
  }
  nodes <- as.matrix(expand.grid(axes))
  function_case(label, "linear_interpolate_grid", function() {
    list(grid = call_with(axes = axes),
         scattered = reference_values(scenario$points, scenario$values, nodes, rules),
         varied = vary_call(function(...) call_with(axes = axes, ...), scenario,
                            c("threads", "chunks", "triangulation", "tiles")))
  }, check = function(results) grid_problem(results, scenario, axes))
}

# A hostile count of nodes for the default axes (none so large that the
# axes could not be allocated).
nodes_case <- function(call_with, d) {
  value <- pick(Filter(function(x) !is.numeric(x) || all(abs(x) < 1e3, na.rm = TRUE),
                       hostile_values))
  accepted <- is.numeric(value) && length(value) %in% c(1L, d) && all(is.finite(value)) &&
    all(value >= 1 & value == round(value))
  function_case(sprintf("linear_interpolate_grid n = %s", deparse1(value)),
                "linear_interpolate_grid", function() call_with(axes = NULL, n = value),
                fails = if (accepted) NA else "^linear_interpolate_grid\\(\\): 'n' must be")
}

# The grid holds the scattered values at its nodes, in its shape.
grid_problem <- function(results, scenario, axes) {
  grid <- results$grid
  values <- switch(as.character(scenario$d), "1" = grid, "2" = grid$z, as.vector(grid))
  shape_ok <- switch(as.character(scenario$d),
                     "1" = is.double(grid) && length(grid) == length(axes[[1L]]),
                     "2" = identical(grid[c("x", "y")], list(x = axes[[1L]], y = axes[[2L]])) &&
                       identical(dim(grid$z), lengths(axes)),
                     identical(dim(grid), lengths(axes)) && identical(attr(grid, "axes"), axes))
  if (!isTRUE(shape_ok)) return("not the shape of the grid")
  if (!identical(as.vector(values), results$scattered)) return("not the values at the nodes")
  varied <- results$varied$result
  varied_values <- if (scenario$d == 2L) varied$z else varied
  same_bits(as.vector(values), list(label = results$varied$label,
                                    result = as.vector(varied_values)))
}

interpolator_case <- function() {
  scenario <- fuzz_scenario(columns = pick(list(1L, 1L, 2L)))
  rules <- random_rules()
  if (rules$duplicate == "error") rules$duplicate <- "mean"
  make <- function(...) {
    arguments <- utils::modifyList(c(list(points = scenario$points, values = scenario$values),
                                     rules, list(threads = 1L)), list(...), keep.null = TRUE)
    do.call(linear_interpolator, arguments)
  }
  if (runif(1L) < 0.25) {
    if (runif(1L) < 0.5) return(hostile_argument_case("linear_interpolator", make, c("points", "values")))
    f <- suppressWarnings(make())
    return(data_argument_case("linear_interpolator", function(queries) f(queries), "queries"))
  }
  function_case(scenario_label("linear_interpolator", scenario, rules), "linear_interpolator",
                function() {
    f <- make()
    list(model = f(scenario$queries),
         fresh = reference_values(scenario$points, scenario$values, scenario$queries, rules),
         again = f(scenario$queries))
  }, check = function(results) {
    if (!identical(results$model, results$fresh)) return("differs from linear_interpolate()")
    if (!identical(results$again, results$fresh)) return("a second call differs")
    check_interpolation(results$model, scenario, rules)
  })
}

# predict() on a data frame of the queries with reordered and extra columns.
predict_case <- function() {
  scenario <- fuzz_scenario()
  rules <- random_rules()
  if (rules$duplicate == "error") rules$duplicate <- "median"
  columns <- paste0("c", seq_len(scenario$d))
  points <- scenario$points
  colnames(points) <- columns
  f <- suppressWarnings(do.call(linear_interpolator, c(list(points, scenario$values), rules)))
  queries <- scenario$queries
  colnames(queries) <- columns
  newdata <- as.data.frame(queries)[, sample.int(scenario$d), drop = FALSE]
  newdata$label <- sample(letters, nrow(newdata), replace = TRUE)
  if (runif(1L) < 0.25)
    return(data_argument_case("predict", function(newdata) predict(f, newdata), "newdata"))
  function_case(scenario_label("predict", scenario, rules), "predict",
                function() list(predicted = predict(f, newdata), called = f(queries)),
                check = function(results) {
    if (!identical(results$predicted, results$called)) return("differs from the function")
    check_interpolation(results$predicted, scenario, rules)
  })
}

# triangulate(): the samples it keeps, reuse, a restored copy, rescaling and
# damage.
triangulate_case <- function() {
  scenario <- fuzz_scenario()
  points <- scenario$points
  queries <- scenario$queries
  values <- scenario$values
  if (runif(1L) < 0.2)
    return(hostile_argument_case("triangulate", function(...) {
      arguments <- utils::modifyList(list(points = points), list(...), keep.null = TRUE)
      do.call(triangulate, arguments)
    }, "points"))
  if (runif(1L) < 0.3) return(damaged_case(scenario))
  rescale <- runif(1L) < 0.3
  finite <- points[rowSums(!is.finite(points)) == 0, , drop = FALSE]
  overflows <- rescale && nrow(finite) > 0L && !all(is.finite(apply(finite, 2L, function(x) diff(range(x)))))
  label <- sprintf("triangulate d=%d n=%d %s rescale=%s", scenario$d, nrow(points), scenario$shape,
                   rescale)
  function_case(label, "triangulate", function() {
    tri <- triangulate(points, rescale = rescale)
    kept <- which(rowSums(!is.finite(points)) == 0)
    list(tri = tri, kept = kept,
         reused = suppressWarnings(linear_interpolate(tri, values, queries, threads = 1L)),
         restored = suppressWarnings(linear_interpolate(unserialize(serialize(tri, NULL)),
                                                        values, queries)),
         fresh = if (rescale) rescaled_interpolation(points, values, queries, kept)
                 else reference_values(points, values, queries, list()))
  }, fails = if (overflows) "'rescale' cannot scale" else FALSE, check = function(results) {
    tri <- results$tri
    if (!inherits(tri, "tavrel_triangulation") ||
        !identical(unname(tri$points), unname(points[results$kept, , drop = FALSE])) ||
        !identical(as.integer(tri$rows), results$kept))
      return("not the finite samples")
    if (!identical(results$restored, results$reused)) return("a restored copy differs")
    if (!rescale && !identical(results$reused, results$fresh)) return("reuse differs")
    if (rescale && !isTRUE(all.equal(results$reused, results$fresh, tolerance = 1e-9)))
      return("rescaling differs from scaled coordinates")
    NULL
  })
}

# Interpolation in coordinates scaled by hand to [0, 1] over the kept samples.
rescaled_interpolation <- function(points, values, queries, kept) {
  if (length(kept) == 0L) return(reference_values(points, values, queries, list()))
  low <- apply(points[kept, , drop = FALSE], 2L, min)
  width <- apply(points[kept, , drop = FALSE], 2L, max) - low
  width[width == 0] <- 1
  scale <- function(x) sweep(sweep(x, 2L, low), 2L, width, "/")
  reference_values(scale(points), values, scale(queries), list())
}

# linear_interpolate() on one thread, for comparison; its warnings are not
# those of the function fuzzed.
reference_values <- function(points, values, queries, rules) {
  suppressWarnings(do.call(linear_interpolate, c(list(points, values, queries), rules,
                                                 list(threads = 1L))))
}

damaged_case <- function(scenario) {
  points <- scenario$points[rowSums(!is.finite(scenario$points)) == 0, , drop = FALSE]
  if (nrow(points) == 0L) points <- matrix(runif(scenario$d * 3L), 3L)
  values <- runif(nrow(points))
  queries <- inside_queries(points, 4L)
  tri <- suppressWarnings(triangulate(points))
  intact <- suppressWarnings(linear_interpolate(tri, values, queries))
  damaged <- damaged_triangulation(tri)
  function_case(sprintf("linear_interpolate damaged %s d=%d n=%d", damaged$damage, scenario$d,
                        nrow(points)), "linear_interpolate",
                function() {
    tri <- damaged$triangulation
    list(result = linear_interpolate(tri, values, queries),
         rebuilt = if (damaged$damage %in% c("points", "dead", "foreign", "swapped"))
                     reference_values(damaged$triangulation$points, values, queries, list()))
  }, fails = NA, check = function(results) {
    if (!is.null(results$rebuilt) && !identical(results$result, results$rebuilt))
      return(sprintf("a triangulation with %s damage gives results not of its points",
                     damaged$damage))
    if (damaged$damage %in% c("dead", "foreign", "swapped") && !identical(results$result, intact))
      return(sprintf("%s pointer changes the result", damaged$damage))
    NULL
  })
}

# The scenario's triangulation, and a call of `f` on it with the scenario's
# queries and rules outside the hull (and `...`); arguments given to the call
# replace those.
on_triangulation <- function(f, scenario, rules, ...) {
  tri <- suppressWarnings(triangulate(scenario$points))
  defaults <- list(triangulation = tri, queries = scenario$queries,
                   extrapolate = rules$extrapolate, tolerance = rules$tolerance, ...)
  list(tri = tri, call_with = function(...) {
    do.call(f, utils::modifyList(defaults, list(...), keep.null = TRUE))
  })
}

# locate(): the weights blend to the interpolated values and to the query
# point, every query lies in a simplex of simplices(), and its location does
# not depend on the others or the threads.
locate_case <- function() {
  scenario <- fuzz_scenario()
  rules <- random_rules()
  queries <- scenario$queries
  setup <- on_triangulation(locate, scenario, rules, threads = 1L)
  tri <- setup$tri
  call_with <- setup$call_with
  if (runif(1L) < 0.25)
    return(hostile_argument_case("locate", call_with, c("triangulation", "queries")))
  function_case(sprintf("locate d=%d n=%d %s %s", scenario$d, nrow(scenario$points),
                        scenario$shape, rules$extrapolate), "locate", function() {
    order <- sample.int(nrow(queries))
    values <- runif(tri$count)
    measure <- runif(1L) < 0.5
    list(found = call_with(distance = measure),
         threaded = call_with(threads = some_threads(), distance = measure),
         shuffled = call_with(queries = queries[order, , drop = FALSE], distance = measure,
                              threads = getOption("Tavrel.threads", 1L)),
         order = order, values = values,
         interpolated = suppressWarnings(linear_interpolate(
           tri, values, queries, extrapolate = rules$extrapolate, tolerance = rules$tolerance,
           threads = 1L)),
         simplices = simplices(tri))
  }, check = function(results) locate_problem(results, tri, queries))
}

# What how and distance must say, whatever the geometry: missing for a
# query with a non-finite coordinate, outside for one without a location,
# inside at distance 0, and no negative distance.
how_problem <- function(found, queries) {
  how <- as.character(found$how)
  located <- rowSums(!is.na(found$samples)) > 0
  special <- rowSums(!is.finite(queries)) > 0
  if (!identical(how == "missing", special)) return("'how' is not missing exactly at non-finite queries")
  if (!identical(how %in% c("outside", "missing"), !located))
    return("'how' is not outside exactly where there is no location")
  distance <- found$distance
  if (any(distance[how == "inside"] != 0) || any(distance < 0, na.rm = TRUE))
    return("a distance that is not 0 inside, or negative")
  if (!all(is.na(distance[special]))) return("a distance at a non-finite query")
  NULL
}

locate_problem <- function(results, tri, queries) {
  if (squares_overflow(c(tri$points, queries))) return(NULL)
  found <- results$found
  if (!identical(results$threaded, found)) return("threads change the locations")
  shuffled <- lapply(results$shuffled, function(x) {
    if (is.null(dim(x))) x[order(results$order)] else x[order(results$order), , drop = FALSE]
  })
  if (!identical(shuffled, found)) return("the other queries change the locations")
  problem <- how_problem(found, queries)
  if (!is.null(problem)) return(problem)
  samples <- found$samples
  weights <- found$weights
  if (!identical(dim(samples), dim(weights)) || nrow(samples) != nrow(queries))
    return("not one row per query")
  if (!identical(is.na(samples), is.na(weights))) return("a weight without a sample")
  blended <- rowSums(weights * matrix(results$values[samples], nrow(samples)), na.rm = TRUE)
  blended[rowSums(!is.na(samples)) == 0] <- NA
  # "linear" extrapolates with weights beyond [0, 1], whose rounding grows
  # with their size.
  size <- pmax(rowSums(abs(weights), na.rm = TRUE), 1)
  if (!identical(is.na(blended), is.na(results$interpolated)) ||
      any(abs(blended - results$interpolated) > 1e-9 * size, na.rm = TRUE))
    return("the weights do not blend to the interpolated values")
  located <- rowSums(!is.na(samples)) > 0
  if (any(abs(rowSums(weights[located, , drop = FALSE], na.rm = TRUE) - 1) > 1e-9 * size[located]))
    return("weights that do not sum to 1")
  simplex_keys <- apply(results$simplices, 1L, function(row) paste(sort(row), collapse = " "))
  points <- tri$points[match(seq_len(tri$count), tri$rows), , drop = FALSE]
  # Queries inside a hull of lower dimension may lie off it by rounding and
  # take the nearest sample or facet: only whole simplices are checked.
  whole <- rowSums(!is.na(samples)) == ncol(samples)
  for (i in which(whole & attr(queries, "kind") %in% c("inside", "sample"))) {
    corners <- samples[i, ]
    if (nrow(results$simplices) > 0L && !(paste(sort(corners), collapse = " ") %in% simplex_keys))
      return("a location that is not a simplex")
    at <- drop(weights[i, ] %*% points[corners, , drop = FALSE])
    if (any(abs(at - queries[i, ]) > 1e-6 * max(abs(tri$points), 1)))
      return("weights that do not give the query point")
  }
  NULL
}

# simplices(): corners are samples, and on tame samples that span their
# space the simplices are Delaunay (no sample inside a circumsphere) and
# fill the hull.
simplices_case <- function() {
  scenario <- fuzz_scenario()
  if (runif(1L) < 0.2)
    return(data_argument_case("simplices", function(triangulation) simplices(triangulation),
                              "triangulation"))
  function_case(sprintf("simplices d=%d n=%d %s", scenario$d, nrow(scenario$points), scenario$shape),
                "simplices", function() {
    tri <- suppressWarnings(triangulate(scenario$points))
    list(tri = tri, simplices = simplices(tri))
  }, check = function(results) simplices_problem(results$tri, results$simplices, scenario))
}

simplices_problem <- function(tri, listed, scenario) {
  if (!is.matrix(listed) || !is.integer(listed)) return("not an integer matrix")
  if (nrow(listed) == 0L) return(NULL)
  if (any(!listed %in% tri$rows) || any(apply(listed, 1L, anyDuplicated) > 0L))
    return("corners that are not distinct samples")
  points <- tri$points[match(seq_len(tri$count), tri$rows), , drop = FALSE]
  d <- scenario$d
  if (!(scenario$shape %in% tame_shapes) || ncol(listed) != d + 1L || d == 1L ||
      !isTRUE(sure_span(unique(tri$points))))
    return(NULL)
  volumes <- apply(listed, 1L, function(corners) {
    edges <- t(points[corners[-1L], , drop = FALSE]) - points[corners[1L], ]
    abs(det(edges)) / factorial(d)
  })
  hull <- hull_volume(unique(tri$points))
  if (isTRUE(abs(sum(volumes) - hull) > 1e-9 * max(hull, 1e-300))) return("simplices do not fill the hull")
  for (r in seq_len(nrow(listed))) {
    corners <- points[listed[r, ], , drop = FALSE]
    centre <- tryCatch(circumcentre(corners), error = function(e) NULL)
    if (is.null(centre)) next  # a sliver of points that are flat only in decimal
    radius <- sum((corners[1L, ] - centre)^2)
    # A near sliver's centre may be far off or not finite: no verdict there.
    distance <- scaled_distances(tri$points, centre)
    if (isTRUE(any(distance * attr(distance, "scale")^2 < radius * (1 - 1e-9))))
      return("a sample inside a circumsphere")
  }
  NULL
}

# The volume of the hull of `points` by qhull, NA where qhull gives up on a
# sliver or the geometry package (suggested, not required) is missing.
hull_volume <- function(points) {
  if (!requireNamespace("geometry", quietly = TRUE)) return(NA)
  tryCatch(geometry::convhulln(points, options = "FA")$vol, error = function(e) NA)
}

# The point equidistant from the d + 1 corners (rows).
circumcentre <- function(corners) {
  a <- corners[1L, ]
  e <- sweep(corners[-1L, , drop = FALSE], 2L, a)
  a + solve(e, rowSums(e^2) / 2)
}

# barycentric_weights(): W %*% v is the interpolation, missing rows included.
weights_case <- function() {
  scenario <- fuzz_scenario()
  rules <- random_rules()
  queries <- scenario$queries
  setup <- on_triangulation(barycentric_weights, scenario, rules)
  tri <- setup$tri
  call_with <- setup$call_with
  if (runif(1L) < 0.25)
    return(hostile_argument_case("barycentric_weights", call_with, c("triangulation", "queries")))
  outside_exists <- tri$count == 0L
  function_case(sprintf("barycentric_weights d=%d n=%d %s %s", scenario$d, nrow(scenario$points),
                        scenario$shape, rules$extrapolate), "barycentric_weights", function() {
    values <- sprinkle_specials(runif(tri$count), 0.05)
    list(W = call_with(), values = values,
         threaded = call_with(threads = some_threads()),
         interpolated = suppressWarnings(linear_interpolate(
           tri, values, queries, extrapolate = rules$extrapolate, tolerance = rules$tolerance)))
  }, fails = if (outside_exists) NA else FALSE, check = function(results) {
    W <- results$W
    if (!inherits(W, "dgCMatrix") || !identical(dim(W), c(nrow(queries), as.integer(tri$count))))
      return("not an m x n dgCMatrix")
    if (!identical(W, results$threaded)) return("threads change the weights")
    product <- as.vector(W %*% results$values)
    expected <- results$interpolated
    # 0 * Inf is NaN in the product; interpolation leaves such a corner out.
    entries <- Matrix::summary(W)
    zero_at_infinity <- unique(entries$i[entries$x %in% 0 & is.infinite(results$values[entries$j])])
    product[zero_at_infinity] <- expected[zero_at_infinity]
    # Weights beyond [0, 1] ("linear") round in proportion to their size.
    size <- pmax(as.vector(abs(W) %*% rep(1, ncol(W))), 1)
    if (!identical(is.na(product), is.na(expected)) ||
        any(abs(product - expected) > 1e-9 * max(abs(results$values), 1) * size, na.rm = TRUE))
      return("W %*% v is not the interpolation")
    NULL
  })
}

# linear_interpolate_raster(): the cells hold linear_interpolate() at their
# centres.
raster_case <- function() {
  scenario <- fuzz_scenario(d = 2L, columns = pick(list(1L, 1L, 2L)))
  rules <- random_rules()
  if (rules$duplicate == "error") rules$duplicate <- "last"
  template <- terra::rast(nrows = sample.int(5L, 1L), ncols = sample.int(5L, 1L),
                          xmin = -0.2, xmax = 1.2, ymin = runif(1L, -0.5, 0.2), ymax = 1.1,
                          crs = "")
  points <- scenario$points
  colnames(points) <- c("x", "y")
  call_with <- function(...) {
    arguments <- utils::modifyList(c(list(points = points, values = scenario$values,
                                          template = template), rules, list(threads = 1L)),
                                   list(...), keep.null = TRUE)
    do.call(linear_interpolate_raster, arguments)
  }
  if (runif(1L) < 0.25)
    return(hostile_argument_case("linear_interpolate_raster", call_with, c("points", "values", "template")))
  study_area <- terra::rast(template, vals = 1)
  study_area[sample.int(terra::ncell(template), sample.int(terra::ncell(template), 1L) - 1L)] <- NA
  function_case(scenario_label("linear_interpolate_raster", scenario, rules),
                "linear_interpolate_raster", function() {
    centres <- terra::xyFromCell(template, seq_len(terra::ncell(template)))
    # Written to a file in blocks of a row or more, masked or not.
    file <- tempfile(fileext = ".tif")
    on.exit(unlink(file))
    written_mask <- runif(1L) < 0.5
    written <- call_with(filename = file, template = if (written_mask) study_area else template,
                         mask = written_mask, wopt = list(steps = sample.int(6L, 1L)))
    list(raster = terra::values(call_with()),
         threaded = terra::values(call_with(threads = some_threads(), chunks = sample.int(3L, 1L))),
         masked = terra::values(call_with(template = study_area, mask = TRUE)),
         written = terra::values(written), written_mask = written_mask,
         scattered = as.matrix(reference_values(points, scenario$values, centres, rules)))
  }, check = function(results) {
    if (!identical(results$raster, results$threaded)) return("threads or chunks change the cells")
    # A file and memory may tell NaN from NA differently.
    written <- unname(results$written)
    in_memory <- unname(if (results$written_mask) results$masked else results$raster)
    if (!identical(is.na(written), is.na(in_memory)) ||
        !identical(written[!is.na(written)], in_memory[!is.na(in_memory)]))
      return("the file holds other cells than the raster in memory")
    outside_area <- is.na(terra::values(study_area)[, 1L])
    masked <- unname(results$masked)
    if (!all(is.na(masked[outside_area, ])) ||
        !identical(masked[!outside_area, ], unname(results$scattered)[!outside_area, ]))
      return("a mask changes the cells it leaves")
    cells <- unname(results$raster)
    expected <- unname(results$scattered)
    if (!identical(dim(cells), dim(expected)) || !identical(is.na(cells), is.na(expected)) ||
        any(abs(cells - expected) > 1e-9 * max(abs(scenario$values), 1, na.rm = TRUE), na.rm = TRUE))
      return("cells differ from linear_interpolate() at their centres")
    NULL
  })
}

# ---- On the sphere ----

# Longitudes and latitudes in degrees of a random shape: the whole sphere, a
# cap anywhere (across the antimeridian or around a pole too), a band, a
# grid of round degrees (cocircular on the sphere), points repeated, or a few.
sphere_samples <- function(n) {
  shape <- pick(c("global", "cap", "band", "degree_grid", "repeated", "few"))
  unit <- function(k) cbind(lon = runif(k, -180, 180), lat = asin(runif(k, -1, 1)) * 180 / pi)
  cap <- list(lon = runif(1L, -180, 360), lat = pick(list(runif(1L, -90, 90), 90, -90)),
              radius = pick(list(0.01, 1, 30)))
  points <- switch(shape,
    global = unit(max(n, 100L)),
    cap = cap_points(n, cap$lon, cap$lat, cap$radius),
    band = cbind(lon = runif(n, -180, 180), lat = runif(n, -10, 10) + runif(1L, -70, 70)),
    degree_grid = cbind(lon = sample(-3:3, n, TRUE) * pick(list(1, 45, 90)),
                        lat = sample(-2:2, n, TRUE) * pick(list(1, 30, 45))),
    repeated = unit(max(n %/% 2L, 1L))[sample.int(max(n %/% 2L, 1L), n, TRUE), , drop = FALSE],
    few = unit(sample(0:3, 1L)))
  list(shape = shape, points = points, cap = if (shape == "cap") cap)
}

# Random directions within `radius` degrees of (lon, lat).
cap_points <- function(n, lon, lat, radius) {
  colatitude <- acos(1 - runif(n) * (1 - cos(radius * pi / 180)))
  around <- unit_vectors(cbind(runif(n, 0, 360), 90 - colatitude * 180 / pi))
  tilt <- (90 - lat) * pi / 180
  turn <- lon * pi / 180
  about_y <- rbind(c(cos(tilt), 0, sin(tilt)), c(0, 1, 0), c(-sin(tilt), 0, cos(tilt)))
  about_z <- rbind(c(cos(turn), -sin(turn), 0), c(sin(turn), cos(turn), 0), c(0, 0, 1))
  lon_lat(around %*% t(about_z %*% about_y))
}

unit_vectors <- function(x) {
  lon <- x[, 1L] * pi / 180
  lat <- x[, 2L] * pi / 180
  cbind(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat))
}

lon_lat <- function(xyz) {
  cbind(lon = atan2(xyz[, 2L], xyz[, 1L]) * 180 / pi,
        lat = pmax(-90, pmin(90, atan2(xyz[, 3L], sqrt(xyz[, 1L]^2 + xyz[, 2L]^2)) * 180 / pi)))
}

# Great-circle distances (radians) from the rows of a to the vector b.
arc_distances <- function(a, b) {
  cross <- cbind(a[, 2L] * b[3L] - a[, 3L] * b[2L], a[, 3L] * b[1L] - a[, 1L] * b[3L],
                 a[, 1L] * b[2L] - a[, 2L] * b[1L])
  atan2(sqrt(rowSums(cross^2)), drop(a %*% b))
}

# linear_interpolate() on the sphere, checked by what the sphere must give:
# a sample's own value, values within those of the samples, no NA anywhere
# for a global network, the nearest sample by great-circle distance, fill
# far outside a small cap, the same values with samples and queries turned
# about the polar axis, and the same bits for threads, chunks and order.
sphere_case <- function() {
  made <- sphere_samples(pick(list(3L, 10L, 40L)))
  points <- made$points
  n <- nrow(points)
  values <- runif(n)
  if (runif(1L) < 0.15 && n > 0L) values[sample.int(n, 1L)] <- NA
  if (runif(1L) < 0.1 && n > 0L) points[sample.int(n, 1L), sample.int(2L, 1L)] <- pick(list(NA, Inf))
  rules <- random_rules()
  if (rules$duplicate == "error") rules$duplicate <- "last"
  if (rules$extrapolate == "linear") rules$extrapolate <- "boundary"  # not on the sphere
  if (!is.null(rules$tolerance)) rules$tolerance <- rules$tolerance * 10  # degrees now
  finite <- points[rowSums(!is.finite(points)) == 0, , drop = FALSE]
  queries <- rbind(finite[sample.int(nrow(finite), min(nrow(finite), 5L)), , drop = FALSE],
                   cbind(runif(10L, -180, 180), asin(runif(10L, -1, 1)) * 180 / pi),
                   c(NA, 10), c(10, NaN))
  kind <- rep(c("sample", "random", "special"), c(min(nrow(finite), 5L), 10L, 2L))
  call_with <- function(...) {
    arguments <- utils::modifyList(c(list(points = points, values = values, queries = queries,
                                          sphere = TRUE), rules, list(threads = 1L)),
                                   list(...), keep.null = TRUE)
    do.call(linear_interpolate, arguments)
  }
  label <- sprintf("linear_interpolate sphere %s n=%d na.rm=%s %s %s", made$shape, n, rules$na.rm,
                   rules$duplicate, rules$extrapolate)
  if (runif(1L) < 0.15)
    return(hostile_argument_case("linear_interpolate", call_with))
  turn <- runif(1L, -180, 180)
  function_case(label, "linear_interpolate", function() {
    order <- sample.int(nrow(queries))
    list(plain = call_with(),
         threaded = call_with(threads = some_threads(), chunks = sample.int(3L, 1L)),
         shuffled = call_with(queries = queries[order, , drop = FALSE])[order(order)],
         turned = call_with(points = cbind(points[, 1L] + turn, points[, 2L]),
                            queries = cbind(queries[, 1L] + turn, queries[, 2L])))
  }, check = function(results) {
    sphere_problem(results, made, finite, values[rowSums(!is.finite(points)) == 0], queries,
                   kind, rules)
  })
}

sphere_problem <- function(results, made, points, values, queries, kind, rules) {
  shape <- made$shape
  plain <- results$plain
  if (!identical(results$threaded, plain) || !identical(results$shuffled, plain))
    return("threads, chunks or the query order change the result")
  if (any(!is.na(plain[kind == "special"]))) return("a value at a query with a non-finite coordinate")
  reference <- reference_samples(sphere_keys(points), cbind(values), rules$na.rm, rules$duplicate)
  known <- !is.na(reference$values[, 1L])
  at <- which(kind == "sample")
  matched <- match_rows(sphere_keys(queries[at, , drop = FALSE]), reference$points)
  own <- !is.na(matched) & known[matched]
  if (!isTRUE(all(plain[at[own]] == reference$values[matched[own], 1L])))
    return("not the value of the duplicate rule at a sample")
  if (!all(known) || nrow(reference$points) == 0L) return(NULL)
  finite_values <- reference$values[, 1L]
  blended <- plain[kind != "special" & !is.na(plain) & !(plain %in% rules$fill)]
  if (any(blended < min(finite_values) - 1e-12 | blended > max(finite_values) + 1e-12))
    return("a value outside the range of the samples' values")
  if (shape == "global" && nrow(reference$points) >= 100L && anyNA(plain[kind == "random"]))
    return("NA within a global network")
  # Beyond twice its radius from a cap's centre a query is outside the cap's
  # hull: fill, or the nearest sample by great-circle distance.
  if (!is.null(made$cap) && rules$extrapolate != "boundary") {
    centre <- unit_vectors(cbind(made$cap$lon, made$cap$lat))[1L, ]
    far <- which(kind == "random")
    far <- far[arc_distances(unit_vectors(queries[far, , drop = FALSE]), centre) >
                 2 * made$cap$radius * pi / 180 + 1e-6]
    vectors <- unit_vectors(reference$points)
    for (i in far) {
      want <- if (rules$extrapolate == "none") as.double(rules$fill) else {
        distance <- arc_distances(vectors, unit_vectors(queries[i, , drop = FALSE])[1L, ])
        finite_values[distance <= min(distance) * (1 + 1e-9) + 1e-15]
      }
      if (!(plain[i] %in% want) && !identical(plain[i], want))
        return(sprintf("not %s far outside a cap",
                       if (rules$extrapolate == "none") "'fill'" else "the nearest sample's value"))
    }
  }
  if (shape != "degree_grid") {
    turned <- results$turned
    # A query on the hull may fall on either side of it.
    if (sum(is.na(turned) != is.na(plain)) > 1L)
      return("turning about the polar axis changes where values are")
    differ <- !is.na(turned) & !is.na(plain) & turned != plain  # fill may be infinite
    if (any(abs(turned[differ] - plain[differ]) > 1e-7 * max(abs(finite_values), 1)))
      return("turning about the polar axis changes the values")
  }
  NULL
}

# Longitude and latitude as one place has them: longitudes within
# [-180, 180), and 0 at the poles.
sphere_keys <- function(x) {
  lon <- x[, 1L]
  lon <- ifelse(lon >= 180 & lon <= 540, lon - 360, ifelse(lon < -180 & lon >= -540, lon + 360, lon))
  lon[abs(x[, 2L]) == 90] <- 0
  cbind(lon, x[, 2L])
}

# ---- Gradients ----

# linear_gradient(), checked by what the gradient must be: an affine field's
# slope inside (and everywhere under "linear") where the simplices are tame,
# NA far outside under "none" and 0 under "nearest", NA at a query with a
# non-finite coordinate, and the same bits for threads, chunks and order.
gradient_case <- function() {
  scenario <- fuzz_scenario(columns = pick(list(1L, 1L, 2L)))
  rules <- random_rules()
  if (rules$duplicate == "error") rules$duplicate <- "last"
  call_with <- scenario_caller(linear_gradient, scenario, rules)
  if (runif(1L) < 0.2) return(hostile_argument_case("linear_gradient", call_with))
  function_case(scenario_label("linear_gradient", scenario, rules), "linear_gradient",
                function() {
    plain <- call_with()
    list(plain = plain, varied = vary_call(call_with, scenario, c("threads", "chunks",
                                                                  "triangulation", "shuffle")))
  }, check = function(both) {
    gradient_problem(both$plain, scenario, rules) %||%
      same_bits(gradient_rows(both$plain), list(label = both$varied$label,
                                                result = gradient_rows(both$varied$result)))
  })
}

# The gradients as one row per query (the variations reorder rows).
gradient_rows <- function(g) matrix(g, dim(g)[1L])

gradient_problem <- function(g, scenario, rules) {
  d <- scenario$d
  kind <- attr(scenario$queries, "kind")
  m <- nrow(scenario$queries)
  if (!identical(dim(g)[1:2], c(m, d))) return("not one row per query and a column per coordinate")
  g <- gradient_rows(g)[, seq_len(d), drop = FALSE]  # the first value set
  if (!all(is.na(g[kind == "special", ]))) return("a gradient at a query with a non-finite coordinate")
  far <- kind == "outside" & rowSums(!is.finite(scenario$queries)) == 0
  finite <- scenario$points[rowSums(!is.finite(scenario$points)) == 0, , drop = FALSE]
  if (rules$extrapolate == "none" && nrow(finite) > 0L && !all(is.na(g[far, ])))
    return("a gradient far outside under \"none\"")
  values <- as.matrix(scenario$values)[, 1L]
  if (rules$extrapolate == "nearest" && !anyNA(values) && any(g[far, ] != 0, na.rm = TRUE))
    return("not 0 far outside under \"nearest\"")
  reference <- reference_samples(scenario$points, cbind(values), rules$na.rm, rules$duplicate)
  tame <- scenario$shape %in% setdiff(tame_shapes, "decimal_grid") && isTRUE(sure_span(reference$points))
  # Coordinates near the limits of the doubles make values that are affine
  # only up to their overflow.
  if (!scenario$affine || anyNA(values) || !tame || squares_overflow(finite)) return(NULL)
  slope <- seq(-1, 1, length.out = d)
  at <- if (rules$extrapolate == "linear") kind %in% c("inside", "outside", "near") else kind == "inside"
  at <- at & rowSums(is.na(g)) == 0
  if (any(abs(sweep(g[at, , drop = FALSE], 2L, slope)) > 1e-6))
    return("not the slope of an affine field")
  NULL
}

# ---- Domains without their long simplices ----

# max_edge: the simplices kept are those of the whole triangulation without a
# longer edge; a query is located in one of them or is outside them all; the
# nearest point of the domain and the nearest sample are those of brute
# force; and nothing depends on the other queries or the threads.
max_edge_case <- function() {
  scenario <- fuzz_scenario(d = pick(list(1L, 2L, 2L, 3L)))
  rules <- random_rules()
  points <- scenario$points
  finite <- rowSums(!is.finite(points)) == 0
  whole <- suppressWarnings(triangulate(points))
  max_edge <- between_lengths(points, simplices(whole))
  label <- sprintf("max_edge d=%d n=%d %s %s max_edge=%g", scenario$d, nrow(points),
                   scenario$shape, rules$extrapolate, max_edge)
  function_case(label, "triangulate", function() {
    tri <- suppressWarnings(triangulate(points, max_edge = max_edge))
    locate_with <- function(queries, threads = 1L) {
      suppressWarnings(locate(tri, queries, extrapolate = rules$extrapolate, tolerance = 0,
                              distance = TRUE, threads = threads))
    }
    order <- sample.int(nrow(scenario$queries))
    list(kept = simplices(tri), found = locate_with(scenario$queries),
         shuffled = locate_with(scenario$queries[order, , drop = FALSE], some_threads()),
         order = order)
  }, check = function(results) {
    max_edge_problem(results, points[finite, , drop = FALSE], simplices(whole), max_edge,
                     scenario, rules)
  })
}

# A max_edge halfway between two lengths of the simplices' longest edges
# (or beyond them all), so that no edge is as long as it.
between_lengths <- function(points, simplices) {
  if (nrow(simplices) == 0L || ncol(simplices) < 2L) return(Inf)
  longest <- apply(simplices, 1L, function(s) max(0, dist(points[s, , drop = FALSE])))
  # Lengths that differ by rounding only count as one.
  longest <- sort(unique(signif(longest, 9)))
  if (length(longest) < 2L || runif(1L) < 0.1 || !all(is.finite(longest))) return(Inf)
  i <- sample.int(length(longest) - 1L, 1L)
  (longest[i] + longest[i + 1L]) / 2
}

max_edge_problem <- function(results, points, whole, max_edge, scenario, rules) {
  found <- results$found
  if (!isTRUE(same_rows(results$kept, short_simplices(scenario$points, whole, max_edge))))
    return("simplices() is not the simplices without an edge longer than max_edge")
  back <- order(results$order)
  for (part in names(found)) {
    again <- results$shuffled[[part]]
    again <- if (is.matrix(again)) again[back, , drop = FALSE] else again[back]
    if (!identical(again, found[[part]])) return(sprintf("'%s' depends on the other queries or the threads", part))
  }
  queries <- scenario$queries
  how <- as.character(found$how)
  # Brute force in R needs squares that neither overflow nor vanish.
  if (!isTRUE(sure_span(points)) || !scenario$shape %in% tame_shapes ||
      squares_overflow(rbind(points, queries[rowSums(!is.finite(queries)) == 0, , drop = FALSE])))
    return(NULL)
  kept <- results$kept
  facets <- boundary_facets(kept)
  scale <- max(abs(points), abs(queries[is.finite(queries)]), 1)
  for (j in which(rowSums(!is.finite(queries)) == 0)) {
    q <- queries[j, ]
    truth <- nearest_in_domain(scenario$points, kept, facets, q)
    if (how[j] == "inside" && truth$distance > 1e-9 * scale)
      return(sprintf("query %d is inside but %g from every kept simplex", j, truth$distance))
    if (how[j] == "inside") next
    if (truth$distance < 1e-9 * scale) next  # on the boundary but for rounding
    if (how[j] != "nearest" && abs(found$distance[j] - truth$distance) > 1e-9 * scale)
      return(sprintf("query %d is %g from the domain, not %g", j, truth$distance, found$distance[j]))
    if (how[j] == "nearest") {
      chosen <- scenario$points[found$samples[j, 1L], ]
      nearest <- min(sqrt(colSums((t(points) - q)^2)))
      if (sqrt(sum((chosen - q)^2)) > nearest * (1 + 1e-12)) return(sprintf("query %d: not the nearest sample", j))
    }
  }
  NULL
}

# ---- Tiles ----

# tiles: any count of tiles, on any threads, gives what one triangulation
# gives, diagnostics included: on the small hostile scenarios, and on larger
# sets that need real halos (clusters with wide gaps, grids with their ties,
# points on a circle or sphere, random points).
tiles_case <- function() {
  d <- pick(list(2L, 3L))
  large <- runif(1L) < 0.5
  scenario <- if (large) tiles_scenario(d) else fuzz_scenario(d = d)
  rules <- random_rules()
  if (rules$duplicate == "error") rules$duplicate <- "last"
  max_edge <- if (runif(1L) < 0.3) between_lengths(scenario$points, suppressWarnings(
    simplices(triangulate(scenario$points)))) else Inf
  tiles <- pick(list(1, 2, 4, 9, 16, 50, "auto"))
  label <- sprintf("tiles d=%d n=%d %s %s tiles=%s max_edge=%g", d, nrow(scenario$points),
                   scenario$shape, rules$extrapolate, tiles, max_edge)
  call_with <- function(...) {
    suppressWarnings(linear_interpolate(scenario$points, scenario$values, scenario$queries,
                                        na.rm = rules$na.rm, duplicate = rules$duplicate,
                                        extrapolate = rules$extrapolate, fill = rules$fill,
                                        tolerance = rules$tolerance, diagnostics = TRUE,
                                        max_edge = max_edge, ...))
  }
  function_case(label, "linear_interpolate", function() {
    list(untiled = call_with(), tiled = call_with(tiles = tiles, threads = some_threads()))
  }, check = function(both) {
    if (!identical(both$tiled, both$untiled)) return("tiled differs from one triangulation")
    NULL
  })
}

# file_source: the samples of a scenario in the plane written to a
# GeoPackage and read by extent, in one part or several, give what they give
# in memory (only finite positions can be written; missing values are kept).
file_source_case <- function() {
  large <- runif(1L) < 0.5
  scenario <- if (large) tiles_scenario(2L) else fuzz_scenario(d = 2L)
  finite <- rowSums(!is.finite(scenario$points)) == 0
  points <- unname(scenario$points[finite, , drop = FALSE])
  scenario$queries <- unname(scenario$queries)
  values <- as.matrix(scenario$values)[finite, 1L]
  values[is.nan(values)] <- NA
  rules <- random_rules()
  repeated <- anyDuplicated(as.data.frame(points)) > 0L
  duplicate <- if (repeated) pick(list("mean", "median")) else "last"
  # One part, a few, or many (each read costs terra tens of milliseconds).
  part_samples <- pick(list(2e6, max(20, nrow(points) / 4), max(20, nrow(points) / 16)))
  label <- sprintf("file_source n=%d %s %s %s part_samples=%g", nrow(points),
                   if (large) scenario$shape else "hostile", rules$extrapolate, duplicate,
                   part_samples)
  call_with <- function(points, values) {
    suppressWarnings(linear_interpolate(points, values, scenario$queries, na.rm = rules$na.rm,
                                        duplicate = duplicate, extrapolate = rules$extrapolate,
                                        fill = rules$fill, tolerance = rules$tolerance,
                                        diagnostics = TRUE, threads = some_threads()))
  }
  function_case(label, "linear_interpolate", function() {
    if (nrow(points) == 0L) return(NULL)
    file <- tempfile(fileext = ".gpkg")
    on.exit(unlink(file))
    # GDAL may remark on the layer options while it writes.
    suppressWarnings(terra::writeVector(terra::vect(points, atts = data.frame(v = values)), file))
    # Many parts are read part by part; one part's samples are kept.
    old <- options(Tavrel.part_samples = part_samples,
                   Tavrel.kept_samples = if (part_samples < 2e6) 0 else 2e6)
    on.exit(options(old), add = TRUE)
    attempt <- function(...) tryCatch(call_with(...), tavrel_error = function(e) e)
    list(memory = attempt(points, values), file = attempt(file, "v"))
  }, check = function(both) {
    if (is.null(both)) return(NULL)
    failed <- vapply(both, inherits, NA, "error")
    # Samples that cannot be interpolated fail either way, with the words of
    # their source.
    if (all(failed)) return(NULL)
    if (any(failed)) return(sprintf("only %s failed: %s", names(both)[failed],
                                    conditionMessage(both[failed][[1L]])))
    if (!identical(both$file, both$memory))
      return("the file read in parts differs from its samples in memory")
    NULL
  })
}

tiles_scenario <- function(d) {
  n <- sample(c(200L, 800L, 3000L), 1L)
  shape <- sample(c("clusters", "grid", "round", "random"), 1L)
  points <- switch(shape,
    clusters = {
      centres <- matrix(runif(4L * d), 4L)
      centres[sample.int(4L, n, replace = TRUE), , drop = FALSE] +
        matrix(rnorm(n * d, sd = 0.01), n)
    },
    grid = as.matrix(expand.grid(rep(list(seq_len(ceiling(n^(1 / d)))), d))) / 7,
    round = {
      directions <- matrix(rnorm(n * d), n)
      directions / sqrt(rowSums(directions^2))
    },
    random = matrix(runif(n * d), n))
  storage.mode(points) <- "double"
  low <- apply(points, 2L, min)
  high <- apply(points, 2L, max)
  queries <- sapply(seq_len(d), function(i) {
    runif(2000L, low[i] - 0.2 * (high[i] - low[i]), high[i] + 0.2 * (high[i] - low[i]))
  })
  # Some queries on the samples themselves and on the lines between them.
  at <- points[sample.int(nrow(points), 100L, replace = TRUE), , drop = FALSE]
  halfway <- (at + points[sample.int(nrow(points), 100L, replace = TRUE), , drop = FALSE]) / 2
  list(shape = shape, points = points, values = affine_values(points) + sin(points[, 1L]),
       queries = rbind(queries, at, halfway), d = d)
}
