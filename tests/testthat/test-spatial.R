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
  # planar here, to compare with plain coordinates; the sphere has its own tests
  map <- linear_interpolate_raster(data$stations, c("elevation", "slope"), template,
                                   sphere = FALSE)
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
  plain <- linear_interpolate_raster(data$stations, data$stations$elevation, template, chunks = 7,
                                     sphere = FALSE)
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
  # sf's coordinates are X and Y; terra's cells x and y, with the layer beside them
  from_sf <- linear_interpolator(sf::st_coordinates(data$stations), data$stations$elevation)
  expect_identical(as.vector(terra::values(terra::interpolate(data$raster, from_sf))),
                   from_sf(centres))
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
         "linear_interpolate_raster(): 'template' must be a terra SpatRaster or a stars object, not data.frame"),
    list(quote(linear_interpolate_raster(stations, "elevation")),
         "linear_interpolate_raster(): 'template' is missing"),
    list(quote(linear_interpolate_raster(space, 1:10, data$raster)),
         "linear_interpolate_raster(): 'points' must have 2 coordinates (x and y) for a raster, not 3"),
    list(quote(linear_interpolate_raster(stations, "elevation", data$raster, chunks = 0)),
         "linear_interpolate_raster(): 'chunks' must be NULL or a whole number, at least 1"),
    list(quote(linear_interpolate_raster(stations, "elevation", data$raster, na.rm = NULL)),
         "linear_interpolate_raster(): 'na.rm' must be TRUE or FALSE"),
    list(quote(linear_interpolate(stations[0, ], "elevation", c(6, 50))),
         "linear_interpolate(): 'points' has no points (a selection that matched nothing?)"),
    list(quote(linear_interpolate(terra::vect(stations)[0, ], "elevation", c(6, 50))),
         "linear_interpolate(): 'points' has no points (a selection that matched nothing?)"),
    list(quote(linear_interpolate(stations, "elevation", data$raster)),
         "linear_interpolate(): 'queries' is a terra SpatRaster; for its cells use linear_interpolate_raster(), or terra::interpolate() with a model from linear_interpolator()"),
    list(quote(predict(linear_interpolator(stations, "elevation"), data$raster)),
         "predict(): 'newdata' is a terra SpatRaster; for its cells use linear_interpolate_raster(), or terra::interpolate() with a model from linear_interpolator()"),
    list(quote(linear_interpolate_raster(stations, character(0), data$raster)),
         "linear_interpolate_raster(): 'values' names no column"),
    list(quote(linear_interpolate_raster(stations, "elevation", data$raster, mask = NA)),
         "linear_interpolate_raster(): 'mask' must be TRUE or FALSE"),
    list(quote(linear_interpolate_raster(stations, "elevation", terra::rast(data$raster), mask = TRUE)),
         "linear_interpolate_raster(): 'mask' is TRUE but 'template' has no values to mask with"),
    list(quote(linear_interpolate(terra::as.lines(terra::vect(stations)[1:2, ]), 1, c(0, 0))),
         "linear_interpolate(): 'points' must be a SpatVector of points, not of lines"),
    list(quote(linear_interpolate(1:3, "a", 1)),
         "linear_interpolate(): 'values' is character, and column names work only with sf, SpatVector or data frame points; give the values as numbers"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})

# Stations in a projected CRS (the Dutch grid, in metres), and a raster of
# 100 m cells over them.
projected_stations <- function(count = 60) {
  set.seed(29)
  xy <- cbind(x = 155000 + runif(count, 0, 3000), y = 463000 + runif(count, 0, 2000))
  stations <- sf::st_as_sf(data.frame(xy, zinc = 100 + xy[, "x"] / 100 - xy[, "y"] / 200,
                                      lead = runif(count)),
                           coords = c("x", "y"), crs = 28992)
  grid <- terra::rast(xmin = 155000, xmax = 158000, ymin = 463000, ymax = 465000,
                      resolution = 100, crs = "EPSG:28992")
  list(stations = stations, grid = grid)
}

