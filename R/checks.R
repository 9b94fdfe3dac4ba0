# Argument checks and conversions. Everything that reaches an entry point has
# been checked here: double vectors in point-major order, finite samples only.

stop_argument <- function(caller, ...) {
  stop(sprintf("%s(): %s", caller, sprintf(...)), call. = FALSE)
}

# What an argument is, for messages: "character", "factor", "list", ...
describe <- function(x) {
  if (length(dim(x)) > 2L) sprintf("a %d-dimensional array", length(dim(x)))
  else if (is.object(x)) class(x)[1L]
  else typeof(x)
}

# A data frame becomes a matrix only when all its columns are numeric.
data_frame_matrix <- function(x, name, caller) {
  numeric_columns <- vapply(x, is.numeric, logical(1))
  if (!all(numeric_columns))
    stop_argument(caller, "'%s' has non-numeric columns: %s", name,
                  paste(names(x)[!numeric_columns], collapse = ", "))
  x <- as.matrix(x)
  storage.mode(x) <- "double"  # as.matrix() makes a logical matrix of no rows
  x
}

# A double matrix with one row per point, one column per coordinate; a plain
# vector is one column.
coordinate_matrix <- function(x, name, caller) {
  if (is.data.frame(x)) x <- data_frame_matrix(x, name, caller)
  if (length(dim(x)) == 2L && ncol(x) == 0L)
    stop_argument(caller, "'%s' has no columns", name)
  if (!is.numeric(x) || length(dim(x)) > 2L)
    stop_argument(caller, "'%s' must be a numeric vector, matrix or data frame, not %s",
                  name, describe(x))
  if (is.null(dim(x))) return(matrix(as.double(x), ncol = 1L))
  matrix(as.double(x), nrow(x), ncol(x))
}

# The samples as the entry points take them. Samples with a non-finite
# coordinate have no place in a triangulation; they are left out here, loudly,
# rather than silently by the entry points.
checked_samples <- function(points, values, caller) {
  points <- coordinate_matrix(points, "points", caller)
  if (!is.numeric(values))
    stop_argument(caller, "'values' must be a numeric vector, not %s", describe(values))
  if (length(values) != nrow(points))
    stop_argument(caller, "'values' has %d elements but 'points' has %d samples",
                  length(values), nrow(points))
  finite <- rowSums(!is.finite(points)) == 0
  if (!all(finite))
    warning(sprintf("%s(): left out %d %s with a non-finite coordinate", caller,
                    sum(!finite), ngettext(sum(!finite), "sample", "samples")),
            call. = FALSE)
  list(dimension = ncol(points),
       coordinates = as.double(t(points[finite, , drop = FALSE])),
       values = as.double(values)[finite])
}

# Queries in the samples' columns; a plain vector of length d > 1 is one point.
checked_queries <- function(queries, dimension, caller) {
  if (dimension > 1L && is.numeric(queries) && is.null(dim(queries))) {
    if (length(queries) != dimension)
      stop_argument(caller, paste("'queries' is a vector of length %d, but a point has %d",
                                  "coordinates (give several points as a matrix)"),
                    length(queries), dimension)
    dim(queries) <- c(1L, dimension)
  }
  queries <- coordinate_matrix(queries, "queries", caller)
  if (ncol(queries) != dimension)
    stop_argument(caller, "'queries' has %d columns but 'points' has %d",
                  ncol(queries), dimension)
  queries
}

# The axes of a grid: one numeric vector per coordinate.
checked_axes <- function(axes, dimension, caller) {
  if (dimension == 1L && is.numeric(axes)) axes <- list(axes)
  if (!is.list(axes) || length(axes) != dimension)
    stop_argument(caller, "'axes' must be a list of %d numeric vectors, one per column of 'points'",
                  dimension)
  for (i in seq_along(axes))
    if (!is.numeric(axes[[i]]))
      stop_argument(caller, "'axes[[%d]]' must be a numeric vector, not %s", i,
                    describe(axes[[i]]))
  lapply(axes, as.double)
}
