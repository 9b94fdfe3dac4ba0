# Spatial data: sf points in, terra rasters out. Both packages are optional;
# they are loaded only when such an object is given or a raster is asked for.

need_package <- function(package, what, caller) {
  if (!requireNamespace(package, quietly = TRUE))
    fail(caller, "%s needs the package %s; install it with install.packages(\"%s\")",
         what, package, package)
}

# Points that carry geometries: an sf data frame or geometry column, or a
# terra SpatVector.
is_geometry <- function(x) inherits(x, c("sf", "sfc", "SpatVector"))

# The x and y coordinates of POINT geometries, in columns named as terra
# names cell coordinates, so that raster cells meet them by name.
spatial_coordinates <- function(x, name, caller) {
  if (inherits(x, "SpatVector")) {
    need_package("terra", sprintf("'%s' as a SpatVector", name), caller)
    type <- terra::geomtype(x)
    if (nrow(x) > 0L && type != "points")
      fail(caller, "'%s' must be a SpatVector of points, not of %s", name, type)
    coordinates <- terra::crds(x, df = FALSE)
  } else {
    need_package("sf", sprintf("'%s' as an sf object", name), caller)
    types <- as.character(sf::st_geometry_type(x))
    other <- types[types != "POINT"]
    if (length(other) > 0L)
      fail(caller, "'%s' must have POINT geometries, not %s", name, other[1L])
    coordinates <- if (length(types) == 0L) matrix(numeric(0), 0L, 2L)
                   else sf::st_coordinates(x)[, c("X", "Y"), drop = FALSE]
  }
  if (nrow(coordinates) == 0L && name == "points")
    fail(caller, "'%s' has no points (a selection that matched nothing?)", name)
  matrix(as.double(coordinates), ncol = 2L, dimnames = list(NULL, c("x", "y")))
}

# The value columns that `values` names, taken from the table of sf or
# SpatVector points or from data frame points, whose other columns are then
# the coordinates.
named_values <- function(points, values, caller) {
  if (length(values) == 0L || anyNA(values)) fail(caller, "'values' names no column")
  table <- if (inherits(points, "sf")) sf::st_drop_geometry(points)
           else if (inherits(points, "SpatVector")) terra::as.data.frame(points)
           else if (is.data.frame(points)) points
           else fail(caller, paste("'values' is character, and column names work only with sf,",
                                   "SpatVector or data frame points; give the values as numbers"))
  absent <- setdiff(values, names(table))
  if (length(absent) > 0L)
    fail(caller, "'values' names %s that 'points' lacks: %s",
         ngettext(length(absent), "a column", "columns"), paste(absent, collapse = ", "))
  numeric_columns <- vapply(table[values], is.numeric, logical(1))
  if (!all(numeric_columns))
    fail(caller, "'values' names %s of 'points': %s",
         ngettext(sum(!numeric_columns), "a non-numeric column", "non-numeric columns"),
         paste(values[!numeric_columns], collapse = ", "))
  if (is.data.frame(points) && !inherits(points, "sf"))
    points <- points[setdiff(names(points), values)]
  list(points = points, values = as.matrix(table[values]))
}

# The WKT of the coordinate reference system of sf or terra objects (a
# proxy of a vector file too), NULL when they have none (or are plain
# coordinates). GDAL reads a GeoPackage layer without one as an "Undefined"
# geographic or Cartesian SRS, which says no more.
crs_of <- function(x) {
  wkt <- if (inherits(x, c("sf", "sfc"))) sf::st_crs(x)$wkt
         else if (inherits(x, c("SpatVector", "SpatVectorProxy", "SpatRaster"))) terra::crs(x)
  if (is.null(wkt) || is.na(wkt) || identical(wkt, "") ||
      grepl("^Undefined (geographic|Cartesian) SRS$", crs_label(wkt), ignore.case = TRUE))
    return(NULL)
  wkt
}

# The name a WKT gives its CRS.
crs_label <- function(wkt) sub('^[A-Z0-9_]+\\["([^"]*)".*$', "\\1", wkt)

# Whether a CRS is geographic: longitude and latitude in degrees.
is_longlat <- function(wkt) {
  if (is.null(wkt)) return(FALSE)
  if (requireNamespace("sf", quietly = TRUE)) return(isTRUE(sf::st_is_longlat(sf::st_crs(wkt))))
  isTRUE(terra::is.lonlat(wkt, perhaps = FALSE, warn = FALSE))
}

