# Longitude and latitude on the sphere through the R functions: the default
# from the CRS, positions that are one place, rasters, the functions of a
# triangulation. The geometry itself is tested in test-sphere-core.R.

# Random directions spread evenly over the sphere, or over a band of it.
lon_lat_sample <- function(n, lon = c(-180, 180), lat = c(-90, 90)) {
  sines <- runif(n, sin(lat[1] * pi / 180), sin(lat[2] * pi / 180))
  cbind(lon = runif(n, lon[1], lon[2]), lat = asin(sines) * 180 / pi)
}

smooth_on_sphere <- function(x) {
  lon <- x[, 1] * pi / 180
  lat <- x[, 2] * pi / 180
  sin(2 * cos(lat) * cos(lon)) + cos(lat) * sin(lon) * sin(lat) + 0.5 * sin(lat)
}

test_that("points in a geographic CRS go on the sphere by default, and sphere = FALSE keeps them planar", {
  skip_if_not_installed("sf")
  set.seed(51)
  xy <- lon_lat_sample(80, lon = c(5, 9), lat = c(49, 53))
  stations <- sf::st_as_sf(data.frame(xy, v = smooth_on_sphere(xy)), coords = c("lon", "lat"),
                           crs = 4326)
  queries <- unname(lon_lat_sample(50, lon = c(6, 8), lat = c(50, 52)))
  on_sphere <- linear_interpolate(xy, stations$v, queries, sphere = TRUE)
  expect_identical(linear_interpolate(stations, "v", queries), on_sphere)
  tri <- triangulate(stations)
  expect_true(tri$sphere)
  expect_output(print(tri), "Delaunay triangulation of 80 samples on the sphere")
  expect_output(print(tri), "CRS: WGS 84")
  expect_identical(linear_interpolate(tri, stations$v, queries), on_sphere)
  planar <- linear_interpolate(stations, "v", queries, sphere = FALSE)
  expect_message(plain <- linear_interpolate(xy, stations$v, queries), "sphere = TRUE")
  expect_identical(planar, plain)
  expect_false(triangulate(stations, sphere = FALSE)$sphere)
  # Over four degrees the two differ, though little.
  expect_gt(max(abs(planar - on_sphere)), 1e-9)
  expect_lt(max(abs(planar - on_sphere)), 0.05)
})

test_that("a place has one position in any longitude range and at the poles", {
  set.seed(52)
  xy <- lon_lat_sample(40)
  values <- smooth_on_sphere(xy)
  queries <- lon_lat_sample(30)
  want <- linear_interpolate(xy, values, queries, sphere = TRUE)
  shifted <- cbind(xy[, 1] + ifelse(xy[, 1] < 0, 360, 0), xy[, 2])  # 0 to 360
  expect_identical(linear_interpolate(shifted, values, queries, sphere = TRUE), want)
  expect_equal(linear_interpolate(xy, values, cbind(queries[, 1] + 360, queries[, 2]),
                                  sphere = TRUE), want, tolerance = 1e-12)
  # The same place given twice: at the antimeridian, and at a pole.
  twice <- rbind(xy, c(180, 10), c(-180, 10), c(0, 90), c(77, 90))
  more <- c(values, 1, 3, 5, 9)
  expect_warning(linear_interpolate(twice, more, c(0, 0), sphere = TRUE),
                 "2 points are given more than once with different values")
  means <- linear_interpolate(twice, more, rbind(c(180, 10), c(-33, 90)), sphere = TRUE,
                              duplicate = "mean")
  expect_equal(means, c(2, 7), tolerance = 1e-12)
})

test_that("a lon/lat raster is filled on the sphere, every cell of it by a global network", {
  skip_if_not_installed("terra")
  set.seed(53)
  xy <- lon_lat_sample(300)
  values <- smooth_on_sphere(xy)
  template <- terra::rast(nrows = 18, ncols = 36, crs = "EPSG:4326")
  map <- linear_interpolate_raster(xy, values, template)
  cells <- terra::values(map)[, 1]
  expect_false(anyNA(cells))
  centres <- unname(terra::xyFromCell(template, seq_len(terra::ncell(template))))
  expect_equal(cells, linear_interpolate(xy, values, centres, sphere = TRUE), tolerance = 1e-13)
  expect_identical(terra::crs(map), terra::crs(template))
  # The same numbers taken as planar leave the corners of the map outside.
  planar <- terra::values(linear_interpolate_raster(xy, values, template, sphere = FALSE))
  expect_true(anyNA(planar))
})

