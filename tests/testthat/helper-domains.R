# Brute force over the simplices of a domain that need not be convex: the
# nearest point of a simplex, of a union of simplices, and the simplices
# without a long edge.

# The nearest point to q of the simplex whose corners are the rows of
# `corners`: the best projection onto one of its faces that falls inside it.
nearest_on_simplex <- function(corners, q) {
  best <- list(distance = Inf, point = NULL)
  k <- nrow(corners)
  for (size in seq_len(k)) for (face in utils::combn(k, size, simplify = FALSE)) {
    a <- corners[face[1L], ]
    w <- 1
    if (size > 1L) {
      e <- t(corners[face[-1L], , drop = FALSE]) - a
      # A face too thin to project onto is covered by its own faces.
      l <- tryCatch(solve(crossprod(e), crossprod(e, q - a)), error = function(e) NULL)
      if (is.null(l)) next
      w <- c(1 - sum(l), l)
    }
    if (any(w < -1e-12)) next
    point <- colSums(w * corners[face, , drop = FALSE])
    distance <- sqrt(sum((point - q)^2))
    if (distance < best$distance) best <- list(distance = distance, point = point)
  }
  best
}

# The facets of the simplices (rows of corner indices) that no other of them
# shares: the boundary of their union.
boundary_facets <- function(simplices) {
  facets <- do.call(rbind, lapply(seq_len(ncol(simplices)), function(i) simplices[, -i, drop = FALSE]))
  facets <- sorted_rows(facets)
  keys <- apply(facets, 1L, paste, collapse = " ")
  facets[!keys %in% keys[duplicated(keys)], , drop = FALSE]
}

# The distance from q to the union of the simplices and its nearest point, by
# brute force: 0 in one of them, else the nearest of the boundary facets.
nearest_in_domain <- function(points, simplices, facets, q) {
  for (s in seq_len(nrow(simplices)))
    if (nearest_on_simplex(points[simplices[s, ], , drop = FALSE], q)$distance < 1e-13)
      return(list(distance = 0, point = q))
  found <- lapply(seq_len(nrow(facets)), function(f) nearest_on_simplex(points[facets[f, ], , drop = FALSE], q))
  found[[which.min(vapply(found, `[[`, 0, "distance"))]]
}

# The rows of the simplices whose edges are all at most max_edge long.
short_simplices <- function(points, simplices, max_edge) {
  longest <- apply(simplices, 1L, function(corners) max(0, dist(points[corners, , drop = FALSE])))
  simplices[longest <= max_edge, , drop = FALSE]
}

# Each row sorted, also for a single column.
sorted_rows <- function(x) matrix(t(apply(x, 1L, sort)), nrow(x))

# Whether two matrices of simplices hold the same ones, in any order.
same_rows <- function(a, b) {
  key <- function(x) sort(apply(sorted_rows(x), 1L, paste, collapse = " "))
  identical(key(a), key(b))
}
