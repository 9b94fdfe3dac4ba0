# Samples in parts. Each part of the queries is evaluated with only the
# samples in its box and a halo around it, and the vertices of the hull of
# all samples, so that the hull is theirs. The core settles a query only when
# those samples vouch for its simplex; it hands back the others with the box
# each wants read, and they are done again with those boxes read (and a halo
# that doubles), until a box holds every sample. Parts go to the workers of a
# future plan, each with only its own samples, and a file source is read
# part by part.

# The samples as the core's parts read them: in memory (a value set in the
# coordinates as triangulated, whose part is cut out here) or a file (read
# where the part is evaluated). `box` and `hull` are those of all samples.
part_source <- function(set, threads) {
  if (!is.null(set$source)) {
    source <- set$source
    return(list(file = source, box = source$box, count = source$count, hull = source$hull))
  }
  points <- scaled(set$triangulation, set$triangulation$points)
  if (!is.double(points)) storage.mode(points) <- "double"
  list(points = points, values = set$values, box = apply(points, 2L, range),
       count = nrow(points), hull = hull_vertex_rows(points, threads))
}

# The samples of a part: those in its closed box and the hull's vertices,
# list(points, values as a matrix).
part_samples <- function(source, low, high, caller) {
  if (is.null(source$file)) {
    points <- source$points
    rows <- sort(union(which(in_box(points, low, high)), source$hull))
    return(list(points = points[rows, , drop = FALSE],
                values = source$values[rows, , drop = FALSE]))
  }
  read <- file_part(source$file, low, high, caller)
  hull <- source$hull
  beyond <- !in_box(hull$points, low, high)
  list(points = rbind(read$points, hull$points[beyond, , drop = FALSE]),
       values = matrix(c(read$values, hull$values[beyond])))
}

# One part on this process or a worker: list(the core's result (see
# tavrel_evaluate_tiled), the queries' indices). A part of the samples has a
# box; the last has every sample, and no box.
part_evaluated <- function(job, source, settings, caller) {
  samples <- job$samples %||% part_samples(source, job$low, job$high, caller)
  box <- source$box
  part <- if (!job$complete) c(job$low, job$high, box[1L, ], box[2L, ])
  result <- in_caller(caller, .Call(
    "tavrel_evaluate_tiled", ncol(box), samples$points, settings$max_edge,
    as.double(samples$values), ncol(samples$values), job$at, settings$extrapolate,
    settings$fill, settings$tolerance, settings$threads, settings$diagnostics, job$tiles, part,
    PACKAGE = "Tavrel"))
  list(result = result, index = job$index)
}

# The queries at the global indices `index` (from 1), as a matrix.
query_rows <- function(at, index) {
  if (!is.list(at)) return(at[index, , drop = FALSE])
  rest <- index - 1
  vapply(at, function(axis) {
    coordinate <- axis[rest %% length(axis) + 1]
    rest <<- rest %/% length(axis)
    coordinate
  }, numeric(length(index)))
}

# The queries cut into `count` parts along their last axis: list(at, index).
first_parts <- function(at, dimension, count) {
  if (is.list(at)) {
    pieces <- query_pieces(at, dimension, count)
    sizes <- vapply(pieces, function(piece) prod(lengths(piece)), 0)
    ends <- cumsum(sizes)
    return(Map(function(piece, end, size) list(at = piece, index = end - size + seq_len(size)),
               pieces, ends, sizes))
  }
  m <- nrow(at)
  sorted <- order(at[, dimension])
  count <- max(1, min(count, m))
  ends <- floor(seq_len(count) * m / count)
  starts <- c(0, ends[-count]) + 1
  Map(function(s, e) {
    index <- sorted[seq.int(s, length.out = e - s + 1)]
    list(at = at[index, , drop = FALSE], index = index)
  }, starts, ends)
}

# A part's box: the part's queries' box widened by `halo`, unbounded on the
# sides where it reaches the samples' box.
part_box <- function(low, high, halo, box) {
  low <- low - halo
  high <- high + halo
  low[low <= box[1L, ]] <- -Inf
  high[high >= box[2L, ]] <- Inf
  list(low = low, high = high, complete = all(is.infinite(c(low, high))))
}

# How many parts: one per worker, and for a file enough that each holds
# about samples_per_part() of the samples in the queries' box.
part_count <- function(source, at, dimension, workers) {
  if (is.null(source$file)) return(workers)
  queries <- query_box(at, dimension)
  box <- source$box
  # In halves, so that a box as wide as the doubles reach does not overflow.
  extent <- box[2L, ] / 2 - box[1L, ] / 2
  overlap <- pmin(queries[2L, ], box[2L, ]) / 2 - pmax(queries[1L, ], box[1L, ]) / 2
  share <- prod(ifelse(extent > 0, pmin(1, pmax(0, overlap) / extent), 1))
  max(workers, ceiling(source$count * share / samples_per_part()))
}

