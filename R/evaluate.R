# The dispatcher: the interpolating functions hand their checked samples and
# queries to evaluate() (an interpolator's calls to evaluate_planned()),
# which plans the pieces of the call and evaluates each, in this process, on
# the workers of a future plan or in tiles (see parts.R).
#
# Calls with many queries are evaluated in chunks, to report progress and to
# spread the queries over the workers of a future plan. Every chunk meets the
# same triangulation, and a query's value does not depend on the queries it
# comes with, so chunking never changes a result.

# From this many queries on, a call reports progress (when progressr is
# loaded), in chunks of about `progress_chunk` queries: half a second of work
# in the plane.
progress_threshold <- 2e6
progress_chunk <- 1e6

# The queries as the entry point takes them: the query matrix in the
# coordinates as triangulated (the core copies it point-major on its
# threads), or the scaled axes of a grid.
prepared_queries <- function(triangulation, queries) {
  if (is.list(queries)) scaled_axes(triangulation, queries) else scaled(triangulation, queries)
}

query_count <- function(at, dimension) {
  if (is.list(at)) prod(lengths(at)) else length(at) / dimension
}

# `count` contiguous pieces of prepared queries, of near equal size: runs of
# points, or a grid cut along its last axis, whose nodes vary slowest, so
# that the pieces' values follow each other in the grid's order.
query_pieces <- function(at, dimension, count) {
  along <- if (is.list(at)) length(at[[length(at)]]) else length(at) / dimension
  count <- max(1, min(count, along))
  if (count == 1) return(list(at))
  ends <- floor(seq_len(count) * along / count)
  starts <- c(0, ends[-count]) + 1
  if (!is.list(at)) return(Map(function(s, e) at[s:e, , drop = FALSE], starts, ends))
  last <- length(at)
  Map(function(s, e) {
    at[[last]] <- at[[last]][s:e]
    at
  }, starts, ends)
}

# The finite queries' box, a 2 x d matrix (that of the origin without any).
query_box <- function(at, dimension) {
  ranges <- if (is.list(at)) lapply(at, range)
            else lapply(seq_len(dimension), function(i) range(at[, i], finite = TRUE))
  box <- vapply(ranges, identity, numeric(2))
  box[!is.finite(box)] <- 0
  box
}

# A non-sequential future plan spreads the pieces over its workers. future is
# loaded when a plan has been set, so an unloaded future means sequential.
plan_workers <- function() {
  if (!isNamespaceLoaded("future") || inherits(future::plan(), "sequential")) return(1)
  future::nbrOfWorkers()
}

# Progress can be heard only through progressr, which is loaded once
# handlers() or with_progress() has been called, and only while it is
# enabled (by default in interactive sessions, or by with_progress()).
can_report <- function() {
  isNamespaceLoaded("progressr") && isTRUE(getOption("progressr.enable", TRUE))
}

# How many pieces to make: as forced, or one per worker of the plan, and
# finer when progress is reported.
piece_count <- function(queries, chunks, workers, reporting) {
  if (!is.null(chunks)) return(chunks)
  fine <- if (reporting && queries >= progress_threshold) ceiling(queries / progress_chunk) else 1
  max(workers, fine)
}

# The prepared queries cut into pieces, as `chunks`, the plan's workers and
# progress ask, and the progressor that hears of each, if any. The progressor
# belongs to the caller's frame, which evaluates the pieces: one of this
# frame would finish when it returns, and a global handler would then refuse
# every step.
piece_plan <- function(at, dimension, chunks, workers) {
  reporting <- can_report()
  count <- piece_count(query_count(at, dimension), chunks, workers, reporting)
  pieces <- query_pieces(at, dimension, count)
  progress <- if (reporting && length(pieces) > 1L)
    progressr::progressor(length(pieces), envir = parent.frame())
  list(pieces = pieces, progress = progress)
}

# What the pieces of a call read, derived from its samples once (by an
# interpolator when it is made, by a call after its file pass) and written
# by none of them: each value set's tolerance; with `threads`, each set's
# lasting structure, built here on those threads, and the shape of the first
# set's.
evaluation_plan <- function(samples, outside, caller, threads = NULL) {
  built <- !is.null(threads)
  triangulations <- lapply(samples$sets, `[[`, "triangulation")
  pointers <- if (built) lapply(triangulations, pointer_of, caller, threads)
  list(tolerances = vapply(triangulations, function(triangulation) {
         tolerance_in(outside, triangulation)
       }, 0),
       pointers = pointers, shape = if (built) structure_shape(triangulations[[1L]], caller))
}

