# Argument checks and conversions. Everything that reaches an entry point has
# been checked here: double vectors in point-major order, finite samples only.

# Errors and warnings name the user's function, never an internal one.
fail <- function(caller, ...) {
  stop(sprintf("%s(): %s", caller, sprintf(...)), call. = FALSE)
}

warn <- function(caller, ...) {
  warning(sprintf("%s(): %s", caller, sprintf(...)), call. = FALSE)
}

# "1 column", "2 columns".
count_of <- function(n, singular, plural) {
  sprintf("%d %s", n, ngettext(n, singular, plural))
}

# Errors from the C++ core ("Bad matrix", a CGAL failure) name the user's
# function too; an interrupt is not an error and passes.
in_caller <- function(caller, expr) {
  tryCatch(expr, error = function(e) fail(caller, "%s", conditionMessage(e)))
}

# What can hold a result, and the most values it can hold: an R vector, or
# the entries of a sparse matrix, which Matrix numbers with integers. An R
# matrix has at most row_limit rows, an array as many along each dimension.
r_vector <- list(name = "an R vector", unit = "values", limit = 2^52)
sparse_matrix <- list(name = "a sparse matrix", unit = "entries", limit = .Machine$integer.max)
row_limit <- .Machine$integer.max

# The memory this process may have, in bytes: the machine's memory and swap,
# or the limit of its control group if smaller; Inf where unknown.
machine_memory <- function() {
  read_number <- function(file, pattern) {
    if (!file.exists(file)) return(NA_real_)
    line <- grep(pattern, readLines(file, warn = FALSE), value = TRUE)
    suppressWarnings(as.numeric(gsub("[^0-9]", "", line)))
  }
  kb <- function(field) read_number("/proc/meminfo", sprintf("^%s:", field))
  total <- 1024 * (kb("MemTotal") + kb("SwapTotal"))
  group <- read_number("/sys/fs/cgroup/memory.max", "")
  min(total, group, na.rm = TRUE)
}

# Stops, before any work, a call whose result of `rows` x `columns` values
# (`per_row` says what each row holds) could not be made.
check_result_size <- function(rows, columns, row_unit, per_row, caller, holder = r_vector) {
  if (rows * columns > holder$limit)
    fail(caller, "%.0f %s with %s make %.0f %s, more than %s can hold (%.0f)",
         rows, row_unit, per_row, rows * columns, holder$unit, holder$name, holder$limit)
  if (columns > 1 && rows > row_limit)
    fail(caller, "%.0f %s with %s are more rows than an R matrix can have (%d)",
         rows, row_unit, per_row, row_limit)
}

# Stops a call of `rows` queries (or nodes) that needs at least `bytes` bytes
# when this machine has less: Linux grants more memory than it has and kills
# the process that uses it, where R would have given an error.
check_memory <- function(bytes, rows, row_unit, caller) {
  if (bytes > 2^30 && bytes > machine_memory())
    fail(caller, "%.0f %s need at least %.1f GB of memory, more than the %.1f GB here",
         rows, row_unit, bytes / 2^30, machine_memory() / 2^30)
}

# The same for a grid whose axes have these lengths.
check_grid_size <- function(lengths, columns, caller) {
  if (length(lengths) > 1L && any(lengths > row_limit))
    fail(caller, "an axis of %.0f nodes is longer than a dimension of an R array can be (%d)",
         max(lengths), row_limit)
  check_result_size(prod(lengths), columns, "grid nodes",
                    count_of(columns, "value set", "value sets"), caller)
}

# What an argument is, for messages: "character", "factor", "list", ...
describe <- function(x) {
  if (length(dim(x)) > 2L) sprintf("a %d-dimensional array", length(dim(x)))
  else if (is.object(x)) class(x)[1L]
  else typeof(x)
}

# Dates, times and time differences count as numbers, as in approx(); time
# differences in seconds, so that their units cannot disagree.
is_time <- function(x) inherits(x, c("Date", "POSIXt", "difftime"))