test_that("locate(), barycentric_weights(), simplices() and the interpolator work on the sphere", {
  set.seed(54)
  xy <- lon_lat_sample(200)
  values <- smooth_on_sphere(xy)
  tri <- triangulate(xy, sphere = TRUE)
  # A triangulation of the whole sphere: 2n - 4 triangles.
  expect_identical(dim(simplices(tri)), c(2L * 200L - 4L, 3L))
  expect_identical(summary(tri)$affine_dimension, 2L)
  queries <- lon_lat_sample(100)
  found <- locate(tri, queries)
  expect_identical(dim(found$samples), c(100L, 3L))
  expect_equal(rowSums(found$weights), rep(1, 100), tolerance = 1e-14)
  want <- linear_interpolate(tri, values, queries)
  expect_equal(rowSums(found$weights * matrix(values[found$samples], 100)), want,
               tolerance = 1e-14)
  expect_equal(as.vector(barycentric_weights(tri, queries) %*% values), want, tolerance = 1e-14)
  model <- linear_interpolator(tri, values)
  expect_identical(model(queries), want)
  expect_output(print(model), "on the sphere")
  expect_identical(predict(model, as.data.frame(queries)), want)
  shuffled <- sample.int(100)
  expect_identical(linear_interpolate(tri, values, queries[shuffled, ], threads = some_threads(),
                                      chunks = 3), want[shuffled])
})

test_that("outside a regional network the tolerance is in degrees, and the rules apply", {
  corners <- rbind(c(10, 40), c(12, 40), c(10, 42), c(12, 42), c(11, 41))
  values <- c(1, 2, 3, 4, 2.5)
  # North of the hull, near and far: its northern edge is the great circle
  # from (10, 42) to (12, 42), which reaches 42.0064 at longitude 11.
  beside <- rbind(c(10.9, 42.01), c(10.8, 45))
  expect_identical(is.na(linear_interpolate(corners, values, beside, sphere = TRUE,
                                            tolerance = 0)), c(TRUE, TRUE))
  near <- linear_interpolate(corners, values, beside, sphere = TRUE, tolerance = 0.01)
  expect_identical(is.na(near), c(FALSE, TRUE))
  expect_true(near[1] > 3.4 && near[1] < 3.5)
  expect_identical(linear_interpolate(corners, values, beside, sphere = TRUE,
                                      extrapolate = "nearest"), c(3, 3))
  boundary <- linear_interpolate(corners, values, beside, sphere = TRUE, extrapolate = "boundary")
  expect_equal(boundary[1], near[1])
  expect_true(boundary[2] > 3.3 && boundary[2] < 3.5)
})

test_that("samples too close to tell apart on the sphere, or on one great circle, give a warning", {
  set.seed(55)
  xy <- lon_lat_sample(30, lon = c(0, 10), lat = c(0, 10))
  crowded <- rbind(xy, xy[1, ] + c(1e-6, 0), xy[2, ] + c(0, 2e-6))
  expect_warning(tri <- triangulate(crowded, sphere = TRUE),
                 "2 samples lie too close to another to be told apart on the sphere", fixed = TRUE)
  expect_identical(nrow(simplices(tri)) > 0, TRUE)
  expect_silent(triangulate(rbind(xy, xy[1, ] + c(1e-4, 0)), sphere = TRUE))
  expect_silent(triangulate(rbind(xy, xy[1, ]), sphere = TRUE))  # the same place: a repeat
  expect_warning(linear_interpolate(cbind(c(0, 90, 180), 0), 1:3, c(45, 0), sphere = TRUE),
                 "the samples lie on one great circle; values only on the arcs between them",
                 fixed = TRUE)
  # Samples on a small circle span the cap within: values and gradients there.
  cap <- cbind(lon = c(0, 120, 240), lat = 45)
  expect_silent(at_pole <- linear_interpolate(cap, 1:3, c(0, 90), sphere = TRUE))
  expect_equal(at_pole, 2, tolerance = 1e-14)
  expect_silent(slope <- linear_gradient(cap, c(1, 1, 4), c(0, 90), sphere = TRUE))
  expect_false(anyNA(slope))
  expect_silent(triangulate(cap, sphere = TRUE))
})

test_that("on the sphere locate() gives how and the great-circle distance in degrees", {
  corners <- rbind(c(10, 40), c(12, 40), c(10, 42), c(12, 42), c(11, 41))
  queries <- rbind(c(11, 41.5), c(11, 50), c(NA, 0))
  found <- locate(corners, queries, sphere = TRUE, distance = TRUE)
  expect_identical(as.character(found$how), c("inside", "outside", "missing"))
  # Brute force: the nearest of many points along the northern arc.
  along <- seq(0, 1, length.out = 20001)
  a <- c(cos(42 * pi / 180) * cos(10 * pi / 180), cos(42 * pi / 180) * sin(10 * pi / 180), sin(42 * pi / 180))
  b <- c(cos(42 * pi / 180) * cos(12 * pi / 180), cos(42 * pi / 180) * sin(12 * pi / 180), sin(42 * pi / 180))
  arc <- outer(1 - along, a) + outer(along, b)
  arc <- arc / sqrt(rowSums(arc^2))
  q <- c(cos(50 * pi / 180) * cos(11 * pi / 180), cos(50 * pi / 180) * sin(11 * pi / 180), sin(50 * pi / 180))
  brute <- min(acos(pmin(1, arc %*% q))) * 180 / pi
  expect_equal(found$distance[1:2], c(0, brute), tolerance = 1e-6)
  expect_identical(as.character(locate(corners, queries[2, ], sphere = TRUE,
                                       extrapolate = "boundary")$how), "boundary")
})