# The values of the samples at the rows of a query matrix, or at the nodes of
# a list of axes: a vector, or with a value matrix a matrix with one row per
# query, each located on `threads` threads; with `gradient = TRUE` their
# gradients, an m x d matrix or an m x d x k array, and with `with_values`
# too list(values, gradients) from one location of each query. With
# `diagnostics` the values carry how each query was located and its distance
# to the domain as attributes. `spread = FALSE` keeps the work in this
# process; `warn = FALSE` leaves samples that do not span their space unsaid
# (the caller has said it).
# `tiles` (a count, see checked_tiles()) locates the queries in tiles of
# their box, each with only the samples near it; nothing is built to last.
# `plan`, that of evaluation_plan(), is made here unless given. `shaped`
# (for the values of one value set on a grid in one piece) gives them the
# grid's dimensions as they are made, where setting them later would copy.
# `layers` (raster_layers()'s, not with tiles) gives instead one matrix of the
# queries by the layers of a raster, see layered_piece().
evaluate <- function(samples, queries, outside, threads, caller, chunks = NULL, spread = TRUE,
                     warn = TRUE, gradient = FALSE, diagnostics = FALSE, tiles = NULL,
                     plan = NULL, with_values = FALSE, shaped = FALSE, layers = NULL) {
  columns <- samples$columns * if (gradient) samples$dimension else 1
  m <- query_count(queries, samples$dimension)
  unit <- if (is.list(queries)) "grid nodes" else "queries"
  check_result_size(m, columns, unit,
                    count_of(columns, if (gradient) "component" else "value set",
                             if (gradient) "components" else "value sets"), caller)
  # The values (gradients twice: as found, and in the result's order), the
  # values beside the gradients, the diagnostics, and for scattered queries
  # their point-major copy and order
  check_memory(m * (8 * columns * if (gradient) 2 else 1) +
                 m * (if (with_values) 8 * samples$columns else 0) +
                 m * (if (diagnostics) 12 else 0) +
                 m * if (is.list(queries)) 0 else 8 * samples$dimension + 24,
               m, unit, caller)
  # A plan's structures were checked when it was made.
  if (is.null(plan)) check_structure_memory(samples$dimension, samples$size, threads, caller)
  # Every set shares the coordinates' scale, so the queries are prepared once.
  at <- prepared_queries(samples$sets[[1L]]$triangulation, queries)
  if (is.null(plan)) {
    samples <- with_file_pass(samples, at, threads, caller)
    plan <- evaluation_plan(samples, outside, caller)
  }
  workers <- if (spread) plan_workers() else 1
  parts <- if (!is.null(tiles)) {
    list(evaluate_piece(at, samples, outside, threads, caller, NULL, plan, tiles = tiles,
                        workers = workers, diagnosed = diagnostics))
  } else {
    pieces <- piece_plan(at, samples$dimension, chunks, workers)
    if (workers > 1 && length(pieces$pieces) > 1L)
      spread_pieces(pieces$pieces, samples, outside, threads, caller, pieces$progress, plan,
                    gradient, with_values, diagnostics, layers)
    else lapply(pieces$pieces, evaluate_piece, samples, outside, threads, caller,
                pieces$progress, plan, gradient, with_values = with_values,
                shaped = shaped && length(pieces$pieces) == 1L, diagnosed = diagnostics,
                layers = layers)
  }
  if (warn) warn_of_sets(parts[[1L]]$shape, samples, outside, caller)
  if (!is.null(layers)) return(joined_rows(lapply(parts, `[[`, "values")))
  result <- joined_values(lapply(parts, `[[`, "values"), samples, gradient && !with_values)
  if (diagnostics) {
    joined <- function(part) unlist(lapply(parts, `[[`, part), use.names = FALSE)
    attr(result, "how") <- how_factor(joined("how"))
    attr(result, "distance") <- joined("distance")
  }
  if (!with_values) return(result)
  list(values = result,
       gradients = joined_values(lapply(parts, `[[`, "gradients"), samples, TRUE))
}

# Up to this many queries and values (times their value sets and
# coordinates) no check of their size can fail, nor do they make more than
# one piece.
direct_size <- 2^16

# The most queries that go to the entry point at once.
direct_rows <- function(samples) direct_size / (samples$columns + samples$dimension)

