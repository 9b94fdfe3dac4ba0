# The samples of a call, prepared once: their value sets, each with the
# triangulation of its points, after the rules for missing values and for
# positions given more than once.

# The samples of a call: one set per group of value columns that are missing
# at the same samples (a single set unless `na.rm` drops some), each with the
# triangulation of its points and its values there, one row per vertex,
# after `na.rm` and `duplicate`. A triangulation given is rebuilt only for a
# set that drops or merges samples.
# `na.rm` is NULL where the user left it out: FALSE, with a warning of the
# missing values. `coords`, if not NULL, names the coordinate columns.
checked_samples <- function(points, values, na.rm, duplicate, caller, rescale = FALSE,
                            sphere = NULL, crs = NULL, max_edge = Inf, coords = NULL) {
  warn_on_missing <- is.null(na.rm)
  if (warn_on_missing) na.rm <- FALSE
  if (!is.null(coords)) check_coords(coords, points, values, caller)
  if (is_file_source(points))
    return(file_samples(points, values, na.rm, duplicate, caller, rescale, sphere, crs, max_edge))
  if (is.character(values)) {
    named <- named_values(points, values, caller)
    if (is.null(coords)) inform_of_coordinates(points, named$points, caller)
    points <- named$points
    values <- named$values
  }
  if (!is.null(coords)) points <- points[, coords, drop = FALSE]
  sites <- checked_sites(points, caller, rescale, sphere, crs, max_edge)
  check_flag(na.rm, "na.rm", caller)
  warn_on_repeats <- identical(duplicate, duplicate_rules)
  duplicate <- checked_choice(duplicate, duplicate_rules, "duplicate", caller)
  value_matrix <- checked_values(values, sites$count, caller)
  if (length(sites$rows) != nrow(value_matrix))
    value_matrix <- value_matrix[sites$rows, , drop = FALSE]
  if (warn_on_missing) warn_missing(value_matrix, caller)
  groups <- if (duplicate != "last" || warn_on_repeats) repeat_groups(sites)
  column_sets <- if (na.rm) missing_patterns(value_matrix) else list(seq_len(ncol(value_matrix)))
  sets <- lapply(column_sets, function(columns) {
    kept <- if (na.rm) which(!is.na(value_matrix[, columns[1L]])) else seq_along(sites$rows)
    every <- length(kept) == length(sites$rows)
    value_set(sites, if (every && length(columns) == ncol(value_matrix)) value_matrix
                     else value_matrix[kept, columns, drop = FALSE],
              kept, columns, groups[kept], duplicate, caller)
  })
  if (warn_on_repeats) warn_repeats(sets, sites, caller)
  new_samples(sets, sites, max(vapply(sets, function(set) nrow(set$values), 0)),
              ncol(value_matrix), colnames(value_matrix))
}

# The samples record that every call reads: its value sets, what `sites` (a
# triangulation of their points) says of the coordinates, `size` the most
# samples of a set, and the count and names of the value columns. `file`
# marks samples left in a file (see file_samples()).
new_samples <- function(sets, sites, size, columns, value_names, file = FALSE) {
  samples <- list(sets = sets, dimension = sites$dimension, names = sites$names,
                  times = sites$times, crs = sites$crs, sphere = sites$sphere,
                  scale = sites$scale, max_edge = max_edge_of(sites), size = size,
                  columns = columns, value_names = value_names, several = columns != 1L)
  if (file) samples$file <- TRUE
  samples
}

# Under the default na.rm = FALSE, missing values make the queries near them
# missing, which a user would want to know; giving `na.rm` silences it.
warn_missing <- function(values, caller) {
  if (!anyNA(values)) return(invisible())
  warn(caller, paste("'values' has %s (NA or NaN), which make the queries near them NA; give",
                     "na.rm = TRUE to leave out those samples, or na.rm = FALSE to keep them"),
       count_of(sum(is.na(values)), "missing value", "missing values"))
}

