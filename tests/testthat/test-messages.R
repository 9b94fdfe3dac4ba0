# What the functions say of the choices they made for data that may have
# meant otherwise: the plane for longitude and latitude, the sphere a
# template chose, the coordinate columns, missing values, and the hints of
# errors that spatial users meet.

stations <- function(n, seed) {
  set.seed(seed)
  data.frame(lon = runif(n, -180, 180), lat = asin(runif(n, -1, 1)) * 180 / pi,
             elev = runif(n, 0, 3000))
}

plane_message <- paste("which look like longitude and latitude, and no CRS: they are",
                       "triangulated in the plane")

count_messages <- function(expr) {
  count <- 0L
  withCallingHandlers(expr, message = function(m) {
    count <<- count + 1L
    invokeRestart("muffleMessage")
  })
  count
}

test_that("longitude and latitude columns triangulated in the plane say so, once per call", {
  d <- stations(60, 81)
  v <- cos(d$lat * pi / 180)
  q <- data.frame(lon = c(0, 179.9), lat = 0)
  unnamed <- unname(as.matrix(q))
  for (names in list(c("lon", "lat"), c("Longitude", "LAT"), c("long", "latitude"))) {
    points <- setNames(d[c("lon", "lat")], names)
    expect_message(linear_interpolate(points, v, unnamed), plane_message, info = toString(names))
    # Latitude first too: the sphere would need them the other way round.
    expect_message(linear_interpolate(rev(points), v, unnamed[, 2:1]), plane_message,
                   info = toString(names))
  }
  points <- d[c("lon", "lat")]
  expect_message(linear_interpolate(points, v, q),
                 "sphere = TRUE (longitude first) or points with a geographic CRS", fixed = TRUE)
  expect_message(linear_interpolate(points, v, q),
                 "sf::st_as_sf(points, coords = c(\"lon\", \"lat\"), crs = 4326)", fixed = TRUE)
  for (call in list(quote(linear_interpolate_grid(points, v, n = 5)),
                    quote(triangulate(points)),
                    quote(linear_gradient(points, v, q))))
    expect_identical(count_messages(eval(call)), 1L, label = deparse(call))
  # A model says it when it is made, not at each use.
  expect_identical(count_messages(model <- linear_interpolator(points, v)), 1L)
  expect_identical(count_messages(model(q)), 0L)
  expect_identical(count_messages(predict(model, q)), 0L)
  # The plane gives NA across the antimeridian, the sphere does not.
  planar <- suppressMessages(linear_interpolate(points, v, q))
  expect_true(is.na(planar[2]))
  expect_false(anyNA(linear_interpolate(points, v, q, sphere = TRUE)))
  # Silent: a choice of `sphere`, other names, values out of range, a third coordinate.
  silent <- list(quote(linear_interpolate(points, v, q, sphere = FALSE)),
                 quote(linear_interpolate(points, v, q, sphere = TRUE)),
                 quote(linear_interpolate(setNames(points, c("x", "y")), v, unnamed)),
                 quote(linear_interpolate(transform(points, lon = lon + 400), v, unnamed)),
                 quote(linear_interpolate(transform(points, lat = lat * 2), v, unnamed)),
                 quote(linear_interpolate(d, v, cbind(q, elev = 0))))
  for (call in silent) expect_silent(eval(call))
})

test_that("points with a CRS, or a template's, choose the sphere, and a model keeps its CRS", {
  skip_if_not_installed("sf")
  skip_if_not_installed("terra")
  d <- stations(300, 82)
  d$v <- cos(d$lat * pi / 180) + d$lon / 360
  world <- terra::rast(nrows = 18, ncols = 36)
  on_sphere <- expect_silent(linear_interpolate_raster(d[c("lon", "lat")], d$v, world))
  points <- sf::st_as_sf(d, coords = c("lon", "lat"), crs = 4326)
  model <- expect_silent(linear_interpolator(points, "v"))
  expect_identical(count_messages(filled <- terra::interpolate(world, model)), 0L)
  expect_false(anyNA(terra::values(filled)))
  expect_equal(terra::values(filled), terra::values(on_sphere), tolerance = 1e-12,
               ignore_attr = TRUE)
  centres <- terra::xyFromCell(world, c(1, 400))
  expect_equal(predict(model, centres),
               linear_interpolate(d[c("lon", "lat")], d$v, unname(centres), sphere = TRUE),
               tolerance = 1e-12)
  # A model of the plain table is planar: the poles' rows are beyond its hull.
  planar <- suppressMessages(linear_interpolator(d[c("lon", "lat")], d$v))
  expect_true(anyNA(terra::values(terra::interpolate(world, planar, xyNames = c("lon", "lat")))))
})