# evaluate() on the lasting structures of `plan`, in this process, for a
# query matrix, without the warnings said when the plan was made. Few
# queries of one value set, as a loop, optim() or an app asks one at a time,
# go to the entry point at once: they cost their locations and a constant.
evaluate_planned <- function(samples, queries, outside, threads, caller, plan) {
  set <- samples$sets[[1L]]
  values <- if (length(samples$sets) == 1L && dim(queries)[1L] <= direct_rows(samples))
    set_values(scaled(set$triangulation, queries), set$values, plan$pointers[[1L]], outside,
               plan$tolerances[1L], threads, caller)
  # evaluate() builds again a structure restored from a file.
  if (is.null(values))
    return(evaluate(samples, queries, outside, threads, caller, spread = FALSE, warn = FALSE,
                    plan = plan))
  if (samples$several) value_columns(values, samples) else values
}

# The values of several value sets at m queries, those of each in turn, as
# an m x k matrix named as the sets.
value_columns <- function(values, samples) {
  dim(values) <- c(length(values) / samples$columns, samples$columns)
  dimnames(values) <- list(NULL, samples$value_names)
  values
}

# One piece: list(values, the values (or gradients) of each value set in
# turn as one vector; gradients, those with `with_values`; shape, that of the
# first set's structure; with `diagnosed`, how and distance). It lives in the
# namespace, so that a worker gets it without the caller's frame.
evaluate_piece <- function(at, samples, outside, threads, caller, progress, plan,
                           gradient = FALSE, tiles = NULL, workers = 1, with_values = FALSE,
                           shaped = FALSE, diagnosed = FALSE, layers = NULL) {
  if (!is.null(layers))
    return(layered_piece(at, samples, outside, threads, caller, progress, plan, layers,
                         diagnosed))
  sets <- samples$sets
  # The diagnostics are those of the first set's locations.
  first <- evaluate_set(at, sets[[1L]], outside, plan$tolerances[1L], threads, caller, gradient,
                        tiles, workers, plan$pointers[[1L]], with_values, shaped, diagnosed)
  # Only tiles set the attribute: attr<- copies a shared vector even to drop
  # an attribute it lacks, and the values of a grid are megabytes.
  if (!is.null(tiles)) {
    shape <- list(dimension = attr(first, "affine_dimension"))
    attr(first, "affine_dimension") <- NULL
  } else {
    shape <- plan$shape %||% structure_shape(sets[[1L]]$triangulation, caller)
  }
  # What the set gives, one vector of each value set in turn per output.
  outputs <- function(found) if (with_values) found else list(found)
  result <- outputs(if (diagnosed) first[[1L]] else first)
  if (length(sets) > 1L) {
    per_set <- if (with_values) c(1L, samples$dimension)
               else if (gradient) samples$dimension else 1L
    m <- query_count(at, samples$dimension)
    joined <- lapply(per_set, function(k) matrix(0, m * k, samples$columns))
    put <- function(found, columns) {
      for (o in seq_along(joined)) joined[[o]][, columns] <<- found[[o]]
    }
    put(result, sets[[1L]]$columns)
    for (i in seq_along(sets)[-1L])
      put(outputs(evaluate_set(at, sets[[i]], outside, plan$tolerances[i], threads, caller,
                               gradient, tiles, workers, plan$pointers[[i]], with_values)),
          sets[[i]]$columns)
    result <- lapply(joined, as.vector)
  }
  if (!is.null(progress)) progress()
  list(values = result[[1L]], gradients = if (with_values) result[[2L]], shape = shape,
       how = if (diagnosed) first[[2L]], distance = if (diagnosed) first[[3L]])
}