# The value columns grouped by the samples at which they are missing, in
# the order of their first column.
missing_patterns <- function(values) {
  if (ncol(values) == 1L || !anyNA(values)) return(list(seq_len(ncol(values))))
  keys <- apply(is.na(values), 2L, function(missing) paste(which(missing), collapse = " "))
  unname(split(seq_along(keys), factor(keys, levels = unique(keys))))
}

# One set of samples: `values` at the rows `kept` of the sites, with
# `groups` their position groups.
value_set <- function(sites, values, kept, columns, groups, duplicate, caller) {
  every <- length(kept) == length(sites$rows)
  # Labelled by the first row kept, as they are when every row is.
  if (!is.null(groups) && !every) groups <- match(groups, groups)
  merged <- merge_repeated(if (every) sites$points else sites$points[kept, , drop = FALSE],
                           values, if (every) sites$rows else sites$rows[kept], groups, duplicate,
                           caller)
  triangulation <- if (nrow(merged$points) == nrow(sites$points)) sites
                   else new_triangulation(merged$points, merged$rows, sites$count, sites$scale,
                                          sites$times, sites$crs, sites$sphere,
                                          max_edge_of(sites))
  list(triangulation = triangulation, values = merged$values, columns = columns,
       repeats = if (duplicate == "last") differing_repeats(groups, values) else integer())
}

# The least and largest value of each coordinate (a 2 x d matrix, NA
# without points).
coordinate_ranges <- function(points) {
  if (nrow(points) == 0L) return(matrix(NA_real_, 2L, ncol(points)))
  vapply(seq_len(ncol(points)), function(j) range(points[, j]), numeric(2))
}

# The same over the samples of every set: those used.
sample_ranges <- function(samples) {
  ranges <- lapply(samples$sets, function(set) coordinate_ranges(set$triangulation$points))
  rbind(do.call(pmin, c(lapply(ranges, `[`, 1L, ), na.rm = TRUE)),
        do.call(pmax, c(lapply(ranges, `[`, 2L, ), na.rm = TRUE)))
}

# For each row, the number of the first row at the same position; -0 and 0
# are one position, as they are to the triangulations.
position_groups <- function(points) {
  n <- nrow(points)
  if (n < 2L) return(seq_len(n))
  # The first coordinate alone rules most repeats out fastest.
  if (!anyDuplicated(points[, 1L])) return(seq_len(n))
  # Equal rows have equal sums of their coordinates weighed alike: a row
  # whose sum no other row has is alone at its position. The sums are
  # sorted (a radix sort, in linear time), and only the rows that share a
  # sum (or whose sum overflowed) are sorted by their coordinates.
  sums <- drop(points %*% sqrt(seq_len(ncol(points)) + 1))
  by_sum <- order(sums, method = "radix")
  steps <- diff(sums[by_sum])
  rm(sums)
  tied <- which(is.na(steps) | steps == 0)
  rm(steps)
  if (length(tied) == 0L) return(seq_len(n))
  candidates <- sort(unique(c(by_sum[tied], by_sum[tied + 1L])))
  rm(by_sum)
  near <- points[candidates, , drop = FALSE]
  k <- length(candidates)
  sorted <- do.call(order, unname(as.data.frame(near)))
  starts <- c(TRUE, rowSums(near[sorted[-1L], , drop = FALSE] !=
                              near[sorted[-k], , drop = FALSE]) > 0)
  # order() is stable: a run of equal rows starts with the earliest of them
  group_first <- seq_len(n)
  group_first[candidates[sorted]] <- candidates[sorted[starts][cumsum(starts)]]
  group_first
}

# The rows of the positions given more than once, in order, found without
# hashing all rows (`groups` as position_groups() labels them: by the row of
# each position's first occurrence).
repeated_rows <- function(groups) {
  later <- which(groups != seq_along(groups))
  sort(c(unique(groups[later]), later))
}