test_that("a latitude beyond 90 degrees says why the sphere was chosen", {
  skip_if_not_installed("terra")
  set.seed(83)
  projected <- data.frame(x = runif(30, 2e5, 8e5), y = runif(30, 3e5, 9e5))
  world <- terra::rast(nrows = 18, ncols = 36)
  expect_error(linear_interpolate_raster(projected, runif(30), world),
               paste("'points' has a latitude beyond 90 degrees \\([0-9.]+, at 1\\); the sphere",
                     "was chosen because 'template' is in longitude and latitude: 'points',",
                     "which have no CRS, are probably in another"))
  # Chosen by the user, the sphere says which columns it reads.
  expect_error(linear_interpolate(projected, runif(30), c(0, 0), sphere = TRUE),
               "; on the sphere the columns are longitude, then latitude", fixed = TRUE)
})

test_that("a raster that no sample reaches warns, naming the CRS, unless its values are missing", {
  skip_if_not_installed("terra")
  d <- stations(100, 84)
  v <- cos(d$lat * pi / 180)
  apart <- "no cell of 'template' lies in the samples' domain"
  projected <- terra::rast(nrows = 10, ncols = 10, xmin = -1e6, xmax = 1e6, ymin = -1e6,
                           ymax = 1e6, crs = "EPSG:3857")
  expect_warning(r <- linear_interpolate_raster(d[c("lon", "lat")], v, projected), apart,
                 fixed = TRUE)
  expect_true(all(is.na(terra::values(r))))
  beside <- terra::rast(nrows = 10, ncols = 10, xmin = 10, xmax = 20, ymin = 10, ymax = 20,
                        crs = "EPSG:3857")
  square <- data.frame(x = c(0, 1, 0, 1), y = c(0, 0, 1, 1))
  expect_warning(linear_interpolate_raster(square, 1:4, beside),
                 paste("(its cells span x 10.5 to 19.5 and y 10.5 to 19.5, the samples x 0 to 1",
                       "and y 0 to 1), so every cell gets 'fill'; check that 'points' and",
                       "'template' are in the same CRS"), fixed = TRUE)
  # On the sphere: stations in Europe, a template over Australia; over Europe, or the
  # world, it meets them.
  set.seed(90)
  europe <- data.frame(lon = runif(40, -10, 30), lat = runif(40, 36, 70))
  australia <- terra::rast(nrows = 10, ncols = 10, xmin = 110, xmax = 155, ymin = -45,
                           ymax = -10)
  expect_warning(r <- linear_interpolate_raster(europe, europe$lat, australia), apart,
                 fixed = TRUE)
  expect_true(all(is.na(terra::values(r))))
  expect_true(terra::is.lonlat(australia))
  for (template in list(terra::rast(nrows = 10, ncols = 10, xmin = 25, xmax = 40, ymin = 60,
                                    ymax = 75),
                        terra::rast(nrows = 18, ncols = 36)))
    expect_silent(linear_interpolate_raster(europe, europe$lat, template))
  # Values that reach it, or missing values, say nothing of positions.
  expect_silent(linear_interpolate_raster(square, 1:4, beside, extrapolate = "nearest"))
  expect_silent(linear_interpolate_raster(square * 20, 1:4, beside))
  expect_silent(r <- linear_interpolate_raster(square * 20, rep(NA_real_, 4), beside,
                                               na.rm = FALSE))
  expect_true(all(is.na(terra::values(r))))
})

