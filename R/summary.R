# The lengths of a triangulation's edges, which tell where max_edge belongs:
# the longest edge of every simplex and the spacing of the samples.

# The quantiles that summaries report: the upper ones show the gaps, which
# can be a small share of the simplices.
edge_probs <- c(0, 0.1, 0.5, 0.9, 0.99, 0.999, 0.9999, 1)

# `longest`, the longest edge of every finite simplex, those left out for an
# edge longer than max_edge included, in the order of all_simplices();
# `nearest`, the distance from every position of a sample to its nearest
# other one. A sample's nearest neighbour is joined to it by a Delaunay edge,
# so the shortest edge at each vertex is that distance. On a line the
# simplices are the gaps between neighbouring positions; a repeated position
# counts once.
edge_lengths <- function(triangulation, caller) {
  if (triangulation$dimension == 1L && !triangulation$sphere) {
    gaps <- diff(sort(unique(scaled(triangulation, triangulation$points)[, 1L])))
    nearest <- if (length(gaps) > 0L) pmin(c(Inf, gaps), c(gaps, Inf)) else numeric()
    return(list(longest = gaps, nearest = nearest))
  }
  measured <- in_caller(caller, .Call("tavrel_edge_lengths", pointer_of(triangulation, caller),
                                      PACKAGE = "Tavrel"))
  list(longest = measured[[1L]], nearest = measured[[2L]][!is.na(measured[[2L]])])
}

# Every finite simplex, a row of corners (rows of the triangulation's
# points) each.
all_simplices <- function(triangulation, caller) {
  listed <- in_caller(caller, .Call("tavrel_all_simplices", pointer_of(triangulation, caller),
                                    PACKAGE = "Tavrel"))
  matrix(listed[-1L], ncol = listed[1L] + 1L, byrow = TRUE)
}

# The quantiles of both kinds of length, and how many simplices each of the
# lengths `candidates` would leave out.
edge_summary <- function(lengths, candidates = NULL) {
  quantiles <- function(x) {
    stats::setNames(if (length(x) > 0L) stats::quantile(x, edge_probs, names = FALSE)
                    else rep(NA_real_, length(edge_probs)),
                    paste0(vapply(100 * edge_probs, format, "", digits = 6L), "%"))
  }
  list(longest = quantiles(lengths$longest), nearest = quantiles(lengths$nearest),
       candidates = if (!is.null(candidates))
         data.frame(max_edge = candidates,
                    dropped = vapply(candidates, function(l) sum(lengths$longest > l), 0)))
}

# The edge summary of a triangulation, measured once per built structure;
# NULL before.
cached_edges <- function(triangulation) {
  pointer <- triangulation$cache$pointer
  if (built_from(pointer, triangulation)) attr(pointer, "edges")
}

triangulation_edges <- function(triangulation, candidates, caller) {
  edges <- cached_edges(triangulation)
  if (!is.null(edges) && is.null(candidates)) return(edges)
  pointer <- pointer_of(triangulation, caller)
  edges <- edge_summary(edge_lengths(triangulation, caller), candidates)
  # Kept with the structure, which is rebuilt when the points change.
  attr(pointer, "edges") <- edges[c("longest", "nearest")]
  triangulation$cache$pointer <- pointer
  edges
}

# The unit the lengths of a triangulation are measured in.
edge_unit <- function(triangulation) {
  if (triangulation$sphere) "great-circle degrees"
  else if (!is.null(triangulation$scale))
    "rescaled coordinates, each to [0, 1], as max_edge takes them"
  else "units of the coordinates"
}