# In tiles, the values carry the samples' affine dimension as an attribute.
# Tiles of a file, or for the workers of a plan, go in parts of the samples.
# `pointer` is the set's structure where the plan holds it: one restored
# from a file, or sent to a worker, is no longer live and is built again.
# `diagnosed` asks for how each query was located and its distance too.
evaluate_set <- function(at, set, outside, tolerance, threads, caller, gradient = FALSE,
                         tiles = NULL, workers = 1, pointer = NULL, with_values = FALSE,
                         shaped = FALSE, diagnosed = FALSE, layers = NULL) {
  if (!is.null(tiles) && (!is.null(set$source) || workers > 1))
    return(evaluate_in_parts(at, set, outside, tolerance, threads, caller, tiles, workers,
                             diagnosed))
  values <- set$values
  if (!is.double(values)) storage.mode(values) <- "double"  # a double matrix is read as it is
  if (!is.null(tiles)) {
    triangulation <- set$triangulation
    points <- scaled(triangulation, triangulation$points)
    if (!is.double(points)) storage.mode(points) <- "double"
    tiled <- in_caller(caller, .Call(
      "tavrel_evaluate_tiled", triangulation$dimension, points, max_edge_of(triangulation),
      values, ncol(values), at, outside$extrapolate, outside$fill, tolerance, threads,
      diagnosed, tiles, NULL, PACKAGE = "Tavrel"))
    return(structure(tiled[[1L]], affine_dimension = tiled[[2L]]))
  }
  if (!.Call("tavrel_is_live", pointer, PACKAGE = "Tavrel"))
    pointer <- pointer_of(set$triangulation, caller, threads)
  if (!is.null(layers))
    return(in_caller(caller, .Call(
      "tavrel_layers", pointer, values, ncol(values), at, outside$extrapolate, outside$fill,
      tolerance, threads, layers$gradient, layers$terrain, diagnosed, layers$units,
      PACKAGE = "Tavrel")))
  if (!gradient)
    return(set_values(at, values, pointer, outside, tolerance, threads, caller, diagnosed,
                      if (shaped) lengths(at, use.names = FALSE)))
  found <- in_caller(caller, .Call(
    "tavrel_gradient", pointer, values, ncol(values), at, outside$extrapolate, outside$fill,
    tolerance, threads, with_values, diagnosed, PACKAGE = "Tavrel"))
  # Diagnosed gradients in the shape of diagnosed values: list(what is found,
  # how, distance).
  if (!diagnosed) return(found)
  list(list(found[[1L]][[1L]], found[[2L]]), found[[1L]][[2L]], found[[1L]][[3L]])
}

# The values of a value matrix (double, a column per set) at prepared
# queries, on the structure of its samples; with `shape`, in an array of
# those dimensions. NULL when the structure is no longer there (restored
# from a file). The entry point names the caller in its own errors; R's,
# such as a result too large for the memory, are named here.
set_values <- function(at, values, pointer, outside, tolerance, threads, caller,
                       diagnosed = FALSE, shape = NULL) {
  # Bound here alone, not also held by the promise of in_caller(), so that
  # dim<- sets the dimensions of a grid's values without copying them.
  in_caller(caller, {
    found <- .Call("tavrel_evaluate", pointer, values, dim(values)[2L], at, outside$extrapolate,
                   outside$fill, tolerance, threads, diagnosed, caller, PACKAGE = "Tavrel")
    NULL
  })
  if (!is.null(shape)) dim(found) <- shape
  found
}

# The pieces on the plan's workers. Each worker gets the samples once, with
# the triangulations' points but nothing of what this process built or
# found from them: it builds the structure on first use (once for all its
# pieces) and drops it at the end.
spread_pieces <- function(pieces, samples, outside, threads, caller, progress, plan,
                          gradient, with_values, diagnosed, layers = NULL) {
  if (!requireNamespace("future.apply", quietly = TRUE))
    fail(caller, paste("the future plan needs the package future.apply to spread the queries",
                       "over its workers; install it, or give chunks = 1"))
  samples$sets <- lapply(samples$sets, function(set) {
    set$triangulation$cache <- new.env(parent = emptyenv())
    set
  })
  future.apply::future_lapply(pieces, evaluate_piece, samples = samples, outside = outside,
                              threads = threads, caller = caller, progress = progress,
                              plan = plan, gradient = gradient, with_values = with_values,
                              diagnosed = diagnosed, layers = layers, future.seed = FALSE,
                              future.packages = "Tavrel")
}

# The values of the pieces in one, in the shape evaluate() returns: a piece
# holds, for each value set in turn, its values (or each gradient component
# in turn) at the piece's queries.
joined_values <- function(parts, samples, gradient = FALSE) {
  join <- function(parts, how) if (length(parts) == 1L) parts[[1L]] else do.call(how, parts)
  if (!samples$several && !gradient) return(join(parts, c))
  per_set <- if (gradient) samples$dimension else 1L
  # dim<- where matrix() would copy: gradients of a million queries are tens
  # of megabytes.
  as_matrix <- function(part) {
    dim(part) <- c(length(part) / (samples$columns * per_set), samples$columns * per_set)
    part
  }
  result <- join(lapply(parts, as_matrix), rbind)
  if (!gradient) {
    dimnames(result) <- list(NULL, samples$value_names)
    return(result)
  }
  components <- if (samples$sphere) c("east", "north")
                else samples$names %||% paste0("x", seq_len(samples$dimension))
  dimnames(result) <- NULL
  if (!samples$several) {
    dimnames(result) <- list(NULL, components)
    return(result)
  }
  dim(result) <- c(nrow(result), samples$dimension, samples$columns)
  dimnames(result) <- list(NULL, components,
                           samples$value_names %||% paste0("value", seq_len(samples$columns)))
  result
}