is_coordinate <- function(x) is.numeric(x) || is_time(x)

as_number <- function(x) {
  if (inherits(x, "difftime")) as.double(x, units = "secs") else as.double(x)
}

# The kind of time a coordinate holds, NA for plain numbers: days and seconds
# must not meet.
time_kind <- function(x) {
  kinds <- c(Date = "Date", POSIXt = "POSIXct", difftime = "difftime")
  matched <- kinds[inherits(x, names(kinds), which = TRUE) > 0L]
  if (length(matched) == 0L) NA_character_ else unname(matched[1L])
}

# A data frame becomes a matrix only when all its columns are numbers.
data_frame_matrix <- function(x, name, caller) {
  numeric_columns <- vapply(x, is_coordinate, logical(1))
  if (!all(numeric_columns))
    fail(caller, "'%s' has %s: %s", name,
         ngettext(sum(!numeric_columns), "a non-numeric column", "non-numeric columns"),
         paste(names(x)[!numeric_columns], collapse = ", "))
  matrix(as.double(unlist(lapply(x, as_number), use.names = FALSE)), nrow(x), ncol(x),
         dimnames = list(NULL, names(x)))
}

# list(matrix, times): a double matrix with one row per point, one column
# per coordinate, and the column names it was given (a plain vector is one
# column); and each column's time_kind(). A plain double matrix is taken as
# it is, not copied: query sets can be large.
coordinate_matrix <- function(x, name, caller) {
  times <- if (is.data.frame(x)) vapply(x, time_kind, "") else time_kind(x)
  if (is.data.frame(x)) x <- data_frame_matrix(x, name, caller)
  if (length(dim(x)) == 2L && ncol(x) == 0L)
    fail(caller, "'%s' has no columns", name)
  if (!is_coordinate(x) || length(dim(x)) > 2L)
    fail(caller, "'%s' must be a numeric vector, matrix or data frame, not %s",
         name, describe(x))
  plain <- is.double(x) && is.matrix(x) && is.null(rownames(x)) &&
    all(names(attributes(x)) %in% c("dim", "dimnames"))
  if (is.null(dim(x)) && length(x) > row_limit)
    fail(caller, "'%s' has %.0f points, more rows than an R matrix can have (%d)", name,
         length(x), row_limit)
  matrix <- if (plain) x
            else if (is.null(dim(x))) matrix(as_number(x), ncol = 1L)
            else matrix(as.double(x), nrow(x), ncol(x), dimnames = list(NULL, colnames(x)))
  list(matrix = matrix, times = rep_len(unname(times), ncol(matrix)))
}

# Named TRUE for each argument the user left out.
check_given <- function(caller, ...) {
  missing <- names(which(c(...)))
  if (length(missing) > 0L)
    fail(caller, "%s %s missing", paste0("'", missing, "'", collapse = " and "),
         ngettext(length(missing), "is", "are"))
}

check_flag <- function(x, name, caller) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    fail(caller, "'%s' must be TRUE or FALSE", name)
}

# A count of threads, at most the machine's cores (more would only compete
# for them): a warning says so.
checked_threads <- function(threads, caller) {
  if (!is.numeric(threads) || length(threads) != 1L || !is.finite(threads) || threads < 1 ||
      threads != round(threads))
    fail(caller, "'threads' must be one whole number of at least 1")
  cores <- .Call("tavrel_cores", PACKAGE = "Tavrel")
  if (threads > cores) {
    warn(caller, "'threads' is %.0f, more than the %s available; using %d", threads,
         count_of(cores, "core", "cores"), cores)
    threads <- cores
  }
  as.integer(threads)
}

duplicate_rules <- c("last", "mean", "median", "error")
extrapolation_rules <- c("none", "nearest", "boundary")

