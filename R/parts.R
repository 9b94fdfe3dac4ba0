# Samples in parts. Each part of the queries is evaluated with only the
# samples in its box and a halo around it, and the vertices of the hull of
# all samples, so that the hull is theirs. The core settles a query only when
# those samples vouch for its simplex; it hands back the others with the box
# each wants read, and they are done again with those boxes read (and a halo
# that doubles), until a box holds every sample. Parts go to the workers of a
# future plan, each with only its own samples, and a file source is read
# part by part.

# A file source's parts hold about this many samples: by default 2e6, which
# terra holds in about 2 GB while they are read.
samples_per_part <- function() {
  count <- getOption("Tavrel.part_samples", 2e6)
  if (!is.numeric(count) || length(count) != 1L || !(count >= 1))
    stop("the option Tavrel.part_samples must be one number, at least 1", call. = FALSE)
  count
}

# A file source of at most this many samples is kept in memory once its
# first pass has read it (24 bytes a sample), and is then evaluated as points
# in memory: by default as many as a quarter of the memory holds at 200
# bytes a sample, about what they and their triangulation take.
kept_samples <- function() {
  count <- getOption("Tavrel.kept_samples", machine_memory() / 4 / 200)
  if (!is.numeric(count) || length(count) != 1L || !(count >= 0))
    stop("the option Tavrel.kept_samples must be one number, at least 0", call. = FALSE)
  count
}

# A vector file of points: its path, or a terra SpatVectorProxy.
is_file_source <- function(x) {
  inherits(x, "SpatVectorProxy") || (is.character(x) && length(x) == 1L)
}

# The samples of a file source as checked_samples() gives samples, but with
# the file in place of points: nothing is read but one feature, until
# evaluate() reads the samples' box and hull (see with_file_pass()).
file_samples <- function(points, values, na.rm, duplicate, caller, rescale, sphere, crs,
                         max_edge) {
  # A name that is no file says so before terra is asked for.
  if (is.character(points)) check_file_exists(points, caller)
  need_package("terra", "'points' as a vector file", caller)
  path <- if (inherits(points, "SpatVectorProxy")) terra::sources(points) else points
  # terra names a proxy's layer other than the first after the path.
  layer <- ""
  if (inherits(points, "SpatVectorProxy") && !file.exists(path) && grepl("::", path)) {
    layer <- sub("^.*::", "", path)
    path <- sub("::[^:]*$", "", path)
  }
  check_file_exists(path, caller)
  source <- new.env(parent = emptyenv())
  source$path <- path
  source$layer <- layer
  source$identity <- file_identity(path)
  proxy <- from_file(source, identity, caller)
  if (terra::geomtype(proxy) != "points")
    fail(caller, "'points' must be a file of points, not of %s", terra::geomtype(proxy))
  if (!is.character(values) || length(values) != 1L || is.na(values))
    fail(caller, "with a file for 'points', 'values' must name one numeric field of it")
  if (!values %in% names(proxy))
    fail(caller, "'values' names a field that the file 'points' lacks: %s", values)
  check_flag(rescale, "rescale", caller)
  if (rescale) fail(caller, "'rescale' does not apply to a file for 'points'")
  check_flag(na.rm, "na.rm", caller)
  check_max_edge(max_edge, caller)
  crs <- crs_of(proxy) %||% crs
  if (isTRUE(sphere) || (is.null(sphere) && is_longlat(crs)))
    fail(caller, paste("a file for 'points' is read in the plane, not on the sphere; project it,",
                       "or give sphere = FALSE"))
  source$field <- values
  source$na.rm <- na.rm
  source$duplicate <- checked_choice(duplicate, duplicate_rules, "duplicate", caller)
  source$count <- nrow(proxy)
  source$unreclaimed <- 0  # features read since the last collection
  names <- c("x", "y")
  triangulation <- new_triangulation(matrix(0, 0L, 2L, dimnames = list(NULL, names)), integer(),
                                     source$count, NULL, NULL, crs, FALSE, max_edge)
  list(sets = list(list(triangulation = triangulation, columns = 1L, source = source)),
       dimension = 2L, names = names, times = NULL, crs = crs, sphere = FALSE, scale = NULL,
       max_edge = max_edge, size = source$count, columns = 1L, value_names = values,
       several = FALSE, file = TRUE)
}

# What tells a file's versions apart: its size and its times of change,
# to the fraction of a second where the file system keeps them. A file
# replaced by renaming another over it has a new change time.
file_identity <- function(path) {
  unlist(file.info(path, extra_cols = FALSE)[c("size", "mtime", "ctime")], use.names = FALSE)
}

