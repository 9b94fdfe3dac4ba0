# Spatial data: sf points in, terra rasters out. Both packages are optional;
# they are loaded only when such an object is given or a raster is asked for.

need_package <- function(package, what, caller) {
  if (!requireNamespace(package, quietly = TRUE))
    fail(caller, "%s needs the package %s; install it with install.packages(\"%s\")",
         what, package, package)
}

# An sf data frame or a geometry column of one.
is_spatial <- function(x) inherits(x, c("sf", "sfc"))

# The x and y coordinates of POINT geometries, in columns named as terra
# names cell coordinates, so that raster cells meet them by name.
spatial_coordinates <- function(x, name, caller) {
  need_package("sf", sprintf("'%s' as an sf object", name), caller)
  types <- as.character(sf::st_geometry_type(x))
  other <- types[types != "POINT"]
  if (length(other) > 0L)
    fail(caller, "'%s' must have POINT geometries, not %s", name, other[1L])
  coordinates <- sf::st_coordinates(x)[, c("X", "Y"), drop = FALSE]
  colnames(coordinates) <- c("x", "y")
  coordinates
}

# The columns of sf points that `values` names, as a value matrix.
spatial_values <- function(points, values, caller) {
  table <- if (inherits(points, "sf")) sf::st_drop_geometry(points) else data.frame()
  absent <- setdiff(values, names(table))
  if (length(absent) > 0L)
    fail(caller, "'values' names %s that 'points' lacks: %s",
         ngettext(length(absent), "a column", "columns"), paste(absent, collapse = ", "))
  numeric_columns <- vapply(table[values], is.numeric, logical(1))
  if (!all(numeric_columns))
    fail(caller, "'values' names %s of 'points': %s",
         ngettext(sum(!numeric_columns), "a non-numeric column", "non-numeric columns"),
         paste(values[!numeric_columns], collapse = ", "))
  as.matrix(table[values])
}

# The CRS of sf points, NULL when they have none (or are not sf).
crs_of <- function(x) {
  if (!is_spatial(x)) return(NULL)
  crs <- sf::st_crs(x)
  if (is.na(crs)) NULL else crs
}

crs_label <- function(crs) {
  if (!is.null(crs$Name) && !is.na(crs$Name)) crs$Name else crs$input
}

# Coordinates without a CRS are taken to be in the other's CRS.
check_crs <- function(sample_crs, other_crs, what, caller) {
  if (is.null(sample_crs) || is.null(other_crs) || sample_crs == other_crs) return(invisible())
  fail(caller, "the CRS of 'points' (%s) differs from that of %s (%s); transform one with sf::st_transform() or terra::project()",
       crs_label(sample_crs), what, crs_label(other_crs))
}

# The CRS of a raster template as sf sees it, NULL when it has none.
template_crs <- function(template) {
  wkt <- terra::crs(template)
  if (identical(wkt, "")) NULL else sf::st_crs(wkt)
}