test_that("a triangulation and an interpolator keep the CRS, and every later use checks it", {
  skip_if_not_installed("terra")
  skip_if_not_installed("sf")
  data <- projected_stations()
  tri <- triangulate(data$stations)
  expect_identical(tri$crs, sf::st_crs(data$stations)$wkt)
  expect_output(print(tri), "CRS: Amersfoort / RD New")
  expect_output(print(linear_interpolator(data$stations, "zinc")), "CRS: Amersfoort / RD New")
  lonlat_grid <- terra::project(data$grid, "EPSG:4326")
  lonlat_queries <- sf::st_transform(data$stations[1:3, ], 4326)
  mismatch <- "the CRS of 'points' (Amersfoort / RD New) differs from that of"
  expect_error(linear_interpolate_raster(tri, data$stations$zinc, lonlat_grid), mismatch,
               fixed = TRUE)
  expect_error(linear_interpolate(tri, data$stations$zinc, lonlat_queries), mismatch, fixed = TRUE)
  expect_error(locate(tri, lonlat_queries), mismatch, fixed = TRUE)
  expect_error(linear_interpolator(tri, data$stations$zinc)(lonlat_queries), mismatch, fixed = TRUE)
  expect_error(predict(linear_interpolator(data$stations, "zinc"), terra::vect(lonlat_queries)),
               mismatch, fixed = TRUE)
  # A template without a CRS is taken in the triangulation's, and the raster
  # gets the triangulation's.
  bare <- data$grid
  terra::crs(bare) <- ""
  map <- linear_interpolate_raster(tri, data$stations$zinc, bare)
  expect_true(same_crs(map, data$grid))
  expect_identical(unname(terra::values(map)), unname(terra::values(
    linear_interpolate_raster(data$stations, "zinc", data$grid))))
  # Saved and restored, the CRS stays.
  expect_error(linear_interpolate(unserialize(serialize(tri, NULL)), data$stations$zinc,
                                  lonlat_queries), mismatch, fixed = TRUE)
})

test_that("SpatVector points and queries, stars templates and value tables go as sf ones do", {
  skip_if_not_installed("terra")
  skip_if_not_installed("sf")
  data <- projected_stations()
  vector <- terra::vect(data$stations)
  from_sf <- linear_interpolate_raster(data$stations, c("zinc", "lead"), data$grid)
  from_vector <- linear_interpolate_raster(vector, c("zinc", "lead"), data$grid)
  expect_identical(terra::values(from_vector), terra::values(from_sf))
  expect_identical(triangulate(vector)$crs, terra::crs(vector))
  queries <- data$stations[c(2, 7, 11), ]
  expect_identical(linear_interpolate(vector, "zinc", terra::vect(queries)),
                   linear_interpolate(data$stations, "zinc", queries))
  expect_identical(linear_interpolate(data$stations, sf::st_drop_geometry(data$stations), queries),
                   linear_interpolate(data$stations, c("zinc", "lead"), queries))
  # A data frame with coordinate and value columns, values named.
  table <- data.frame(sf::st_coordinates(data$stations), zinc = data$stations$zinc)
  expect_identical(linear_interpolate(table, "zinc", sf::st_coordinates(queries)),
                   linear_interpolate(data$stations, "zinc", queries))
  skip_if_not_installed("stars")
  template <- stars::st_as_stars(terra::rast(data$grid, vals = 0))
  from_stars <- linear_interpolate_raster(data$stations, "zinc", template)
  expect_s3_class(from_stars, "stars")
  expect_identical(as.vector(from_stars[[1]]),
                   as.vector(stars::st_as_stars(from_sf[["zinc"]])[[1]]))
  expect_true(sf::st_crs(from_stars) == sf::st_crs(data$stations))
})

test_that("mask = TRUE leaves the template's missing cells missing and evaluates the rest", {
  skip_if_not_installed("terra")
  skip_if_not_installed("sf")
  data <- projected_stations()
  study_area <- terra::rast(data$grid, vals = 1)
  study_area[seq(1, terra::ncell(study_area), by = 3)] <- NA
  masked <- terra::values(linear_interpolate_raster(data$stations, "zinc", study_area,
                                                    mask = TRUE, extrapolate = "nearest"))
  full <- terra::values(linear_interpolate_raster(data$stations, "zinc", study_area,
                                                  extrapolate = "nearest"))
  outside_area <- is.na(terra::values(study_area))
  expect_true(all(is.na(masked[outside_area])))
  expect_false(anyNA(masked[!outside_area]))
  expect_equal(masked[!outside_area], full[!outside_area], tolerance = 1e-13)
})

test_that("sf coordinates named X and Y meet points named x and y, and extra columns are left out", {
  skip_if_not_installed("terra")  # for the grid of projected_stations()
  skip_if_not_installed("sf")
  data <- projected_stations()
  queries <- data$stations[1:4, ]
  want <- linear_interpolate(data$stations, "zinc", queries)
  expect_identical(linear_interpolate(data$stations, "zinc", sf::st_coordinates(queries)), want)
  model <- linear_interpolator(sf::st_coordinates(data$stations), data$stations$zinc)
  cells <- data.frame(x = sf::st_coordinates(queries)[, 1], soil = "clay",
                      y = sf::st_coordinates(queries)[, 2], ffreq = factor(1))
  expect_identical(model(cells), want)
  expect_identical(predict(model, cells), want)
  expect_identical(linear_interpolate(sf::st_coordinates(data$stations), data$stations$zinc, cells),
                   want)
  # Names that differ beyond case, or that only case would tell apart, stay errors.
  expect_error(model(data.frame(x = 1, yy = 2)), "differ from the column names")
  expect_error(model(data.frame(x = 1, y = 2, Y = 3)), NA)
  expect_error(model(data.frame(X = 1, x = 2, y = 3)), NA)
  expect_error(model(data.frame(x = 1, X = 2)), "differ from the column names")
})