# `read` applied to a proxy of the file, which must be the file the call
# began with, before and after. terra reports GDAL's failures (a truncated
# or corrupt file) as warnings, after which a read may have lost features:
# each is an error. They are muffled and the error comes once terra has
# returned, so that it does not jump over GDAL's code.
from_file <- function(source, read, caller) {
  check_unchanged(source, caller)
  failures <- character()
  result <- withCallingHandlers(
    tryCatch(read(terra::vect(source$path, layer = source$layer, proxy = TRUE)),
             error = function(e) failures <<- c(failures, conditionMessage(e))),
    warning = function(w) {
      failures <<- c(failures, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  if (length(failures) > 0L)
    fail(caller, "the file 'points' (%s) could not be read: %s", source$path,
         paste(unique(failures), collapse = "; "))
  check_unchanged(source, caller)
  result
}

check_unchanged <- function(source, caller) {
  if (!identical(file_identity(source$path), source$identity))
    fail(caller, paste("the file 'points' (%s) changed while it was read, which would mix its",
                       "samples; call again once it is written"), source$path)
}

check_file_exists <- function(path, caller) {
  if (is.na(path) || !file.exists(path))
    fail(caller, paste("'points' must be a numeric vector, matrix or data frame, or the path of",
                       "a vector file of points; there is no file %s"), path)
}

# Functions that keep or return the samples need them in memory.
check_in_memory <- function(samples, caller) {
  if (isTRUE(samples$file))
    fail(caller, paste("'points' as a file is read part by part for each call, which %s()",
                       "does not do; read it with terra::vect()"), caller)
}

# Which rows of `points` lie in the closed box `low` to `high`.
in_box <- function(points, low, high) {
  inside <- rep(TRUE, nrow(points))
  for (i in seq_len(ncol(points)))
    inside <- inside & points[, i] >= low[i] & points[, i] <= high[i]
  inside
}

# A file source's samples in the closed box `low` to `high` (infinite bounds
# for none), with the values of their field; missing values left out with
# na.rm = TRUE. GDAL's filter by extent is widened a little, so that rounding
# drops no sample, and then cut exactly.
read_file_box <- function(source, low, high, caller) {
  wide <- function(x, side) {
    if (!is.finite(x)) return(side * .Machine$double.xmax)
    x + side * 1e-9 * max(abs(x), 1)
  }
  extent <- terra::ext(wide(low[1L], -1), wide(high[1L], 1), wide(low[2L], -1),
                       wide(high[2L], 1))
  read <- from_file(source, function(proxy) {
    found <- terra::query(proxy, extent = extent, vars = source$field)
    if (nrow(found) == 0L) return(list(points = matrix(0, 0L, 2L), values = numeric(0)))
    list(points = terra::crds(found, df = FALSE), values = found[[source$field]][[1L]])
  }, caller)
  if (nrow(read$points) == 0L) return(read)
  if (!is.numeric(read$values))
    fail(caller, "'values' names a non-numeric field of the file 'points' (%s): %s",
         source$path, source$field)
  values <- as.double(read$values)
  # GDAL has one missing value; terra may write NA as NaN.
  values[is.nan(values)] <- NA_real_
  collect_reads(source, nrow(read$points))
  inside <- in_box(read$points, low, high) & (!source$na.rm | !is.na(values))
  list(points = matrix(as.double(read$points[inside, , drop = FALSE]), ncol = 2L),
       values = values[inside])
}

# terra keeps the features it reads outside R's heap, where R's collector
# does not count them: without a collection, the reads of many parts pile
# up. A collection costs tens of milliseconds, so it waits until about a
# million features (a GB) have been read since the last.
collect_reads <- function(source, count) {
  source$unreclaimed <- source$unreclaimed + count
  if (source$unreclaimed < 1e6) return(invisible())
  source$unreclaimed <- 0
  invisible(gc(verbose = FALSE))
}

# A file's samples in the box, with repeated positions settled by the
# `duplicate` rule.
file_part <- function(source, low, high, caller) {
  settled_repeats(read_file_box(source, low, high, caller), source, caller)
}

# Samples read from a file with repeated positions settled by the
# `duplicate` rule. GDAL reads by extent in no fixed order, so "last" holds
# only where the repeats agree.
settled_repeats <- function(read, source, caller) {
  groups <- position_groups(read$points)
  if (!anyDuplicated(groups)) return(read)
  rule <- source$duplicate
  values <- matrix(read$values)
  if (rule == "error")
    fail(caller, "'points' repeats %s (see 'duplicate')",
         count_of(sum(duplicated(groups)), "position", "positions"))
  if (rule == "last") {
    differing <- differing_repeats(groups, values)
    if (length(differing) > 0L)
      fail(caller, paste("'points' repeats %s with different values, and a file is read in no",
                         "fixed order; give duplicate = \"mean\" or \"median\""),
           count_of(length(differing), "position", "positions"))
    return(read)
  }
  merged <- merge_repeated(read$points, values, seq_along(groups), groups, rule, caller)
  list(points = merged$points, values = drop(merged$values))
}

# Reads the file once, in cells of the queries' box whose outer ones reach
# to infinity, for the samples' box and the vertices of their hull; kept in
# the source, so that the blocks of a raster read it once.
file_pass <- function(source, query_low, query_high, threads, caller) {
  if (!is.null(source$box)) return(invisible())
  along <- max(1, ceiling(sqrt(source$count / samples_per_part())))
  cuts <- lapply(1:2, function(i) {
    inner <- if (along > 1) seq(query_low[i], query_high[i], length.out = along + 1)[2:along]
    c(-Inf, inner, Inf)
  })
  hull_points <- matrix(0, 0L, 2L)
  hull_values <- numeric(0)
  keep <- source$count <= kept_samples()
  kept <- list()
  for (i in seq_len(along)) for (j in seq_len(along)) {
    low <- c(cuts[[1L]][i], cuts[[2L]][j])
    read <- read_file_box(source, low, c(cuts[[1L]][i + 1L], cuts[[2L]][j + 1L]), caller)
    if (nrow(read$points) == 0L) next
    vertices <- hull_vertex_rows(read$points, threads)
    hull_points <- rbind(hull_points, read$points[vertices, , drop = FALSE])
    hull_values <- c(hull_values, read$values[vertices])
    # The cells are closed: a sample on a cut is kept by the cell below it.
    if (keep) kept[[length(kept) + 1L]] <- within_cell(read, low, c(i, j) > 1L)
  }
  if (keep)
    source$kept <- list(points = do.call(rbind, c(list(matrix(0, 0L, 2L)),
                                                  lapply(kept, `[[`, "points"))),
                        values = unlist(lapply(kept, `[[`, "values")) %||% numeric(0))
  # Without samples (na.rm = TRUE may leave none) every query is outside.
  vertices <- if (nrow(hull_points) > 0L) hull_vertex_rows(hull_points, threads) else integer()
  source$hull <- list(points = hull_points[vertices, , drop = FALSE],
                      values = hull_values[vertices])
  source$box <- if (nrow(hull_points) > 0L) apply(hull_points, 2L, range) else matrix(0, 2L, 2L)
}

# The samples read in a closed cell without those on its lower sides where
# `open`, which a cell below holds.
within_cell <- function(read, low, open) {
  keep <- rep(TRUE, nrow(read$points))
  for (i in which(open)) keep <- keep & read$points[, i] > low[i]
  list(points = read$points[keep, , drop = FALSE], values = read$values[keep])
}

hull_vertex_rows <- function(points, threads) {
  .Call("tavrel_hull_vertices", ncol(points), points, threads, PACKAGE = "Tavrel")
}

# A file source's samples have their box once it has been read: the
# triangulation stands in with its corners, which give the default
# tolerance. Samples the pass kept are points in memory from then on.
with_file_pass <- function(samples, queries, threads, caller) {
  if (!isTRUE(samples$file)) return(samples)
  source <- samples$sets[[1L]]$source
  extent <- query_box(queries, samples$dimension)
  file_pass(source, extent[1L, ], extent[2L, ], threads, caller)
  if (!is.null(source$kept) || !is.null(source$samples))
    return(kept_in_memory(source, samples, caller))
  samples$sets[[1L]]$triangulation$points <- source$box
  samples
}

# The samples a file pass kept, as checked_samples() gives points in memory;
# made once, so that the blocks of a raster share their triangulation.
kept_in_memory <- function(source, samples, caller) {
  if (is.null(source$samples)) {
    read <- settled_repeats(source$kept, source, caller)
    points <- read$points
    colnames(points) <- samples$names
    values <- matrix(read$values, dimnames = list(NULL, source$field))
    source$samples <- checked_samples(points, values, source$na.rm, "last", caller,
                                      sphere = FALSE, crs = samples$crs,
                                      max_edge = samples$max_edge)
    source$kept <- NULL
  }
  source$samples
}

# The finite queries' box, a 2 x d matrix (that of the origin without any).
query_box <- function(at, dimension) {
  ranges <- if (is.list(at)) lapply(at, range)
            else lapply(seq_len(dimension), function(i) range(at[, i], finite = TRUE))
  box <- vapply(ranges, identity, numeric(2))
  box[!is.finite(box)] <- 0
  box
}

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
evaluate_in_parts <- function(at, set, outside, tolerance, threads, caller, tiles, workers) {
  source <- part_source(set, threads)
  d <- ncol(source$box)
  diagnosed <- isTRUE(outside$diagnostics)
  settings <- list(max_edge = max_edge_of(set$triangulation), extrapolate = outside$extrapolate,
                   fill = outside$fill, tolerance = tolerance, threads = threads,
                   diagnostics = diagnosed)
  found <- part_results(query_count(at, d),
                        if (is.null(source$file)) ncol(source$values) else 1L, diagnosed)
  extent <- source$box[2L, ] - source$box[1L, ]
  spacing <- (prod(extent) / max(source$count, 1))^(1 / d)
  halo <- max(4 * if (is.finite(spacing)) spacing else 0, max(extent) * 2^-20)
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