# One of `choices`, abbreviations allowed; the whole vector, the default of
# the functions' argument, is its first element.
checked_choice <- function(x, choices, name, caller) {
  if (identical(x, choices)) return(choices[1L])
  rule <- if (is.character(x) && length(x) == 1L) pmatch(x, choices) else NA
  if (is.na(rule))
    fail(caller, "'%s' must be one of %s", name,
         paste0("\"", choices, "\"", collapse = ", "))
  choices[rule]
}

# The rounding a query computed from the samples' coordinates may carry: a
# few units in the last place of the largest coordinate (as triangulated).
default_tolerance <- function(samples) {
  16 * .Machine$double.eps * max(abs(scaled(samples$triangulation, samples$triangulation$points)), 0)
}

# What queries outside the domain get, as the entry points take it.
checked_outside <- function(extrapolate, fill, tolerance, samples, caller) {
  extrapolate <- checked_choice(extrapolate, extrapolation_rules, "extrapolate", caller)
  if (length(fill) != 1L || !(is.numeric(fill) || identical(fill, NA)))
    fail(caller, "'fill' must be one number or NA")
  if (is.null(tolerance)) tolerance <- default_tolerance(samples)
  if (!is.numeric(tolerance) || length(tolerance) != 1L || !is.finite(tolerance) ||
      tolerance < 0)
    fail(caller, "'tolerance' must be one finite number, at least 0")
  list(extrapolate = extrapolate, fill = as.double(fill), tolerance = as.double(tolerance))
}

# The sample points of a call: a triangulation, or points checked and built
# into one. Samples with a non-finite coordinate have no place in a
# triangulation; they are left out here, loudly.
checked_sites <- function(points, caller) {
  if (inherits(points, "tavrel_triangulation")) return(checked_triangulation(points, caller))
  if (is_spatial(points)) points <- spatial_coordinates(points, "points", caller)
  checked <- coordinate_matrix(points, "points", caller)
  points <- checked$matrix
  finite <- rowSums(!is.finite(points)) == 0
  if (!all(finite))
    warn(caller, "left out %s with a non-finite coordinate",
         count_of(sum(!finite), "sample", "samples"))
  new_triangulation(points[finite, , drop = FALSE], which(finite), nrow(points),
                    scale = NULL, times = checked$times)
}

# The values as a matrix with one row per point given and one column per
# value set.
checked_values <- function(values, count, caller) {
  if (!is.numeric(values) || length(dim(values)) > 2L)
    fail(caller, "'values' must be a numeric vector or matrix, not %s", describe(values))
  if (is.matrix(values) && ncol(values) == 0L) fail(caller, "'values' has no columns")
  rows <- if (is.matrix(values)) nrow(values) else length(values)
  if (rows != count)
    fail(caller, "'values' has %s but 'points' has %s",
         count_of(rows, if (is.matrix(values)) "row" else "element",
                  if (is.matrix(values)) "rows" else "elements"),
         count_of(count, "sample", "samples"))
  matrix(as.double(values), count, if (is.matrix(values)) ncol(values) else 1L,
         dimnames = list(NULL, colnames(values)))
}

# The samples of a call: the triangulation of their points and the values at
# its samples (one row each), after `na.rm` and `duplicate`. A triangulation
# given is rebuilt only when they drop or merge samples.
checked_samples <- function(points, values, na.rm, duplicate, caller) {
  if (is_spatial(points) && is.character(values)) values <- spatial_values(points, values, caller)
  sites <- checked_sites(points, caller)
  check_flag(na.rm, "na.rm", caller)
  duplicate <- checked_choice(duplicate, duplicate_rules, "duplicate", caller)
  value_matrix <- checked_values(values, sites$count, caller)[sites$rows, , drop = FALSE]
  kept <- if (na.rm) which(rowSums(!is.na(value_matrix)) > 0) else seq_along(sites$rows)
  merged <- merge_repeated(sites$points[kept, , drop = FALSE],
                           value_matrix[kept, , drop = FALSE], sites$rows[kept],
                           duplicate, caller)
  if (nrow(merged$points) < nrow(sites$points))
    sites <- new_triangulation(merged$points, merged$rows, sites$count, sites$scale,
                               sites$times)
  list(triangulation = sites, dimension = sites$dimension, names = sites$names,
       times = sites$times, coordinates = as.double(t(sites$points)),
       values = merged$values, several = is.matrix(values) && ncol(values) != 1L,
       crs = crs_of(points))
}

