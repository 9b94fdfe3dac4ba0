#' Versions of the libraries Tavrel was built with
#'
#' @md
#' @description
#' The versions of CGAL, Eigen and Boost whose headers this installation of
#' Tavrel was compiled against, of the GMP library it runs with, and of the
#' compiler, for bug reports. `R CMD INSTALL` also prints where it found
#' CGAL, Eigen, Boost and GMP.
#'
#' @return A named character vector with the elements `CGAL`, `Eigen`,
#'   `Boost`, `GMP` and `compiler`.
#' @examples
#' tavrel_versions()
#' @export
tavrel_versions <- function() .Call("tavrel_versions", PACKAGE = "Tavrel")