test_that("'coords' names the coordinate columns of a station table", {
  d <- stations(200, 85)
  d$t2m <- 15 - d$elev / 150 + cos(d$lat * pi / 180)
  q <- data.frame(lon = c(10, -60), lat = c(45, -10), elev = 500)
  xy <- d[c("lon", "lat")]
  # Left to 'values', the other columns are the coordinates, and which is said.
  expect_message(solid <- linear_interpolate(d, "t2m", q),
                 paste("'points' has 3 coordinates, the columns that 'values' does not name",
                       "(lon, lat, elev); choose them with 'coords', e.g. coords = c(\"lon\",",
                       "\"lat\")"), fixed = TRUE)
  expect_identical(solid, linear_interpolate(d[1:3], d$t2m, q))
  plane <- function(...) suppressMessages(linear_interpolate(...))
  want <- plane(xy, d$t2m, q)
  for (call in list(quote(plane(d, "t2m", q, coords = c("lon", "lat"))),
                    quote(plane(d, d$t2m, q, coords = c("lon", "lat"))),
                    quote(plane(as.matrix(d), d$t2m, q, coords = c("lon", "lat"))),
                    quote(plane(d, "t2m", q[c("lat", "lon")], coords = c("lon", "lat")))))
    expect_identical(eval(call), want, label = deparse(call))
  expect_identical(plane(d, "t2m", q, coords = c("lat", "lon")),
                   plane(d[c("lat", "lon")], d$t2m, q))
  model <- suppressMessages(linear_interpolator(d, "t2m", coords = c("lon", "lat")))
  expect_identical(model(q), want)
  expect_identical(suppressMessages(linear_gradient(d, "t2m", q, coords = c("lon", "lat"))),
                   suppressMessages(linear_gradient(xy, d$t2m, q)))
  expect_identical(suppressMessages(linear_interpolate_grid(d, "t2m", n = 4,
                                                            coords = c("lon", "lat"))),
                   suppressMessages(linear_interpolate_grid(xy, d$t2m, n = 4)))
  # Two columns left are the usual case, and say nothing.
  expect_silent(linear_interpolate(d[c("lon", "lat", "t2m")], "t2m", q, sphere = TRUE))
  skip_if_not_installed("terra")
  world <- terra::rast(nrows = 18, ncols = 36)
  expect_error(suppressMessages(linear_interpolate_raster(d, "t2m", world)),
               paste("'points' must have 2 coordinates (x and y) for a raster, not 3",
                     "(lon, lat, elev); choose them with 'coords'"),
               fixed = TRUE)
  expect_identical(terra::values(linear_interpolate_raster(d, "t2m", world,
                                                           coords = c("lon", "lat"))),
                   terra::values(linear_interpolate_raster(xy, cbind(t2m = d$t2m), world)))
})

test_that("a bad 'coords' stops with a message naming it", {
  d <- stations(10, 86)
  d$t2m <- 1:10
  tri <- triangulate(as.matrix(d[c("elev", "t2m")]))
  not_a_table <- "linear_interpolate(): 'coords' names columns of a data frame or matrix, not of"
  cases <- list(
    list(quote(linear_interpolate(d, "t2m", c(0, 0), coords = 1:2)),
         "linear_interpolate(): 'coords' must be names of columns of 'points', not integer"),
    list(quote(linear_interpolate(d, "t2m", c(0, 0), coords = c("lon", "lon"))),
         "linear_interpolate(): 'coords' names lon more than once"),
    list(quote(linear_interpolate(d, "t2m", c(0, 0), coords = c("x", "lat", "y"))),
         "linear_interpolate(): 'coords' names columns that 'points' lacks: x, y"),
    list(quote(linear_interpolator(d, "t2m", coords = c("lon", "t2m"))),
         "linear_interpolator(): 'coords' and 'values' both name t2m"),
    list(quote(linear_interpolate(d$lon, d$t2m, 0, coords = "lon")),
         paste(not_a_table, "double 'points'")),
    list(quote(linear_interpolate(tri, d$t2m, c(0, 0), coords = c("elev", "t2m"))),
         paste(not_a_table, "tavrel_triangulation 'points'")),
    list(quote(linear_interpolate(unname(as.matrix(d)), d$t2m, c(0, 0), coords = c("lon", "lat"))),
         "linear_interpolate(): 'coords' names columns that 'points' lacks: lon, lat"))
  if (requireNamespace("sf", quietly = TRUE))
    cases <- c(cases, list(list(
      quote(linear_interpolate(sf::st_as_sf(d, coords = c("lon", "lat")), "t2m", c(0, 0),
                               coords = c("lon", "lat"))),
      paste(not_a_table, "sf 'points'"))))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})

test_that("rasters as queries, and terra's calls of a model, name the way to a raster", {
  skip_if_not_installed("terra")
  set.seed(87)
  xy <- data.frame(x = runif(40), y = runif(40))
  model <- linear_interpolator(xy, xy$x + xy$y)
  grid <- terra::rast(nrows = 4, ncols = 4, xmin = 0, xmax = 1, ymin = 0, ymax = 1)
  terra::values(grid) <- 1:16
  names(grid) <- "dist"
  expect_error(terra::predict(grid, model),
               paste("predict(): terra::predict() gives a model the values of a raster's layers",
                     "(dist), not its cells' coordinates (x, y); for a raster of the",
                     "interpolation use terra::interpolate(raster, model) or",
                     "linear_interpolate_raster()"), fixed = TRUE)
  # Called by the user, names that differ say only that.
  expect_error(predict(model, data.frame(dist = 1)),
               paste("predict(): the names of 'newdata' (dist) differ from the column names of",
                     "'points' (x, y); name them alike or unname one"),
               fixed = TRUE)
  lon_lat <- linear_interpolator(setNames(xy, c("lon", "lat")), xy$x, sphere = FALSE)
  expect_error(terra::interpolate(grid, lon_lat),
               "(terra::interpolate(xyNames = c(\"lon\", \"lat\")) names them)", fixed = TRUE)
  expect_identical(terra::values(terra::interpolate(grid, lon_lat, xyNames = c("lon", "lat"))),
                   terra::values(terra::interpolate(grid, linear_interpolator(xy, xy$x))))
  skip_if_not_installed("stars")
  stars_grid <- stars::st_as_stars(grid)
  for (call in list(quote(linear_interpolate(xy, xy$x, stars_grid)),
                    quote(predict(model, stars_grid))))
    expect_error(eval(call), paste("is a stars object; for its cells use",
                                   "linear_interpolate_raster(), which takes it as 'template'"),
                 fixed = TRUE)
})

