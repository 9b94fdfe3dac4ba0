# sf points in, terra rasters out, and the model under terra::interpolate().

# Stations: a few hundred cells of terra's elevation raster, as sf points.
elevation_stations <- function(count = 300) {
  elevation <- terra::rast(system.file("ex/elev.tif", package = "terra"))
  set.seed(17)
  stations <- terra::spatSample(elevation, count, as.points = TRUE, na.rm = TRUE)
  stations <- sf::st_as_sf(stations)
  stations$slope <- 2 * stations$elevation + 1
  list(raster = elevation, stations = stations)
}

same_crs <- function(a, b) sf::st_crs(terra::crs(a)) == sf::st_crs(terra::crs(b))

test_that("a raster takes the template's grid and CRS and holds the values at cell centres", {
  skip_if_not_installed("terra")
  skip_if_not_installed("sf")
  data <- elevation_stations()
  template <- data$raster
  map <- linear_interpolate_raster(data$stations, c("elevation", "slope"), template)
  expect_s4_class(map, "SpatRaster")
  expect_identical(names(map), c("elevation", "slope"))
  expect_identical(dim(map), c(dim(template)[1:2], 2L))
  expect_equal(as.vector(terra::ext(map)), as.vector(terra::ext(template)))
  expect_identical(terra::res(map), terra::res(template))
  expect_true(same_crs(map, template))
  centres <- terra::xyFromCell(template, seq_len(terra::ncell(template)))
  at_centres <- linear_interpolate(sf::st_coordinates(data$stations), data$stations$elevation,
                                   unname(centres))
  # the cells go as a grid, whose rounding may differ from scattered queries'
  expect_equal(as.vector(terra::values(map)[, "elevation"]), at_centres, tolerance = 1e-13)
  expect_identical(is.na(terra::values(map)[, "elevation"]), is.na(at_centres))
  expect_true(anyNA(at_centres) && !all(is.na(at_centres)))
  # one value set from a vector, and chunks by rows of cells
  plain <- linear_interpolate_raster(data$stations, data$stations$elevation, template, chunks = 7)
  expect_identical(names(plain), "value")
  expect_identical(terra::values(plain)[, 1], terra::values(map)[, "elevation"])
})

test_that("terra::interpolate() with the model gives linear_interpolate() at the cells' centres", {
  skip_if_not_installed("terra")
  skip_if_not_installed("sf")
  data <- elevation_stations()
  model <- linear_interpolator(data$stations, "elevation")
  # the template has a layer, which terra hands to predict() as a column
  interpolated <- terra::interpolate(data$raster, model)
  centres <- terra::xyFromCell(data$raster, seq_len(terra::ncell(data$raster)))
  expect_identical(as.vector(terra::values(interpolated)),
                   linear_interpolate(data$stations, "elevation", centres))
  expect_identical(names(interpolated), "elevation")
  # plain coordinates named x and y go alike, and two value sets make two layers
  xy <- sf::st_coordinates(data$stations)
  colnames(xy) <- c("x", "y")
  both <- linear_interpolator(xy, cbind(a = data$stations$elevation, b = data$stations$slope))
  layers <- terra::interpolate(terra::rast(data$raster), both)
  expect_identical(names(layers), c("a", "b"))
  expect_identical(unname(terra::values(layers)), unname(both(centres)))
})

test_that("sf points without a CRS, or plain coordinates, are taken in the template's CRS", {
  skip_if_not_installed("terra")
  skip_if_not_installed("sf")
  data <- elevation_stations(100)
  bare <- sf::st_set_crs(data$stations, NA)
  with_crs <- linear_interpolate_raster(data$stations, "elevation", data$raster)
  without <- linear_interpolate_raster(bare, "elevation", data$raster)
  expect_true(same_crs(without, data$raster))
  expect_identical(terra::values(without), terra::values(with_crs))
  # when only the points have a CRS, the raster gets theirs
  no_crs_template <- terra::rast(data$raster)
  terra::crs(no_crs_template) <- ""
  from_points <- linear_interpolate_raster(data$stations, "elevation", no_crs_template)
  expect_true(same_crs(from_points, data$raster))
  # sf queries meet sf samples by their x and y
  queries <- data$stations[1:5, ]
  at_stations <- as.double(data$stations$elevation[1:5])
  expect_identical(linear_interpolate(data$stations, "elevation", queries), at_stations)
  expect_identical(linear_interpolate(bare, "elevation", queries), at_stations)
})

test_that("bad spatial input stops with a message naming the function and argument", {
  skip_if_not_installed("terra")
  skip_if_not_installed("sf")
  data <- elevation_stations(50)
  stations <- data$stations
  stations$label <- "a"
  line <- sf::st_sf(value = 1, geometry = sf::st_sfc(sf::st_linestring(rbind(c(0, 0), c(1, 1)))))
  projected <- sf::st_transform(stations, 32631)
  space <- cbind(x = runif(10), y = runif(10), z = runif(10))
  cases <- list(
    list(quote(linear_interpolate(line, "value", c(0, 0))),
         "linear_interpolate(): 'points' must have POINT geometries, not LINESTRING"),
    list(quote(linear_interpolate(stations, 1:50, line)),
         "linear_interpolate(): 'queries' must have POINT geometries, not LINESTRING"),
    list(quote(linear_interpolate(stations, "height", c(6, 50))),
         "linear_interpolate(): 'values' names a column that 'points' lacks: height"),
    list(quote(linear_interpolator(stations, c("height", "elevation", "depth"))),
         "linear_interpolator(): 'values' names columns that 'points' lacks: height, depth"),
    list(quote(linear_interpolate_raster(stations, "label", data$raster)),
         "linear_interpolate_raster(): 'values' names a non-numeric column of 'points': label"),
    list(quote(linear_interpolate_raster(projected, "elevation", data$raster)),
         "linear_interpolate_raster(): the CRS of 'points' (WGS 84 / UTM zone 31N) differs from that of 'template' (WGS 84); transform one with sf::st_transform() or terra::project()"),
    list(quote(linear_interpolate(stations, "elevation", projected)),
         "linear_interpolate(): the CRS of 'points' (WGS 84) differs from that of 'queries' (WGS 84 / UTM zone 31N); transform one with sf::st_transform() or terra::project()"),
    list(quote(linear_interpolate_raster(stations, "elevation", as.data.frame(data$raster))),
         "linear_interpolate_raster(): 'template' must be a terra SpatRaster, not data.frame"),
    list(quote(linear_interpolate_raster(stations, "elevation")),
         "linear_interpolate_raster(): 'template' is missing"),
    list(quote(linear_interpolate_raster(space, 1:10, data$raster)),
         "linear_interpolate_raster(): 'points' must have 2 coordinates (x and y) for a raster, not 3"),
    list(quote(linear_interpolate_raster(stations, "elevation", data$raster, chunks = 0)),
         "linear_interpolate_raster(): 'chunks' must be NULL or a whole number, at least 1"),
    list(quote(linear_interpolate(1:3, "a", 1)),
         "linear_interpolate(): 'values' must be a numeric vector or matrix, not character"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})