# What the three interpolating functions take alike: the samples and the
# rules for queries outside the domain.
checked_inputs <- function(points, values, na.rm, duplicate, extrapolate, fill, tolerance,
                           caller) {
  samples <- checked_samples(points, values, na.rm, duplicate, caller)
  list(samples = samples,
       outside = checked_outside(extrapolate, fill, tolerance, samples, caller))
}

# For each row, the number of the first row at the same position; -0 and 0
# are one position, as they are to the triangulations.
position_groups <- function(points) {
  n <- nrow(points)
  if (n < 2L) return(seq_len(n))
  sorted <- do.call(order, unname(as.data.frame(points)))
  starts <- c(TRUE, rowSums(points[sorted[-1L], , drop = FALSE] !=
                              points[sorted[-n], , drop = FALSE]) > 0)
  # order() is stable: a run of equal rows starts with the earliest of them
  group_first <- integer(n)
  group_first[sorted] <- sorted[starts][cumsum(starts)]
  group_first
}

# Applies the `duplicate` rule to repeated positions. "last" leaves them to
# the entry points; "mean" and "median" put one sample with the summary of
# the values at each position, at its first occurrence; "error" lists the
# repeats by their rows in the user's `points`.
merge_repeated <- function(points, values, rows, duplicate, caller) {
  unchanged <- list(points = points, values = values, rows = rows)
  if (duplicate == "last") return(unchanged)
  groups <- position_groups(points)
  if (!anyDuplicated(groups)) return(unchanged)
  if (duplicate == "error") stop_on_repeats(split(rows, groups), caller)
  summary <- switch(duplicate, mean = mean, median = stats::median)
  first <- !duplicated(groups)
  summarise <- function(column) vapply(split(column, groups), summary, 0, USE.NAMES = FALSE)
  list(points = points[first, , drop = FALSE],
       values = matrix(apply(values, 2L, summarise), sum(first),
                       dimnames = list(NULL, colnames(values))),
       rows = rows[first])
}

stop_on_repeats <- function(rows_by_position, caller) {
  repeats <- Filter(function(rows) length(rows) > 1L, rows_by_position)
  shown <- vapply(utils::head(repeats, 5L), paste, "", collapse = ", ")
  fail(caller, "'points' repeats %s, in rows %s%s (see 'duplicate')",
       count_of(length(repeats), "position", "positions"),
       paste(shown, collapse = "; "), if (length(repeats) > 5L) "; ..." else "")
}

# The order in which to take the columns of a query matrix or a list of axes
# to meet the samples' columns: by name when both have names, else by position.
column_order <- function(names, samples, what, caller) {
  sample_names <- samples$names
  if (is.null(names) || is.null(sample_names) || identical(names, sample_names))
    return(seq_len(samples$dimension))
  order <- match(sample_names, names)
  if (anyNA(order) || anyDuplicated(order))
    fail(caller, paste("the names of %s (%s) differ from the column names of 'points' (%s);",
                       "name them alike or unname one"),
         what, paste(names, collapse = ", "), paste(sample_names, collapse = ", "))
  order
}

# Days (Date) and seconds (POSIXct, difftime) are different scales; a plain
# number goes with either.
check_times <- function(times, sample_times, what, caller) {
  clash <- which(!is.na(times) & !is.na(sample_times) & times != sample_times)
  if (length(clash) > 0L)
    fail(caller, "%s holds %s where 'points' holds %s (column %d)", what,
         times[clash[1L]], sample_times[clash[1L]], clash[1L])
}