test_that("missing values under the default na.rm warn once, with their count", {
  set.seed(88)
  xy <- data.frame(x = runif(155, 178000, 182000), y = runif(155, 329000, 334000))
  zinc <- 100 + xy$x / 1000
  zinc[c(40, 90)] <- NA
  said <- paste("'values' has 2 missing values (NA or NaN), which make the queries near them NA;",
                "give na.rm = TRUE to leave out those samples")
  q <- xy[1:5, ]
  for (call in list(quote(linear_interpolate(xy, zinc, q)),
                    quote(linear_interpolate_grid(xy, zinc, n = 5)),
                    quote(linear_gradient(xy, zinc, q)),
                    quote(linear_interpolator(xy, zinc))))
    expect_warning(eval(call), said, fixed = TRUE, label = deparse(call))
  model <- suppressWarnings(linear_interpolator(xy, zinc))
  expect_silent(model(q))
  # A choice of na.rm is silent; samples left out for their coordinates do not count.
  expect_silent(linear_interpolate(xy, zinc, q, na.rm = FALSE))
  expect_silent(linear_interpolate(xy, zinc, q, na.rm = TRUE))
  expect_warning(expect_warning(linear_interpolate(rbind(xy, c(NA, 0)), c(zinc, NA), q),
                                "left out 1 sample"),
                 "'values' has 2 missing values", fixed = TRUE)
  expect_warning(linear_interpolate(xy, cbind(a = zinc, b = NaN), q),
                 "'values' has 157 missing values", fixed = TRUE)
  # A raster says it once, however many pieces or blocks it is made in.
  skip_if_not_installed("terra")
  template <- terra::rast(nrows = 30, ncols = 30, xmin = 178000, xmax = 182000, ymin = 329000,
                          ymax = 334000, crs = "EPSG:28992")
  expect_warning(linear_interpolate_raster(cbind(xy, zinc), "zinc", template,
                                           filename = tempfile(fileext = ".tif"),
                                           wopt = list(steps = 3)),
                 said, fixed = TRUE)
  count <- 0L
  blank <- withCallingHandlers(linear_interpolate_raster(xy, zinc, template, chunks = 3),
                               warning = function(w) {
                                 expect_match(conditionMessage(w), said, fixed = TRUE)
                                 count <<- count + 1L
                                 invokeRestart("muffleWarning")
                               })
  expect_identical(count, 1L)
  expect_gt(sum(is.na(terra::values(blank))), 0)
})

test_that("a column of a value matrix that na.rm leaves without samples warns as it would alone", {
  set.seed(89)
  xy <- cbind(x = runif(30), y = runif(30))
  values <- cbind(a = xy[, 1], b = NA_real_, c = xy[, 2])
  q <- rbind(c(0.5, 0.5), c(0.2, 0.3))
  expect_warning(alone <- linear_interpolate(xy, values[, "b"], q, na.rm = TRUE),
                 "linear_interpolate(): there are no samples; every query gets 'fill'",
                 fixed = TRUE)
  expect_warning(together <- linear_interpolate(xy, values, q, na.rm = TRUE),
                 paste("linear_interpolate(): for column b of 'values': there are no samples;",
                       "every query gets 'fill'"),
                 fixed = TRUE)
  expect_identical(together[, "b"], alone)
  expect_warning(linear_interpolator(xy, values[, c("b", "a")], na.rm = TRUE),
                 "for column b of 'values': there are no samples", fixed = TRUE)
  expect_silent(linear_interpolate(xy, values[, c("a", "c")], q, na.rm = TRUE))
  skip_if_not_installed("terra")
  template <- terra::rast(nrows = 5, ncols = 5, xmin = 0, xmax = 1, ymin = 0, ymax = 1)
  expect_warning(r <- linear_interpolate_raster(xy, values, template, na.rm = TRUE),
                 "for column b of 'values'", fixed = TRUE)
  expect_true(all(is.na(terra::values(r[["b"]]))))
})
