# Argument checks and conversions. Everything that reaches an entry point has
# been checked here: double vectors in point-major order, finite samples only.

# Errors and warnings name the user's function, never an internal one.
fail <- function(caller, ...) {
  stop(errorCondition(sprintf("%s(): %s", caller, sprintf(...)), class = "tavrel_error"))
}

warn <- function(caller, ...) {
  warning(sprintf("%s(): %s", caller, sprintf(...)), call. = FALSE)
}

# What a call chose for the user where the data may have meant otherwise.
inform <- function(caller, ...) {
  message(sprintf("%s(): %s", caller, sprintf(...)))
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# "1 column", "2 columns".
count_of <- function(n, singular, plural) {
  sprintf("%d %s", n, ngettext(n, singular, plural))
}

# Errors from the C++ core ("Bad matrix", a CGAL failure) name the user's
# function too; ours name it already, and an interrupt is not an error and
# passes. A calling handler costs a third of an exiting one, which a call of
# one query notices.
in_caller <- function(caller, expr) {
  withCallingHandlers(expr, error = function(e) {
    if (!inherits(e, "tavrel_error")) fail(caller, "%s", conditionMessage(e))
  })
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

# The same for a structure of n samples in d dimensions, and for `walks`
# threads that locate queries in it: its box and each vertex hold d numbers,
# and each walk w x w numbers in each of five scratch matrices, w the
# dimension it walks in: at most n - 1 above 3 (as check_structure_memory()
# in C++ counts them). The message names the larger.
check_structure_memory <- function(d, n, walks, caller) {
  structure <- 16 * d * (n + 1)
  walked <- if (d > 3 && n <= d) max(n - 1, 2) else d
  scratch <- walks * 40 * walked^2
  if (structure >= scratch)
    check_memory(structure + scratch, n, sprintf("samples in %d dimensions", d), caller)
  else
    check_memory(structure + scratch, walks,
                 sprintf("%s in %d dimensions",
                         ngettext(walks, "thread locating", "threads locating"), d),
                 caller)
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
  if (threads == 1) return(1L)  # counting the cores costs more than a query
  cores <- .Call("tavrel_cores", PACKAGE = "Tavrel")
  if (threads > cores) {
    warn(caller, "'threads' is %.0f, more than the %s available; using %d", threads,
         count_of(cores, "core", "cores"), cores)
    threads <- cores
  }
  as.integer(threads)
}

# Below this many samples one triangulation costs less than tiles; above,
# "auto" makes tiles of about `samples_per_tile`, and the same number for
# each thread, so that no thread waits for the last: at least
# `tiles_per_thread` in the plane and in space, where a tile's tetrahedra take
# more memory per sample.
tiles_from <- 2e5
samples_per_tile <- 5e5
tiles_per_thread <- c(4, 6)

# NULL, or the number of tiles the queries' box is cut into: as given, or
# for "auto" from the samples' count and the threads.
checked_tiles <- function(tiles, samples, threads, caller) {
  # A file is read by extent, in parts.
  if (is.null(tiles) && isTRUE(samples$file)) tiles <- "auto"
  if (is.null(tiles)) return(NULL)
  auto <- identical(tiles, "auto")
  if (!auto && (!is.numeric(tiles) || length(tiles) != 1L || !is.finite(tiles) || tiles < 1 ||
                tiles != round(tiles) || tiles > .Machine$integer.max))
    fail(caller, "'tiles' must be NULL, \"auto\" or a whole number, at least 1")
  if (samples$sphere || !samples$dimension %in% 2:3)
    fail(caller, "'tiles' are for samples in the plane or in space, not %s",
         if (samples$sphere) "on the sphere" else sprintf("in %d dimensions", samples$dimension))
  if (!auto) return(as.integer(tiles))
  n <- samples$size
  if (n < tiles_from) return(1L)
  each <- max(tiles_per_thread[samples$dimension - 1L], ceiling(n / (samples_per_tile * threads)))
  as.integer(min(threads * each, .Machine$integer.max))
}

# NULL or a whole number of chunks, at least 1.
checked_chunks <- function(chunks, caller) {
  if (is.null(chunks)) return(NULL)
  if (!is.numeric(chunks) || length(chunks) != 1L || !is.finite(chunks) || chunks < 1 ||
      chunks != round(chunks))
    fail(caller, "'chunks' must be NULL or a whole number, at least 1")
  as.double(chunks)
}

duplicate_rules <- c("last", "mean", "median", "error")
extrapolation_rules <- c("none", "nearest", "boundary", "linear")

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

# What queries outside the domain get. A NULL tolerance stands for each
# triangulation's default, see tolerance_in(); `chosen` says whether the
# user named a rule.
checked_outside <- function(extrapolate, fill, tolerance, caller) {
  chosen <- !identical(extrapolate, extrapolation_rules)
  extrapolate <- checked_choice(extrapolate, extrapolation_rules, "extrapolate", caller)
  if (length(fill) != 1L || !(is.numeric(fill) || identical(fill, NA)))
    fail(caller, "'fill' must be one number or NA")
  if (!is.null(tolerance) && (!is.numeric(tolerance) || length(tolerance) != 1L ||
                              !is.finite(tolerance) || tolerance < 0))
    fail(caller, "'tolerance' must be NULL or one finite number, at least 0")
  list(extrapolate = extrapolate, fill = as.double(fill),
       tolerance = if (!is.null(tolerance)) as.double(tolerance), chosen = chosen)
}

# The tolerance as the entry points take it.
tolerance_in <- function(outside, triangulation) {
  if (is.null(outside$tolerance)) default_tolerance(triangulation) else outside$tolerance
}

# The sample points of a call: a triangulation, or points checked and built
# into one, rescaled or on the sphere as asked; points without a CRS of their
# own are taken to be in `crs`. Samples with a non-finite coordinate have no
# place in a triangulation; they are left out here, loudly.
checked_sites <- function(points, caller, rescale = FALSE, sphere = NULL, crs = NULL,
                          max_edge = Inf) {
  check_flag(rescale, "rescale", caller)
  if (!is.null(sphere)) check_flag(sphere, "sphere", caller)
  check_max_edge(max_edge, caller)
  if (inherits(points, "tavrel_triangulation"))
    return(given_triangulation(points, rescale, sphere, max_edge, caller))
  own_crs <- crs_of(points)
  if (!is.null(own_crs)) crs <- own_crs
  if (is_geometry(points)) points <- spatial_coordinates(points, "points", caller)
  checked <- coordinate_matrix(points, "points", caller)
  points <- checked$matrix
  # Without NA and with a finite range every coordinate is finite, found
  # without a matrix of flags.
  all_finite <- !anyNA(points) && all(is.finite(range(points, 0)))
  finite <- if (all_finite) rep(TRUE, nrow(points)) else rowSums(!is.finite(points)) == 0
  if (!all_finite && !all(finite))
    warn(caller, "left out %s with a non-finite coordinate",
         count_of(sum(!finite), "sample", "samples"))
  kept <- if (all_finite) points else points[finite, , drop = FALSE]
  on_sphere <- if (is.null(sphere)) is_longlat(crs) && ncol(points) == 2L else sphere
  if (on_sphere) {
    if (rescale) fail(caller, "'rescale' does not apply on the sphere (give sphere = FALSE to rescale longitude and latitude)")
    if (max_edge < Inf) fail(caller, "'max_edge' does not apply on the sphere")
    kept <- sphere_positions(kept, "points", caller,
                             if (is.null(sphere) && is.null(own_crs)) template_sphere)
  } else if (is.null(sphere) && is.null(crs)) {
    inform_of_plane(kept, caller)
  }
  new_triangulation(kept, which(finite), nrow(points),
                    scale = if (rescale) coordinate_scale(kept, caller), times = checked$times,
                    crs = crs, sphere = on_sphere, max_edge = max_edge)
}

check_max_edge <- function(max_edge, caller) {
  if (!is.numeric(max_edge) || length(max_edge) != 1L || is.na(max_edge) || !(max_edge > 0))
    fail(caller, "'max_edge' must be one positive number (Inf keeps every simplex), not %s",
         describe(max_edge))
}

# A triangulation given for points: it was rescaled, put on the sphere or
# given its longest edge when it was made.
given_triangulation <- function(triangulation, rescale, sphere, max_edge, caller) {
  triangulation <- checked_triangulation(triangulation, caller)
  if (rescale && is.null(triangulation$scale))
    fail(caller, "'rescale' is TRUE but 'points' is a triangulation made without it; rescale in triangulate()")
  if (!is.null(sphere) && sphere != triangulation$sphere)
    fail(caller, "'sphere' is %s but 'points' is a triangulation made %s the sphere", sphere,
         if (triangulation$sphere) "on" else "off")
  if (max_edge < Inf && max_edge != max_edge_of(triangulation))
    fail(caller, "'max_edge' is %s but 'points' is a triangulation made with max_edge = %s; give it to triangulate()",
         format(max_edge), format(max_edge_of(triangulation)))
  triangulation
}

# The offset and factor that scale each coordinate to [0, 1].
coordinate_scale <- function(points, caller) {
  ranges <- if (nrow(points) == 0L) matrix(c(0, 1), 2L, ncol(points))
            else apply(points, 2L, range)
  width <- ranges[2L, ] - ranges[1L, ]
  if (!all(is.finite(width)))
    fail(caller, "'rescale' cannot scale a coordinate whose range overflows (column %d)",
         which(!is.finite(width))[1L])
  list(offset = ranges[1L, ], factor = ifelse(width > 0, width, 1))
}

# The values as a matrix with one row per point given and one column per
# value set.
checked_values <- function(values, count, caller) {
  if (is.data.frame(values)) values <- data_frame_matrix(values, "values", caller)
  if (!is.numeric(values) || length(dim(values)) > 2L)
    fail(caller, "'values' must be a numeric vector, matrix or data frame, not %s",
         describe(values))
  if (is.matrix(values) && ncol(values) == 0L) fail(caller, "'values' has no columns")
  rows <- if (is.matrix(values)) nrow(values) else length(values)
  if (rows != count)
    fail(caller, "'values' has %s but 'points' has %s",
         count_of(rows, if (is.matrix(values)) "row" else "element",
                  if (is.matrix(values)) "rows" else "elements"),
         count_of(count, "sample", "samples"))
  columns <- if (is.matrix(values)) ncol(values) else 1L
  names <- colnames(values)
  # A plain double vector takes its dimensions without a copy.
  if (!is.double(values) || !is.null(attributes(values))) values <- as.double(values)
  dim(values) <- c(count, columns)
  dimnames(values) <- list(NULL, names)
  values
}

# `na.rm` as checked_samples() takes it: NULL where the user left it out;
# one given must be a flag, NULL too.
given_na_rm <- function(na.rm, left_out, caller) {
  if (left_out) return(NULL)
  check_flag(na.rm, "na.rm", caller)
  na.rm
}

# `coords` names columns of a data frame or matrix of points, once each,
# other than those `values` names.
check_coords <- function(coords, points, values, caller) {
  if (!is.character(coords) || length(coords) == 0L || anyNA(coords))
    fail(caller, "'coords' must be names of columns of 'points', not %s", describe(coords))
  if (anyDuplicated(coords))
    fail(caller, "'coords' names %s more than once", coords[anyDuplicated(coords)])
  if (length(dim(points)) != 2L || is_geometry(points) || inherits(points, "tavrel_triangulation"))
    fail(caller, "'coords' names columns of a data frame or matrix, not of %s 'points'",
         describe(points))
  absent <- setdiff(coords, colnames(points))
  if (length(absent) > 0L)
    fail(caller, "'coords' names %s that 'points' lacks: %s",
         ngettext(length(absent), "a column", "columns"), paste(absent, collapse = ", "))
  both <- if (is.character(values)) intersect(coords, values)
  if (length(both) > 0L)
    fail(caller, "'coords' and 'values' both name %s", paste(both, collapse = ", "))
}

# Where `values` names columns of a data frame, the others are the
# coordinates: more than two of them may be a station table's other
# measurements (elevation, a second variable), so which are taken is said.
inform_of_coordinates <- function(points, coordinates, caller) {
  if (is_geometry(points) || ncol(coordinates) <= 2L) return(invisible())
  names <- colnames(coordinates)
  inform(caller, paste("'points' has %d coordinates, the columns that 'values' does not name",
                       "(%s); choose them with 'coords', e.g. coords = c(\"%s\", \"%s\")"),
         length(names), paste(names, collapse = ", "), names[1L], names[2L])
}

# What the interpolating functions take alike: the samples and the rules for
# queries outside the domain.
checked_inputs <- function(points, values, na.rm, duplicate, extrapolate, fill, tolerance,
                           caller, rescale = FALSE, sphere = NULL, crs = NULL, max_edge = Inf,
                           coords = NULL) {
  samples <- checked_samples(points, values, na.rm, duplicate, caller, rescale, sphere, crs,
                             max_edge, coords)
  outside <- checked_outside(extrapolate, fill, tolerance, caller)
  check_rule_applies(outside, samples, caller)
  list(samples = samples, outside = outside)
}

check_rule_applies <- function(outside, samples, caller) {
  if (samples$sphere && outside$extrapolate == "linear")
    fail(caller, "extrapolate = \"linear\" is not available on the sphere yet; \"boundary\" is")
}

# What a user would want to know of the samples of a triangulation, given
# the shape of its structure (see structure_shape()): on the sphere, samples
# too close to another to have a vertex of their own; samples whose affine
# hull is of lower dimension than their space, which give values only on it
# (a raster of them is all `fill` but for a line of cells), unless the user
# chose the rule outside ("boundary" and "linear" cannot reach beyond such
# samples).
# `columns` names the value columns of the set, where there are several.
warn_of_shape <- function(shape, triangulation, outside, caller, columns = "") {
  sphere <- triangulation$sphere
  if (sphere) {
    groups <- repeat_groups(triangulation)
    positions <- if (is.null(groups)) nrow(triangulation$points) else sum(!duplicated(groups))
    crowded <- positions - shape$vertices
    if (crowded > 0)
      warn(caller, paste("%s too close to another to be told apart on the sphere (within",
                         "2^-23 radians, some 0.8 m on the Earth) and %s its vertex and value"),
           count_of(crowded, "sample lies", "samples lie"), ngettext(crowded, "takes", "take"))
  }
  if (outside$chosen && outside$extrapolate %in% c("none", "nearest")) return(invisible())
  k <- shape$dimension
  d <- if (sphere) 2L else triangulation$dimension
  if (k >= d) return(invisible())
  warn(caller, "%s%s", columns, switch(as.character(k),
    "-1" = "there are no samples; every query gets 'fill'",
    "0" = "the samples lie at one point; values only there",
    "1" = if (sphere) "the samples lie on one great circle; values only on the arcs between them"
          else "the samples lie on a line; values only on it",
    "2" = "the samples lie in a plane; values only in it",
    sprintf("the samples span %d of %d dimensions; values only in their affine hull", k, d)))
}

# warn_of_shape() for every value set: the first with the shape of its
# structure, the others where `na.rm` left them no samples (every query gets
# `fill` there, as it would for that column alone). With several sets each
# warning names its columns.
warn_of_sets <- function(shape, samples, outside, caller) {
  sets <- samples$sets
  names <- samples$value_names %||% seq_len(samples$columns)
  for (i in seq_along(sets)) {
    if (i > 1L && nrow(sets[[i]]$values) > 0L) next
    columns <- if (length(sets) > 1L)
      sprintf("for %s %s of 'values': ", ngettext(length(sets[[i]]$columns), "column", "columns"),
              paste(names[sets[[i]]$columns], collapse = ", "))
    warn_of_shape(if (i == 1L) shape else list(dimension = -1L, vertices = 0),
                  sets[[i]]$triangulation, outside, caller, columns %||% "")
  }
}

# The columns of a query matrix or a list of axes that meet the samples'
# columns, in their order: by name when both have names (where names differ
# only in case, ignoring it; named columns the samples lack are left out),
# else NULL, by position.
column_order <- function(names, samples, what, caller) {
  sample_names <- samples$names
  if (is.null(names) || is.null(sample_names)) return(NULL)
  order <- match(sample_names, names)
  folded <- tolower(names)
  unique_folded <- !(duplicated(folded) | duplicated(folded, fromLast = TRUE))
  by_case <- match(tolower(sample_names), folded[unique_folded])
  order[is.na(order)] <- which(unique_folded)[by_case[is.na(order)]]
  if (anyNA(order) || anyDuplicated(order)) stop_on_names(names, sample_names, what, caller)
  order
}

# Names of queries that differ from the samples'. A model that terra calls
# gets from terra::predict() the values of a raster's layers, and from
# terra::interpolate() its cells' coordinates, named as its xyNames says.
stop_on_names <- function(names, sample_names, what, caller) {
  given <- paste(names, collapse = ", ")
  wanted <- paste(sample_names, collapse = ", ")
  terra <- if (what == "'newdata'") terra_caller()
  if (identical(terra, "predict"))
    fail(caller, paste("terra::predict() gives a model the values of a raster's layers (%s), not",
                       "its cells' coordinates (%s); for a raster of the interpolation use",
                       "terra::interpolate(raster, model) or linear_interpolate_raster()"),
         given, wanted)
  fail(caller, paste("the names of %s (%s) differ from the column names of 'points' (%s);",
                     "name them alike or unname one%s"), what, given, wanted,
       if (identical(terra, "interpolate") && length(sample_names) == 2L)
         sprintf(" (terra::interpolate(xyNames = c(\"%s\", \"%s\")) names them)",
                 sample_names[1L], sample_names[2L]) else "")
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
  # A plain double matrix of the samples' columns is taken as it is, and a
  # plain vector of one point's coordinates as its row: what a loop calls
  # with, one point at a time. Primitives only: these checks weigh in the
  # cost of a call of one query.
  if (is.double(queries) && !samples$sphere) {
    shape <- dim(queries)
    given <- length(attributes(queries))
    if (is.null(shape) && given == 0L && dimension > 1L && length(queries) == dimension) {
      dim(queries) <- c(1L, dimension)
      return(queries)
    }
    if (given == 1L && length(shape) == 2L && shape[2L] == dimension) return(queries)
  }
  label <- sprintf("'%s'", name)
  if (inherits(queries, "SpatRaster"))
    fail(caller, paste("%s is a terra SpatRaster; for its cells use linear_interpolate_raster(),",
                       "or terra::interpolate() with a model from linear_interpolator()"), label)
  if (inherits(queries, "stars"))
    fail(caller, paste("%s is a stars object; for its cells use linear_interpolate_raster(),",
                       "which takes it as 'template' and returns a stars object"), label)
  if (is_geometry(queries)) {
    check_crs(samples$crs, crs_of(queries), label, caller)
    queries <- spatial_coordinates(queries, name, caller)
  }
  if (dimension > 1L && is.numeric(queries) && is.null(dim(queries))) {
    if (length(queries) != dimension)
      fail(caller, paste("%s is a vector of length %d, but a point has %d",
                         "coordinates (give several points as a matrix)"),
           label, length(queries), dimension)
    queries <- matrix(queries, 1L, dimnames = list(NULL, names(queries)))
  }
  if (length(dim(queries)) == 2L) {
    order <- column_order(colnames(queries), samples, label, caller)
    if (!is.null(order) && !identical(order, seq_len(ncol(queries))))
      queries <- queries[, order, drop = FALSE]
  }
  checked <- coordinate_matrix(queries, name, caller)
  queries <- checked$matrix
  if (ncol(queries) != dimension)
    fail(caller, "%s has %s but 'points' has %d", label,
         count_of(ncol(queries), "column", "columns"), dimension)
  check_times(checked$times, samples$times, label, caller)
  if (samples$sphere) check_latitudes(queries[, 2L], label, caller)
  queries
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
  check_grid_size(lengths(axes, use.names = FALSE), samples$columns, caller)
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
  if (!is.null(order)) axes <- axes[order]
  check_times(vapply(axes, time_kind, ""), samples$times, "'axes'", caller)
  axes <- lapply(axes, as_number)
  if (samples$sphere) check_latitudes(axes[[2L]], "'axes'", caller)
  axes
}

# Axes of n[i] nodes spanning the range of the samples' i-th coordinate; a
# coordinate with a single value gets one node.
default_axes <- function(samples, n, caller) {
  d <- samples$dimension
  if (!is.numeric(n) || !(length(n) %in% c(1L, d)) || !all(is.finite(n)) ||
      any(n < 1 | n != round(n)))
    fail(caller, "'n' must be a whole number of nodes, at least 1, or one such per column of 'points'")
  if (samples$size == 0L)
    fail(caller, "no samples to span the grid (give 'axes')")
  ranges <- sample_ranges(samples)
  lengths <- ifelse(ranges[1L, ] == ranges[2L, ], 1, rep_len(n, d))
  check_grid_size(lengths, samples$columns, caller)
  axes <- lapply(seq_len(d), function(i) seq(ranges[1L, i], ranges[2L, i], length.out = lengths[i]))
  stats::setNames(axes, samples$names)
}