# Queries in the samples' columns; a plain vector of length d > 1 is one
# point. `name` is the argument's name, for messages.
checked_queries <- function(queries, samples, caller, name = "queries") {
  dimension <- samples$dimension
  if (is_spatial(queries)) {
    coordinates <- spatial_coordinates(queries, name, caller)
    check_crs(samples$crs, crs_of(queries), sprintf("'%s'", name), caller)
    queries <- coordinates
  }
  if (dimension > 1L && is.numeric(queries) && is.null(dim(queries))) {
    if (length(queries) != dimension)
      fail(caller, paste("'%s' is a vector of length %d, but a point has %d",
                         "coordinates (give several points as a matrix)"),
           name, length(queries), dimension)
    queries <- matrix(queries, 1L, dimnames = list(NULL, names(queries)))
  }
  checked <- coordinate_matrix(queries, name, caller)
  queries <- checked$matrix
  if (ncol(queries) != dimension)
    fail(caller, "'%s' has %s but 'points' has %d", name,
         count_of(ncol(queries), "column", "columns"), dimension)
  label <- sprintf("'%s'", name)
  order <- column_order(colnames(queries), samples, label, caller)
  check_times(checked$times[order], samples$times, label, caller)
  if (identical(order, seq_len(dimension))) queries else queries[, order, drop = FALSE]
}

# The axes of a grid: one vector of finite numbers per coordinate, in the
# samples' column order; increasing ones for the list(x, y, z) of the plane,
# which image() and contour() need.
checked_axes <- function(axes, samples, caller) {
  dimension <- samples$dimension
  plain <- dimension == 1L && is_coordinate(axes) && !is.list(axes)
  if (plain) axes <- list(axes)
  if (!is.list(axes) || length(axes) != dimension)
    fail(caller, "'axes' must be a list of %s, one per column of 'points'",
         count_of(dimension, "numeric vector", "numeric vectors"))
  check_grid_size(lengths(axes, use.names = FALSE), ncol(samples$values), caller)
  label <- function(i) if (plain) "'axes'" else sprintf("'axes[[%d]]'", i)
  for (i in seq_along(axes)) {
    if (!is_coordinate(axes[[i]]))
      fail(caller, "%s must be a numeric vector, not %s", label(i), describe(axes[[i]]))
    if (!all(is.finite(as_number(axes[[i]]))))
      fail(caller, "%s must hold finite numbers only", label(i))
    if (dimension == 2L && is.unsorted(axes[[i]], strictly = TRUE))
      fail(caller, "%s must be increasing, as image() and contour() need (sort it and drop repeats)",
           label(i))
  }
  order <- column_order(names(axes), samples, "'axes'", caller)
  check_times(vapply(axes, time_kind, "")[order], samples$times, "'axes'", caller)
  lapply(axes[order], as_number)
}

# Axes of n[i] nodes spanning the range of the samples' i-th coordinate; a
# coordinate with a single value gets one node.
default_axes <- function(samples, n, caller) {
  d <- samples$dimension
  if (!is.numeric(n) || !(length(n) %in% c(1L, d)) || !all(is.finite(n)) ||
      any(n < 1 | n != round(n)))
    fail(caller, "'n' must be a whole number of nodes, at least 1, or one such per column of 'points'")
  if (nrow(samples$values) == 0L)
    fail(caller, "no samples to span the grid (give 'axes')")
  coordinates <- matrix(samples$coordinates, ncol = d, byrow = TRUE)
  ranges <- apply(coordinates, 2L, range)
  lengths <- ifelse(ranges[1L, ] == ranges[2L, ], 1, rep_len(n, d))
  check_grid_size(lengths, ncol(samples$values), caller)
  axes <- lapply(seq_len(d), function(i) seq(ranges[1L, i], ranges[2L, i], length.out = lengths[i]))
  stats::setNames(axes, samples$names)
}