test_that("a degenerate network warns, even when extrapolating to the boundary", {
  skip_if_not_installed("terra")
  skip_if_not_installed("sf")
  data <- projected_stations()
  along <- sf::st_as_sf(data.frame(x = 155000 + 0:4 * 500, y = 463500, v = 1:5),
                        coords = c("x", "y"), crs = 28992)
  cases <- list(list(along[1, ], "the samples lie at one point; values only there"),
                list(along[1:2, ], "the samples lie on a line; values only on it"),
                list(along, "the samples lie on a line; values only on it"))
  for (case in cases) {
    expect_warning(linear_interpolate_raster(case[[1]], "v", data$grid), case[[2]], fixed = TRUE)
    expect_warning(linear_interpolate_raster(case[[1]], "v", data$grid, extrapolate = "boundary"),
                   case[[2]], fixed = TRUE)
    expect_silent(linear_interpolate_raster(case[[1]], "v", data$grid, extrapolate = "none"))
    expect_silent(linear_interpolate_raster(case[[1]], "v", data$grid, extrapolate = "nearest"))
  }
  expect_warning(triangulate(along), "the samples lie on a line")
  expect_warning(linear_interpolator(along, "v"), "the samples lie on a line")
  expect_warning(linear_interpolate(cbind(0:3, 0:3, 0), 1:4, c(1, 1, 0)), "the samples lie on a line")
  expect_warning(linear_interpolate(cbind(0:3, c(0, 1, 0, 1), 0), 1:4, c(1, 1, 0)),
                 "the samples lie in a plane; values only in it")
})

test_that("diagnostics add the layers how and distance that locate() gives, and change no other", {
  skip_if_not_installed("terra")
  set.seed(31)
  xy <- cbind(x = runif(80, 10, 90), y = runif(80, 10, 50))
  values <- cbind(zinc = xy[, 1] / 10 + xy[, 2] / 20, lead = runif(80))
  template <- terra::rast(nrows = 30, ncols = 50, xmin = 0, xmax = 100, ymin = 0, ymax = 60,
                          crs = "local")
  terra::values(template) <- ifelse(seq_len(terra::ncell(template)) %% 5 == 0, NA, 1)
  centres <- unname(terra::xyFromCell(template, seq_len(terra::ncell(template))))
  lon_lat <- cbind(lon = runif(80, -30, 30), lat = runif(80, 20, 60))
  globe <- terra::rast(nrows = 20, ncols = 40, xmin = -40, xmax = 40, ymin = 10, ymax = 70,
                       crs = "EPSG:4326")
  cases <- list(
    none = list(),
    boundary = list(extrapolate = "boundary", tolerance = 2),
    cut = list(extrapolate = "nearest", max_edge = 15),
    slopes = list(extrapolate = "linear", gradient = TRUE, terrain = TRUE),
    threads = list(extrapolate = "boundary", threads = 2, chunks = 3),
    masked = list(extrapolate = "nearest", mask = TRUE),
    sphere = list(extrapolate = "boundary", gradient = TRUE, points = lon_lat, template = globe))
  for (name in names(cases)) {
    case <- cases[[name]]
    points <- case$points %||% xy
    grid <- case$template %||% template
    case$points <- case$template <- NULL
    call <- function(...) do.call(linear_interpolate_raster,
                                  c(list(points, values, grid), case, list(...)))
    plain <- call()
    map <- call(diagnostics = TRUE)
    expect_identical(names(map), c(names(plain), "how", "distance"), info = name)
    expect_identical(make.names(names(map)), names(map), info = name)
    expect_identical(terra::values(map)[, names(plain)], terra::values(plain), info = name)
    located <- locate(points, unname(terra::xyFromCell(grid, seq_len(terra::ncell(grid)))),
                      extrapolate = case$extrapolate %||% "none", tolerance = case$tolerance,
                      max_edge = case$max_edge %||% Inf, sphere = identical(grid, globe),
                      distance = TRUE)
    kept <- if (isTRUE(case$mask)) !is.na(terra::values(grid)[, 1]) else TRUE
    how <- terra::values(map$how)[, 1]
    expect_identical(as.integer(how[kept]), as.integer(located$how)[kept], info = name)
    expect_true(all(is.na(how[!kept])), info = name)
    expect_equal(terra::values(map$distance)[kept, 1], located$distance[kept], tolerance = 1e-12,
                 info = name)
    expect_true(terra::is.factor(map$how), info = name)
    expect_identical(terra::levels(map$how)[[1L]][[2L]], levels(located$how), info = name)
  }
  # The rules outside each give their own codes.
  expect_setequal(terra::values(linear_interpolate_raster(xy, values[, 1], template,
                                                          extrapolate = "boundary",
                                                          diagnostics = TRUE)$how),
                  c(1, 4))
})