# Two CRSs are the same when their WKTs are, or when sf finds them
# equivalent.
same_crs <- function(a, b) {
  identical(a, b) ||
    (requireNamespace("sf", quietly = TRUE) && isTRUE(sf::st_crs(a) == sf::st_crs(b)))
}

# Coordinates without a CRS are taken to be in the other's CRS.
check_crs <- function(sample_crs, other_crs, what, caller) {
  if (is.null(sample_crs) || is.null(other_crs) || same_crs(sample_crs, other_crs))
    return(invisible())
  fail(caller, "the CRS of 'points' (%s) differs from that of %s (%s); transform one with sf::st_transform() or terra::project()",
       crs_label(sample_crs), what, crs_label(other_crs))
}

# Longitude and latitude in degrees as the sphere's triangulation keeps
# them: longitudes within [-180, 180) (moved by 360 degrees, which is exact
# there), and longitude 0 at the poles, so that one place has one pair of
# numbers.
sphere_positions <- function(points, name, caller, hint = NULL) {
  if (ncol(points) != 2L)
    fail(caller, "'%s' must have 2 coordinates on the sphere (longitude, latitude), not %d%s",
         name, ncol(points), columns_said(colnames(points)))
  check_latitudes(points[, 2L], sprintf("'%s'", name), caller, hint)
  lon <- points[, 1L]
  east <- lon >= 180 & lon <= 540
  west <- lon < -180 & lon >= -540
  lon[east] <- lon[east] - 360
  lon[west] <- lon[west] + 360
  lon[abs(points[, 2L]) == 90] <- 0
  points[, 1L] <- lon
  points
}

# `hint` says why the sphere was chosen, where the user did not choose it.
check_latitudes <- function(latitudes, what, caller, hint = NULL) {
  beyond <- which(abs(latitudes) > 90)
  if (length(beyond) > 0L)
    fail(caller, "%s has a latitude beyond 90 degrees (%g, at %d); %s",
         what, latitudes[beyond[1L]], beyond[1L],
         hint %||% "on the sphere the columns are longitude, then latitude")
}

# Why points without a CRS of their own went on the sphere: that of the
# template.
template_sphere <- paste(
  "the sphere was chosen because 'template' is in longitude and latitude: 'points', which have",
  "no CRS, are probably in another (make them sf or terra points with theirs, and transform",
  "them with sf::st_transform() or terra::project()), or not longitude, then latitude")

# The terra function that calls a model, if one does ("predict",
# "interpolate"): the name of the outermost call of a function of terra's.
terra_caller <- function() {
  if (!isNamespaceLoaded("terra")) return(NULL)
  terra <- asNamespace("terra")
  for (i in seq_len(sys.nframe())) {
    env <- environment(sys.function(i))
    name <- sys.call(i)[[1L]]
    if (!is.null(env) && identical(topenv(env), terra) && (is.name(name) || is.call(name)))
      return(utils::tail(as.character(name), 1L))
  }
  NULL
}

# " (lon, lat, elev)": the columns of points, for messages about their count.
columns_said <- function(names) {
  if (is.null(names)) "" else sprintf(" (%s)", paste(names, collapse = ", "))
}

# Plain coordinates named as longitude and latitude (lon, long, longitude,
# lat, latitude, in any case) and within their ranges are triangulated in
# the plane unless a CRS or `sphere` says otherwise; that is said, since
# the sphere gives other values (and no seam at the antimeridian).
inform_of_plane <- function(points, caller) {
  names <- tolower(colnames(points))
  lon <- which(names %in% c("lon", "long", "longitude"))
  lat <- which(names %in% c("lat", "latitude"))
  if (ncol(points) != 2L || length(lon) != 1L || length(lat) != 1L || nrow(points) == 0L)
    return(invisible())
  lon_range <- range(points[, lon])
  lat_range <- range(points[, lat])
  if (lon_range[1L] < -180 || lon_range[2L] > 360 || lat_range[1L] < -90 || lat_range[2L] > 90)
    return(invisible())
  inform(caller, paste(
    "'points' has the columns %s, which look like longitude and latitude, and no CRS: they are",
    "triangulated in the plane; for the sphere give sphere = TRUE (longitude first) or points",
    "with a geographic CRS, e.g. sf::st_as_sf(points, coords = c(\"%s\", \"%s\"), crs = 4326);",
    "sphere = FALSE keeps the plane without this message"),
    paste(colnames(points), collapse = " and "), colnames(points)[lon], colnames(points)[lat])
}