# The position groups of a triangulation's points, or NULL when no position
# repeats; found once for all the calls that use it.
repeat_groups <- function(triangulation) {
  cache <- triangulation$cache
  if (!identical(cache$groups$source, triangulation$points)) {
    groups <- position_groups(triangulation$points)
    cache$groups <- list(source = triangulation$points,
                         groups = if (any(groups != seq_along(groups))) groups)
  }
  cache$groups$groups
}

# Applies the `duplicate` rule to repeated positions (`groups` labelled as
# position_groups() labels them). "last" leaves them to the entry points;
# "mean" and "median" put one sample with the summary of the values at each
# position, at its first occurrence; "error" lists the repeats by their rows
# in the user's `points`.
merge_repeated <- function(points, values, rows, groups, duplicate, caller) {
  unchanged <- list(points = points, values = values, rows = rows)
  if (duplicate == "last" || is.null(groups)) return(unchanged)
  # Only the rows of repeated positions are grouped: the others keep their
  # value, as the summary of one value gives it.
  repeated <- repeated_rows(groups)
  if (length(repeated) == 0L) return(unchanged)
  first <- groups == seq_along(groups)
  by_position <- groups[repeated]
  if (duplicate == "error") stop_on_repeats(split(rows[repeated], by_position), caller)
  summary <- switch(duplicate, mean = mean, median = stats::median)
  of_one <- switch(duplicate, mean = mean_of_one, median = median_of_one)
  merged <- values[first, , drop = FALSE]
  dimnames(merged) <- list(NULL, colnames(values))
  # Each repeated position merges into the row of its first occurrence.
  into <- cumsum(first)[repeated[!duplicated(by_position)]]
  for (j in seq_len(ncol(values))) {
    merged[, j] <- of_one(merged[, j])
    merged[into, j] <- vapply(split(values[repeated, j], by_position), summary, 0,
                              USE.NAMES = FALSE)
  }
  list(points = points[first, , drop = FALSE], values = merged, rows = rows[first])
}

# mean() of a single value, for many at once: the correction mean() adds
# to a finite sum turns -0 into 0.
mean_of_one <- function(x) {
  finite <- is.finite(x)
  x[finite] <- x[finite] + 0
  x
}

# median() of a single value, for many at once: NA for NA and NaN alike.
median_of_one <- function(x) {
  x[is.na(x)] <- NA_real_
  x
}

stop_on_repeats <- function(rows_by_position, caller) {
  repeats <- Filter(function(rows) length(rows) > 1L, rows_by_position)
  shown <- vapply(utils::head(repeats, 5L), paste, "", collapse = ", ")
  fail(caller, "'points' repeats %s, in rows %s%s (see 'duplicate')",
       count_of(length(repeats), "position", "positions"),
       paste(shown, collapse = "; "), if (length(repeats) > 5L) "; ..." else "")
}

# The groups of the positions given more than once with values that differ
# (NA and NaN count as equal).
differing_repeats <- function(groups, values) {
  if (is.null(groups)) return(integer())
  repeated <- repeated_rows(groups)
  if (length(repeated) == 0L) return(integer())
  groups <- groups[repeated]
  values <- values[repeated, , drop = FALSE]
  first <- values[match(groups, groups), , drop = FALSE]
  same <- (values == first) %in% TRUE | (is.na(values) & is.na(first))
  unique(groups[rowSums(matrix(!same, nrow(values))) > 0])
}

# Under the default "last", repeated points with different values lose all
# but one of them, which a user would want to know; choosing `duplicate`
# silences it.
warn_repeats <- function(sets, sites, caller) {
  count <- length(unique(unlist(lapply(sets, `[[`, "repeats"))))
  if (count == 0L) return(invisible())
  warn(caller, "%s given more than once with different values; %s, see 'duplicate'",
       count_of(count, "point is", "points are"),
       if (sites$dimension == 1L) "they make a step" else "the last value is kept")
}
