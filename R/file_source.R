# Samples in a vector file of points, read by extent: a first pass reads the
# samples' box and the vertices of their hull, and each part of the queries
# reads its own samples (see parts.R).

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
  triangulation <- new_triangulation(matrix(0, 0L, 2L, dimnames = list(NULL, c("x", "y"))),
                                     integer(), source$count, NULL, NULL, crs, FALSE, max_edge)
  new_samples(list(list(triangulation = triangulation, columns = 1L, source = source)),
              triangulation, source$count, 1L, values, file = TRUE)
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