# The values at the queries (and with diagnostics how each was located and
# its distance), as evaluate_set() gives them, from parts of the samples.
evaluate_in_parts <- function(at, set, outside, tolerance, threads, caller, tiles, workers,
                              diagnosed) {
  source <- part_source(set, threads)
  d <- ncol(source$box)
  settings <- list(max_edge = max_edge_of(set$triangulation), extrapolate = outside$extrapolate,
                   fill = outside$fill, tolerance = tolerance, threads = threads,
                   diagnostics = diagnosed)
  found <- part_results(query_count(at, d),
                        if (is.null(source$file)) ncol(source$values) else 1L, diagnosed)
  extent <- source$box[2L, ] - source$box[1L, ]
  # The first halo by the rule of the core's tiles, for the spacing of all
  # samples.
  spacing <- (prod(extent) / max(source$count, 1))^(1 / d)
  halo <- .Call("tavrel_first_halo", if (is.finite(spacing)) spacing else 0, max(extent),
                PACKAGE = "Tavrel")
  # Beyond the boundary these rules, and the distances, need every sample.
  needs_all <- diagnosed || outside$extrapolate %in% c("boundary", "linear")
  jobs <- lapply(first_parts(at, d, part_count(source, at, d, workers)), function(piece) {
    box <- query_box(piece$at, d)
    c(piece, part_box(box[1L, ], box[2L, ], halo, source$box))
  })
  while (length(jobs) > 0L) {
    jobs <- lapply(jobs, function(job) {
      job$tiles <- as.integer(max(1, ceiling(tiles / length(jobs))))
      if (is.null(source$file)) job$samples <- part_samples(source, job$low, job$high, caller)
      job
    })
    done <- run_parts(jobs, source[c("file", "box", "hull")], settings, caller, workers)
    halo <- 2 * halo
    jobs <- list()
    for (part in done) {
      left <- take_settled(found, part$result, part$index)
      # Samples that do not span the space have no simplex to vouch for.
      if (found$affine_dimension < d) needs_all <- TRUE
      if (length(left) > 0L)
        jobs[[length(jobs) + 1L]] <- redone_part(at, part$index[left], part$result[[5L]], halo,
                                                 source$box, needs_all)
    }
    jobs <- merged_complete(jobs)
  }
  structure(if (diagnosed) list(found$values, found$how, found$distance) else found$values,
            affine_dimension = found$affine_dimension)
}

# Where the parts' results gather: m queries, `columns` value sets.
part_results <- function(m, columns, diagnosed) {
  found <- new.env(parent = emptyenv())
  found$m <- m
  found$columns <- columns
  found$values <- rep(NA_real_, m * columns)
  if (diagnosed) {
    found$how <- rep(NA_integer_, m)
    found$distance <- rep(NA_real_, m)
  }
  found$affine_dimension <- NA_integer_
  found
}

# Takes what a part settled of its queries (at the global `index`), and
# gives the (local) queries it left.
take_settled <- function(found, result, index) {
  left <- result[[4L]]
  settled <- setdiff(seq_along(index), left)
  at <- index[settled]
  values <- if (is.null(found$how)) result[[1L]] else result[[1L]][[1L]]
  for (c in seq_len(found$columns))
    found$values[at + (c - 1) * found$m] <- values[settled + (c - 1) * length(index)]
  if (!is.null(found$how)) {
    found$how[at] <- result[[1L]][[2L]][settled]
    found$distance[at] <- result[[1L]][[3L]][settled]
  }
  found$affine_dimension <- result[[2L]]
  left
}

# The queries a part left, reading the boxes they want and a halo more.
redone_part <- function(at, index, wanted, halo, box, needs_all) {
  d <- ncol(box)
  low <- apply(wanted[, seq_len(d), drop = FALSE], 2L, min)
  high <- apply(wanted[, d + seq_len(d), drop = FALSE], 2L, max)
  c(list(at = query_rows(at, index), index = index),
    if (needs_all) list(low = rep(-Inf, d), high = rep(Inf, d), complete = TRUE)
    else part_box(low, high, halo, box))
}

# The parts that read every sample, as one.
merged_complete <- function(jobs) {
  complete <- vapply(jobs, `[[`, FALSE, "complete")
  if (sum(complete) < 2L) return(jobs)
  whole <- jobs[complete]
  joined <- whole[[1L]]
  joined$at <- do.call(rbind, lapply(whole, `[[`, "at"))
  joined$index <- unlist(lapply(whole, `[[`, "index"))
  c(jobs[!complete], list(joined))
}

# The parts in this process, or on the plan's workers: each gets its own
# samples, or reads them from the file itself.
run_parts <- function(jobs, source, settings, caller, workers) {
  if (workers < 2L || length(jobs) < 2L)
    return(lapply(jobs, part_evaluated, source, settings, caller))
  if (!requireNamespace("future.apply", quietly = TRUE))
    fail(caller, paste("the future plan needs the package future.apply to send tiles to its",
                       "workers; install it, or give tiles = NULL"))
  # No part draws random numbers, but loading terra on a worker may.
  future.apply::future_lapply(jobs, part_evaluated, source = source, settings = settings,
                              caller = caller, future.seed = NULL, future.packages = "Tavrel")
}