#' Summary, print and plot of a triangulation
#'
#' @md
#' @description
#' `summary()` describes a triangulation made by [triangulate()]: its
#' samples, simplices and bounding box, and the lengths that tell where
#' `max_edge` belongs: the quantiles of the longest edge of each simplex
#' and of the spacing of the samples (the distance from each sample to its
#' nearest other one). `print()` shows the same, with these lengths once a
#' `summary()` has measured them. `plot()` draws a triangulation in the
#' plane, the simplices with an edge longer than `max_edge` apart.
#'
#' @param object,x a triangulation from [triangulate()].
#' @param max_edge for `summary()`, `NULL` or candidate values of
#'   `max_edge`: the summary counts the simplices each would leave out, at
#'   the cost of one pass over the simplices and no new triangulation. For
#'   `plot()`, the simplices with a longer edge are drawn apart (by default
#'   those the triangulation leaves out).
#' @param col,gap_col,gap_fill the colour of the edges of the simplices
#'   kept, and of the edges and the inside of those with an edge longer than
#'   `max_edge`.
#' @param xlab,ylab,asp,main as for [graphics::plot.default()].
#' @param ... further arguments: for `plot()`, to [graphics::plot.default()];
#'   ignored by the others.
#'
#' @details
#' Lengths are measured in the coordinates as triangulated, the units of
#' `max_edge`: those of the coordinates given, or with `rescale = TRUE` those
#' of the rescaled coordinates (each to \[0, 1\] by the range of the
#' samples; a length there has no single value in the units given). On the
#' sphere they are great-circle distances in degrees, as `tolerance` is
#' there (`max_edge` does not apply on the sphere). The longest edges are
#' those of every simplex of the Delaunay triangulation, those that
#' `max_edge` leaves out included, so that a triangulation made with one
#' value tells how another would cut; on a line the simplices are the gaps
#' between neighbouring samples. A sample's nearest other sample is one of
#' its Delaunay neighbours, so the spacing is exact; a position given more
#' than once counts once.
#'
#' The first summary measures the lengths in one pass over the simplices
#' (some 0.6 s per million samples in the plane, 2 s in space) and keeps
#' them with the triangulation: `print()` shows them from then on, and
#' otherwise says to call `summary()` rather than cost a pass at each print.
#' `plot()` draws the coordinates as given, and measures the edges it
#' compares with `max_edge` as `summary()` does.
#'
#' To choose `max_edge`: the spacing's median is that of the dense samples,
#' its upper quantiles that of the sparsest; the simplices of evenly spread
#' samples have a longest edge of some 1.5 to 2 times their spacing. A
#' `max_edge` above the longest edges where the samples are sparsest (and
#' still to be joined), and below the width of the gaps, keeps the first and
#' cuts the second; the upper quantiles of the longest edges show the gaps.
#' A value read off the dense samples alone cuts holes where they are
#' sparse. `summary(x, max_edge = c(...))` counts what candidates leave out
#' and `plot(x, max_edge = ...)` shows where, without a new triangulation.
#'
#' @return `summary()`: an object of class `"summary.tavrel_triangulation"`,
#'   a list with the counts of samples and simplices, the bounding box, and
#'   `longest_edge` and `spacing`, the quantiles (at 0, 10, 50, 90, 99, 99.9,
#'   99.99 and 100%; `NA` without edges), `unit`, what they are measured in,
#'   and `candidates`, `NULL` or a data frame of the candidate values and
#'   the number of simplices each leaves out (`dropped`). `print()` and
#'   `plot()`: `x`, invisibly.
#'
#' @seealso [triangulate()], [simplices()].
#'
#' @examples
#' set.seed(1)
#' # Dense samples on the left, sparse ones on the right, a gap between
#' xy <- rbind(cbind(runif(400, 0, 1), runif(400)), cbind(runif(40, 2, 3), runif(40)))
#' tri <- triangulate(xy)
#' summary(tri, max_edge = c(0.15, 0.5))
#' tri
#' plot(tri, max_edge = 0.5)
#' @name summary.tavrel_triangulation
#' @importFrom graphics plot.default points polygon segments
#' @importFrom stats quantile setNames
#' @export
summary.tavrel_triangulation <- function(object, max_edge = NULL, ...) {
  caller <- "summary"
  object <- checked_triangulation(object, caller)
  if (!is.null(max_edge)) check_candidates(max_edge, object, caller)
  described(object, triangulation_edges(object, max_edge, caller), caller)
}

check_candidates <- function(max_edge, triangulation, caller) {
  if (triangulation$sphere) fail(caller, "'max_edge' does not apply on the sphere")
  if (!is.numeric(max_edge) || length(max_edge) == 0L || anyNA(max_edge) || !all(max_edge > 0))
    fail(caller, "'max_edge' must be NULL or positive numbers, not %s", describe(max_edge))
}

# What summary() and print() show, the edges' lengths as `edges` has them
# (NULL when they are not measured).
described <- function(object, edges, caller) {
  listed <- structure_simplices(object, caller)
  bounds <- coordinate_ranges(object$points)
  dimnames(bounds) <- list(c("min", "max"), object$names)
  structure(list(samples = nrow(object$points), points = object$count,
                 dimension = object$dimension, affine_dimension = listed[1L],
                 simplices = (length(listed) - 1L) %/% max(listed[1L] + 1L, 1L),
                 dropped = structure_shape(object, caller)$dropped,
                 max_edge = max_edge_of(object),
                 bounding_box = bounds, rescaled = !is.null(object$scale),
                 sphere = object$sphere, crs = object$crs,
                 longest_edge = edges$longest, spacing = edges$nearest,
                 unit = edge_unit(object), candidates = edges$candidates),
            class = "summary.tavrel_triangulation")
}

#' @rdname summary.tavrel_triangulation
#' @export
print.tavrel_triangulation <- function(x, ...) {
  x <- checked_triangulation(x, "print")
  print(described(x, cached_edges(x), "print"), ...)
  invisible(x)
}

