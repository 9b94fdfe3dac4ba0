# Rasters written to a file block by block: the same cells as in memory, and
# no file that looks finished after an interrupt.

# A projected grid of 60 x 80 cells and stations on it, two value sets.
file_fixture <- function() {
  template <- terra::rast(nrows = 60, ncols = 80, xmin = 0, xmax = 8000, ymin = 0, ymax = 6000,
                          crs = "EPSG:32631")
  set.seed(5)
  xy <- cbind(x = runif(200, -100, 8100), y = runif(200, -100, 6100))
  values <- cbind(height = 100 + xy[, 1] / 50 + sin(xy[, 2] / 700) * 20, rain = runif(200))
  terra::values(template) <- ifelse(seq_len(terra::ncell(template)) %% 7 == 0, NA, 1)
  list(template = template, xy = xy, values = values)
}

test_that("a raster written block by block holds the cells of the one made in memory", {
  skip_if_not_installed("terra")
  f <- file_fixture()
  dir <- tempfile("written")
  dir.create(dir)
  cases <- list(plain = list(), masked = list(mask = TRUE),
                gradients = list(gradient = TRUE, terrain = TRUE, extrapolate = "linear"),
                cut = list(max_edge = 900, extrapolate = "boundary"))
  for (case in names(cases)) {
    call <- function(...) do.call(linear_interpolate_raster,
                                  c(list(f$xy, f$values, f$template), cases[[case]], list(...)))
    file <- file.path(dir, paste0(case, ".tif"))
    # At least 7 blocks, so that block boundaries fall inside the grid.
    written <- call(filename = file, wopt = list(steps = 7))
    in_memory <- call()
    expect_identical(terra::sources(written), normalizePath(file), info = case)
    expect_identical(names(written), names(in_memory), info = case)
    expect_identical(unname(terra::values(written)), unname(terra::values(in_memory)), info = case)
  }
  expect_identical(sort(list.files(dir, all.files = TRUE, no.. = TRUE)),
                   sort(paste0(names(cases), ".tif")))
})

test_that("a file is replaced only with overwrite = TRUE, and bad file arguments are refused", {
  skip_if_not_installed("terra")
  f <- file_fixture()
  file <- tempfile(fileext = ".tif")
  first <- linear_interpolate_raster(f$xy, f$values[, 1], f$template, filename = file)
  expect_error(linear_interpolate_raster(f$xy, f$values[, 2], f$template, filename = file),
               "^linear_interpolate_raster\\(\\): 'filename' .* exists; give overwrite = TRUE")
  again <- linear_interpolate_raster(f$xy, f$values[, 2], f$template, filename = file,
                                     overwrite = TRUE)
  expect_identical(unname(terra::values(again)),
                   unname(terra::values(linear_interpolate_raster(f$xy, f$values[, 2], f$template))))
  for (bad in list(list(filename = 3), list(filename = c("a.tif", "b.tif")), list(filename = ""),
                   list(filename = NA_character_)))
    expect_error(do.call(linear_interpolate_raster, c(list(f$xy, f$values[, 1], f$template), bad)),
                 "^linear_interpolate_raster\\(\\): 'filename' must be NULL or one file name")
  expect_error(linear_interpolate_raster(f$xy, f$values[, 1], f$template, filename = file,
                                         overwrite = NA),
               "^linear_interpolate_raster\\(\\): 'overwrite' must be TRUE or FALSE")
  expect_error(linear_interpolate_raster(f$xy, f$values[, 1], f$template, filename = file,
                                         overwrite = TRUE, wopt = list("FLT4S")),
               "^linear_interpolate_raster\\(\\): 'wopt' must be a list of named options")
  expect_error(linear_interpolate_raster(f$xy, f$values[, 1], f$template,
                                         filename = file.path(tempfile(), "a.tif")),
               "^linear_interpolate_raster\\(\\): 'filename' is in a directory that does not exist")
})

test_that("an interrupt while a raster is written leaves no file behind and the session usable", {
  skip_if_not_installed("terra")
  skip_if_no_child_process()
  dir <- tempfile("interrupted")
  dir.create(dir)
  target <- file.path(dir, "big.tif")
  files <- start_child(c(
    "set.seed(1)",
    "template <- terra::rast(nrows = 4000, ncols = 4000, xmin = 0, xmax = 1, ymin = 0, ymax = 1)",
    "xy <- matrix(runif(6e4), ncol = 2)",
    "caught <- tryCatch({",
    "  file.create(started)",
    sprintf("  linear_interpolate_raster(xy, runif(3e4), template, filename = %s,", deparse(target)),
    "                            gradient = TRUE, wopt = list(steps = 400))",
    "  'completed'",
    "}, interrupt = function(e) 'interrupt')",
    "after <- linear_interpolate(rbind(c(0, 0), c(1, 0), c(0, 1)), c(1, 2, 3), c(0.25, 0.25))",
    sprintf("left <- list.files(%s, all.files = TRUE, no.. = TRUE)", deparse(dir)),
    "writeLines(c(caught, format(after), length(left)), outcome)"))
  # Loading terra takes minutes under valgrind.
  expect_identical(interrupt_child(files, timeout = 600), c("interrupt", "1.75", "0"))
})