#' Interpolation onto a raster
#'
#' @md
#' @description
#' Interpolates scattered samples, as [linear_interpolate()] does, at the
#' centres of the cells of a raster, and returns them as a
#' [terra::SpatRaster] with one layer per value set. The samples are
#' typically an `sf` data frame of POINT geometries (stations), the template
#' the raster whose grid the result should have.
#'
#' @inheritParams linear_interpolate
#' @param points the sample points: an `sf` data frame (or geometry column)
#'   of POINT geometries, whose x and y coordinates are used (a z or m
#'   coordinate is ignored); or, as for [linear_interpolate()], a matrix or
#'   data frame with two columns, x then y, or a triangulation of such points.
#' @param values the sample values: the name(s) of numeric columns of an `sf`
#'   `points`, or as for [linear_interpolate()] a numeric vector or matrix
#'   with one row per sample.
#' @param template a [terra::SpatRaster] whose extent, resolution and CRS the
#'   result gets; its values and layers are not used.
#'
#' @return A [terra::SpatRaster] on the grid of `template`, held in memory,
#'   with one layer per value set, named after the columns of `values` (or
#'   `"value"` for a plain vector). Cells whose centre lies outside the domain
#'   (see [linear_interpolate()]) hold `fill`, by default `NA`.
#'
#' @details
#' The samples and the template must be in the same coordinate reference
#' system: a CRS of `sf` points other than that of the template is an error
#' (transform the points with [sf::st_transform()] first). Points without a
#' CRS (plain coordinates, or `sf` with an `NA` CRS) are taken to be in the
#' template's CRS, as they are; when only the points have a CRS, the result
#' gets theirs.
#'
#' The cells are evaluated as a regular grid, which is cheaper than their
#' centres as scattered queries; the values are those of
#' [linear_interpolate()] at the centres, up to rounding in the last bits.
#' `chunks` splits the grid by rows of cells.
#' Interpolation is in the coordinates as they are: for longitude and
#' latitude that is a triangulation in degrees, not on the sphere.
#'
#' The packages terra (and sf, for `sf` input) must be installed.
#'
#' @seealso [linear_interpolator()], whose model works with
#'   [terra::interpolate()] too; [linear_interpolate()] for the domain, the
#'   scaling of the coordinates, repeated points and missing values.
#'
#' @examples
#' if (requireNamespace("terra", quietly = TRUE) && requireNamespace("sf", quietly = TRUE)) {
#'   elevation <- terra::rast(system.file("ex/elev.tif", package = "terra"))
#'   set.seed(1)
#'   stations <- terra::spatSample(elevation, 300, as.points = TRUE, na.rm = TRUE)
#'   stations <- sf::st_as_sf(stations)
#'   map <- linear_interpolate_raster(stations, "elevation", elevation)
#'   terra::plot(map)
#' }
#' @export
linear_interpolate_raster <- function(points, values, template, na.rm = FALSE,
                                      duplicate = c("last", "mean", "median", "error"),
                                      extrapolate = c("none", "nearest", "boundary"),
                                      fill = NA, tolerance = NULL,
                                      threads = getOption("Tavrel.threads", 1L), chunks = NULL) {
  caller <- "linear_interpolate_raster"
  check_given(caller, points = missing(points), values = missing(values),
              template = missing(template))
  need_package("terra", sprintf("%s()", caller), caller)
  if (!inherits(template, "SpatRaster"))
    fail(caller, "'template' must be a terra SpatRaster, not %s", describe(template))
  chunks <- checked_chunks(chunks, caller)
  inputs <- checked_inputs(points, values, na.rm, duplicate, extrapolate, fill, tolerance,
                           caller)
  samples <- inputs$samples
  if (samples$dimension != 2L)
    fail(caller, "'points' must have 2 coordinates (x and y) for a raster, not %d",
         samples$dimension)
  crs <- if (!is.null(samples$crs)) template_crs(template)  # sf points only have a CRS
  check_crs(samples$crs, crs, "'template'", caller)
  # Rows of cells from the top: the grid's last axis runs down, so that its
  # nodes come in the raster's cell order.
  centres <- list(terra::xFromCol(template, seq_len(terra::ncol(template))),
                  terra::yFromRow(template, seq_len(terra::nrow(template))))
  cell_values <- evaluate(samples, centres, inputs$outside, checked_threads(threads, caller),
                          caller, chunks)
  filled_raster(template, as.matrix(cell_values), colnames(samples$values),
                if (is.null(crs)) samples$crs)
}

# A raster on the template's grid holding one layer per column of `cells`.
filled_raster <- function(template, cells, names, crs) {
  raster <- terra::rast(template, nlyrs = ncol(cells))
  terra::values(raster) <- cells
  names(raster) <- if (!is.null(names)) names
                   else if (ncol(cells) == 1L) "value" else paste0("value", seq_len(ncol(cells)))
  if (!is.null(crs)) terra::crs(raster) <- crs$wkt
  raster
}