#' @export
print.summary.tavrel_triangulation <- function(x, ...) {
  where <- if (x$sphere) "on the sphere"
           else sprintf("in %d %s (affine dimension %d)", x$dimension,
                        ngettext(x$dimension, "dimension", "dimensions"), x$affine_dimension)
  cat(sprintf("Delaunay triangulation of %s %s: %s%s\n",
              count_of(x$samples, "sample", "samples"), where,
              count_of(x$simplices, "simplex", "simplices"),
              if (x$rescaled) ", coordinates rescaled to [0, 1]" else ""))
  if (isTRUE(x$dropped > 0) || isTRUE(x$max_edge < Inf))
    cat(sprintf("%s left out of the domain for an edge longer than max_edge = %s\n",
                count_of(x$dropped, "simplex", "simplices"), format(x$max_edge)))
  if (x$points != x$samples)
    cat(sprintf("(from %s; left out or repeated points have no vertex of their own)\n",
                count_of(x$points, "point", "points")))
  if (!is.null(x$crs)) cat(sprintf("CRS: %s\n", crs_label(x$crs)))
  cat(if (x$sphere) "longitude and latitude range:\n" else "bounding box:\n")
  print(x$bounding_box, ...)
  print_edges(x, ...)
  invisible(x)
}

# The lengths of the edges, and how they guide the choice of max_edge.
print_edges <- function(x, ...) {
  if (is.null(x$longest_edge)) {
    cat("edge lengths, to choose max_edge by: see summary()\n")
    return(invisible())
  }
  cat(sprintf("edge lengths (%s), quantiles:\n", x$unit))
  print(rbind(`longest edge` = x$longest_edge, spacing = x$spacing), digits = 4L, ...)
  if (!is.null(x$candidates)) {
    cat("simplices that max_edge would leave out:\n")
    shares <- x$candidates$dropped / max(x$simplices + x$dropped, 1)
    print(data.frame(max_edge = x$candidates$max_edge, dropped = x$candidates$dropped,
                     share = sprintf("%.3g%%", 100 * shares)), row.names = FALSE, ...)
  }
  cat("(longest edge: of each simplex; spacing: from each sample to its nearest other one)\n")
  if (!x$sphere)
    cat("to choose max_edge: above the longest edges of the sparsest samples to be joined (some",
        "1.5 to 2 times the spacing's upper quantiles), below the gaps (the longest edges' top",
        "quantiles); summary(x, max_edge = c(...)) counts what values leave out, plot() shows it\n",
        sep = "\n")
  invisible()
}

#' @rdname summary.tavrel_triangulation
#' @export
plot.tavrel_triangulation <- function(x, max_edge = max_edge_of(x), col = "grey40",
                                      gap_col = "red", gap_fill = "#FF000033", xlab = NULL,
                                      ylab = NULL, asp = 1, main = NULL, ...) {
  caller <- "plot"
  x <- checked_triangulation(x, caller)
  if (x$dimension != 2L || x$sphere)
    fail(caller, "draws triangulations in the plane, not %s",
         if (x$sphere) "on the sphere"
         else sprintf("in %s", count_of(x$dimension, "dimension", "dimensions")))
  check_max_edge(max_edge, caller)
  corners <- all_simplices(x, caller)
  long <- if (ncol(corners) < 2L) logical(nrow(corners))
          else edge_lengths(x, caller)$longest > max_edge
  at <- x$points
  labels <- x$names %||% c("x", "y")
  main <- main %||% sprintf("%s with an edge longer than %s",
                            count_of(sum(long), "simplex", "simplices"), format(max_edge))
  graphics::plot.default(at, type = "n", xlab = xlab %||% labels[1L], ylab = ylab %||% labels[2L],
                         asp = asp, main = main, ...)
  draw_simplices(at, corners[long, , drop = FALSE], gap_col, gap_fill)
  draw_simplices(at, corners[!long, , drop = FALSE], col)
  graphics::points(at, pch = 20, cex = 0.3)
  invisible(x)
}

# Simplices (rows of corners in `at`) drawn by their edges, triangles
# filled with `fill` if given.
draw_simplices <- function(at, corners, col, fill = NULL) {
  if (nrow(corners) == 0L || ncol(corners) < 2L) return(invisible())
  if (!is.null(fill) && ncol(corners) == 3L) {
    # One polygon per triangle, NA between them.
    path <- rbind(t(corners), NA_integer_)
    graphics::polygon(at[path, 1L], at[path, 2L], border = col, col = fill)
    return(invisible())
  }
  for (i in seq_len(ncol(corners) - 1L)) {
    for (j in (i + 1L):ncol(corners)) {
      a <- corners[, i]
      b <- corners[, j]
      graphics::segments(at[a, 1L], at[a, 2L], at[b, 1L], at[b, 2L], col = col)
    }
  }
  invisible()
}
