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

test_that("every format written here holds the cells, extent and CRS terra writes, in its files", {
  skip_if_not_installed("terra")
  f <- file_fixture()
  # The formats GDAL can create here; some hold one layer or floats only.
  # `missing` is how terra reads missing cells back.
  formats <- data.frame(
    extension = c("tif", "img", "asc", "nc", "grd", "envi", "sdat", "rst", "gpkg"),
    layers = c(2, 2, 1, 2, 2, 2, 1, 1, 1),
    datatype = c(rep("FLT8S", 7), "FLT4S", "FLT4S"),
    missing = c(NA, NA, NaN, NA, NA, NA, NA, NaN, NaN))
  stale <- "<PAMDataset><Metadata><MDI key=\"STALE\">old</MDI></Metadata></PAMDataset>"
  for (i in seq_len(nrow(formats))) {
    format <- formats[i, ]
    dir <- tempfile(format$extension)
    dir.create(dir)
    target <- file.path(dir, paste0("a.", format$extension))
    # A new file, then over it a file of other values, with an .aux.xml of
    # the old dataset's beside it.
    for (columns in list(seq_len(format$layers), rev(seq_len(2))[seq_len(format$layers)])) {
      over <- file.exists(target)
      if (over) writeLines(stale, paste0(target, ".aux.xml"))
      call <- function(...) linear_interpolate_raster(f$xy, f$values[, columns, drop = FALSE],
                                                      f$template, mask = TRUE, ...)
      written <- suppressWarnings(call(filename = target, overwrite = over,
                                       wopt = list(datatype = format$datatype)))
      reference <- file.path(tempfile(), basename(target))
      dir.create(dirname(reference))
      suppressWarnings(terra::writeRaster(call(), reference, datatype = format$datatype))
      # GDAL's HFA driver remarks on a NaN flag when it reads one.
      expected <- suppressWarnings(terra::rast(reference))
      info <- paste(format$extension, if (over) "over an old file" else "new")
      cells <- suppressWarnings(terra::values(terra::rast(target)))
      expect_identical(cells, suppressWarnings(terra::values(expected)), info = info)
      expect_true(identical(unique(cells[is.na(cells)]), format$missing), info = info)
      expect_identical(as.vector(terra::ext(written)), as.vector(terra::ext(expected)), info = info)
      expect_identical(terra::crs(written), terra::crs(expected), info = info)
      expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE),
                       list.files(dirname(reference), all.files = TRUE, no.. = TRUE), info = info)
      aux <- paste0(target, ".aux.xml")
      expect_false(file.exists(aux) && any(grepl("STALE", readLines(aux))), info = info)
    }
  }
})

test_that("a file holds NA where the raster in memory does, and NA where it has NaN", {
  skip_if_not_installed("terra")
  f <- file_fixture()
  f$values[1:3, "rain"] <- NaN
  file <- tempfile(fileext = ".tif")
  written <- terra::values(linear_interpolate_raster(f$xy, f$values, f$template, mask = TRUE,
                                                     filename = file, na.rm = FALSE))
  in_memory <- terra::values(linear_interpolate_raster(f$xy, f$values, f$template, mask = TRUE,
                                                       na.rm = FALSE))
  # expect_identical() would take NaN for NA.
  expect_true(any(is.nan(in_memory)) && any(is.na(in_memory) & !is.nan(in_memory)))
  expect_true(identical(unname(written[!is.nan(in_memory)]), unname(in_memory[!is.nan(in_memory)])))
  expect_true(identical(unique(written[is.nan(in_memory)]), NA_real_))
})

test_that("a full disk or a read-only folder is a clear error that keeps the old file", {
  skip_if_not_installed("terra")
  skip_if_no_tmpfs()
  small <- tempfile("small")
  read_only <- tempfile("read_only")
  dir.create(small)
  dir.create(read_only)
  files <- start_child(c(
    "set.seed(1)",
    sprintf("small <- %s; read_only <- %s", deparse(small), deparse(read_only)),
    "old <- file.path(small, 'old.tif')",
    "terra::writeRaster(terra::rast(nrows = 100, ncols = 100, vals = 1:1e4), old)",
    "before <- tools::md5sum(old)",
    "template <- terra::rast(nrows = 1500, ncols = 1500, xmin = 0, xmax = 1, ymin = 0, ymax = 1)",
    "xy <- matrix(runif(2000), ncol = 2)",
    "attempt <- function(filename, ...) {",
    "  tryCatch({",
    "    linear_interpolate_raster(xy, runif(1000), template, filename = filename, ...)",
    "    'written'",
    "  }, error = conditionMessage)",
    "}",
    "kept <- function(message) {",
    "  c(message, identical(tools::md5sum(old), before),",
    "    paste(list.files(small, all.files = TRUE, no.. = TRUE), collapse = ' '))",
    "}",
    # 18 MB of doubles do not fit in 5 MB: refused before writing; nor do
    # they compressed, which lets the writing start.
    "writeLines(c(kept(attempt(old, overwrite = TRUE)),",
    "             kept(attempt(old, overwrite = TRUE, wopt = list(gdal = 'COMPRESS=DEFLATE'))),",
    "             attempt(file.path(read_only, 'new.tif'))), outcome)"),
    on_tmpfs(stats::setNames(c("size=5m", "ro,size=1m"), c(small, read_only))))
  outcome <- child_outcome(files, timeout = 600)
  prefix <- "^linear_interpolate_raster\\(\\): "
  expected <- c(
    paste0(prefix, "'filename' .*old.tif needs 17.2 MB \\(2250000 values of FLT8S\\) uncompressed,",
           " more than the .* MB free there"), "TRUE", "old.tif",
    paste0(prefix, "could not write 'filename' .*old.tif: .*No space left on device"), "TRUE",
    "old.tif",
    paste0(prefix, "cannot write 'filename' .*new.tif: its folder is not writable"))
  expect_length(outcome, length(expected))
  for (i in seq_along(expected))
    expect_match(outcome[i], expected[i], info = paste(outcome, collapse = "\n"))
})

test_that("a format terra cannot tell or GDAL lacks is an error that names wopt's filetype", {
  skip_if_not_installed("terra")
  f <- file_fixture()
  dir <- tempfile("formats")
  dir.create(dir)
  cases <- list(list(file = "a.xyz", message = "cannot guess file type from filename"),
                list(file = "a.tif", wopt = list(filetype = "NOPE"), message = "invalid driver"))
  for (case in cases) {
    expect_error(linear_interpolate_raster(f$xy, f$values[, 1], f$template,
                                           filename = file.path(dir, case$file),
                                           wopt = case$wopt %||% list()),
                 paste0("^linear_interpolate_raster\\(\\): could not write 'filename' .*",
                        case$file, ": ", case$message, "; name a GDAL raster format .*,",
                        " e\\.g\\. wopt = list\\(filetype = \"GTiff\"\\)$"))
  }
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), character())
})

test_that("a dataset replaces no file of its names without overwrite = TRUE, nor a folder", {
  skip_if_not_installed("terra")
  f <- file_fixture()
  # An ASCII grid with a CRS comes with a .prj.
  cases <- list(list(beside = "file", overwrite = FALSE,
                     message = "would replace a.prj, which exists; give overwrite = TRUE"),
                list(beside = "folder", overwrite = TRUE,
                     message = "would replace the folder a.prj beside it"))
  for (case in cases) {
    dir <- tempfile("beside")
    dir.create(dir)
    prj <- file.path(dir, "a.prj")
    if (case$beside == "folder") dir.create(prj) else writeLines("mine", prj)
    expect_error(linear_interpolate_raster(f$xy, f$values[, 1], f$template,
                                           filename = file.path(dir, "a.asc"),
                                           overwrite = case$overwrite),
                 paste0("^linear_interpolate_raster\\(\\): 'filename' .*a.asc ", case$message),
                 info = case$beside)
    expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "a.prj", info = case$beside)
    if (case$beside == "file") expect_identical(readLines(prj), "mine")
  }
})

test_that("two calls writing one file leave one of their rasters, and others' files alone", {
  skip_if_not_installed("terra")
  skip_if_no_child_process()
  dir <- tempfile("two_writers")
  dir.create(dir)
  target <- file.path(dir, "big.tif")
  # What a killed call left, and a user's file of the name a temporary once had.
  dir.create(file.path(dir, ".big.tif.partial-killed"))
  writeLines("killed", file.path(dir, ".big.tif.partial-killed", "big.tif"))
  writeLines("mine", file.path(dir, ".partial-big.tif"))
  go <- file.path(dir, "go")
  setup <- c("template <- terra::rast(nrows = 1000, ncols = 1000, xmin = 0, xmax = 1, ymin = 0,",
             "                        ymax = 1)",
             "set.seed(1)",
             "xy <- matrix(runif(2000), ncol = 2)")
  writer <- function(offset) {
    start_child(c(setup,
                  "file.create(started)",
                  sprintf("while (!file.exists(%s)) Sys.sleep(0.02)", deparse(go)),
                  "said <- tryCatch({",
                  sprintf(paste("  linear_interpolate_raster(xy, %d + xy[, 1], template,",
                                "filename = %s, overwrite = TRUE, wopt = list(steps = 50))"),
                          offset, deparse(target)),
                  "  'ok'",
                  "}, error = conditionMessage)",
                  "writeLines(said, outcome)"))
  }
  children <- list(writer(0L), writer(100L))
  for (child in children) expect_true(wait_for_file(child$started, 600))
  file.create(go)
  for (child in children) expect_identical(child_outcome(child, timeout = 600), "ok")
  eval(parse(text = setup))
  cells <- terra::values(terra::rast(target))
  candidates <- lapply(c(0, 100), function(offset)
    terra::values(linear_interpolate_raster(xy, offset + xy[, 1], template)))
  expect_true(identical(cells, candidates[[1L]]) || identical(cells, candidates[[2L]]))
  expect_identical(sort(list.files(dir, all.files = TRUE, no.. = TRUE)),
                   sort(c(".big.tif.partial-killed", ".partial-big.tif", "big.tif", "go")))
  expect_identical(readLines(file.path(dir, ".big.tif.partial-killed", "big.tif")), "killed")
  expect_identical(readLines(file.path(dir, ".partial-big.tif")), "mine")
})

test_that("a killed call leaves its hidden folder beside the file, which later calls leave alone", {
  skip_if_not_installed("terra")
  skip_if_no_child_process()
  f <- file_fixture()
  dir <- tempfile("killed")
  dir.create(dir)
  target <- file.path(dir, "big.tif")
  linear_interpolate_raster(f$xy, f$values[, 1], f$template, filename = target)
  before <- tools::md5sum(target)
  files <- start_child(c(
    "set.seed(1)",
    "template <- terra::rast(nrows = 4000, ncols = 4000, xmin = 0, xmax = 1, ymin = 0, ymax = 1)",
    "xy <- matrix(runif(6e4), ncol = 2)",
    "file.create(started)",
    sprintf("linear_interpolate_raster(xy, runif(3e4), template, filename = %s, overwrite = TRUE,",
            deparse(target)),
    "                          gradient = TRUE, wopt = list(steps = 400))"))
  staging <- function() list.files(dir, "^\\.big\\.tif\\.partial-", all.files = TRUE)
  expect_true(wait_for_file(files$started, 600))
  deadline <- Sys.time() + 600
  while (length(staging()) == 0L && Sys.time() < deadline) Sys.sleep(0.05)
  Sys.sleep(0.5)  # into the writing
  tools::pskill(as.integer(readLines(files$pid)), tools::SIGKILL)
  left <- staging()
  expect_length(left, 1L)
  expect_identical(tools::md5sum(target), before)
  inside <- list.files(file.path(dir, left), recursive = TRUE, all.files = TRUE)
  again <- linear_interpolate_raster(f$xy, f$values[, 2], f$template, filename = target,
                                     overwrite = TRUE)
  expect_identical(terra::values(again),
                   terra::values(linear_interpolate_raster(f$xy, f$values[, 2], f$template)))
  expect_identical(staging(), left)
  expect_identical(list.files(file.path(dir, left), recursive = TRUE, all.files = TRUE), inside)
})

test_that("diagnostics and the names of wopt go to a file as to a raster in memory", {
  skip_if_not_installed("terra")
  f <- file_fixture()
  file <- tempfile(fileext = ".tif")
  call <- function(...) linear_interpolate_raster(f$xy, f$values, f$template, gradient = TRUE,
                                                  diagnostics = TRUE, extrapolate = "boundary",
                                                  mask = TRUE, ...)
  names <- c("h", "r", "hx", "hy", "rx", "ry", "code", "far")
  in_memory <- call(wopt = list(names = names))
  written <- call(filename = file, wopt = list(names = names, steps = 5))
  expect_identical(names(in_memory), names)
  expect_identical(names(written), names)
  expect_identical(names(terra::rast(file)), names)
  expect_identical(unname(terra::values(written)), unname(terra::values(in_memory)))
  # The codes keep their levels in the raster returned and in the GeoTIFF.
  for (raster in list(in_memory, written, terra::rast(file)))
    expect_identical(terra::is.factor(raster), c(rep(FALSE, 6), TRUE, FALSE))
  expect_identical(terra::levels(terra::rast(file)$code)[[1L]][[2L]],
                   c("inside", "tolerance", "nearest", "boundary", "linear", "outside", "missing"))
  prefix <- "^linear_interpolate_raster\\(\\): 'wopt' names must be 8 names, one per layer \\("
  expect_error(call(wopt = list(names = names[-1])),
               paste0(prefix, "height, rain, dheight_dx, .*, how, distance\\), not 7 names$"))
  expect_error(call(filename = tempfile(fileext = ".tif"), wopt = list(names = c(names[-1], NA))),
               paste0(prefix, ".*\\), not an empty or missing name$"))
})

test_that("file options without a file, and datatypes a format cannot hold, are refused at once", {
  skip_if_not_installed("terra")
  f <- file_fixture()
  dir <- tempfile("refused")
  dir.create(dir)
  prefix <- "^linear_interpolate_raster\\(\\): "
  cases <- list(
    list(args = list(filename = ""),
         message = "'filename' must be NULL or one file name, not an empty string$"),
    list(args = list(wopt = list(datatype = "FLT4S", gdal = "COMPRESS=DEFLATE", names = "a")),
         message = "'wopt' \\(datatype, gdal\\) is for writing a file, and 'filename' is NULL"),
    list(args = list(overwrite = TRUE),
         message = "'overwrite' is TRUE, and 'filename' is NULL; give the file to replace$"),
    list(args = list(filename = file.path(dir, "a.gpkg"), wopt = list(datatype = "FLT8S")),
         message = paste("'filename' .*a.gpkg is in the GPKG format, which holds no datatype",
                         "FLT8S but INT1U, INT2S, INT2U, FLT4S; give e.g.",
                         "wopt = list\\(datatype = \"FLT4S\"\\)")),
    list(args = list(filename = file.path(dir, "a.tif"),
                     wopt = list(filetype = "RST", datatype = "INT4S")),
         message = "'filename' .*a.tif is in the RST format, which holds no datatype INT4S"),
    list(args = list(filename = file.path(dir, "a.asc"), values = f$values),
         message = "'filename' .*a.asc is in the AAIGrid format, which holds one layer, not 2"),
    list(args = list(filename = file.path(dir, "a.gpkg"), diagnostics = TRUE),
         message = paste("'filename' .*a.gpkg is in the GPKG format, which holds one layer, not 3;",
                         "write a format of several, such as a GeoTIFF \\(.tif\\)")))
  for (case in cases)
    expect_error(do.call(linear_interpolate_raster,
                         utils::modifyList(list(points = f$xy, values = f$values[, 1],
                                                template = f$template), case$args)),
                 paste0(prefix, case$message), info = deparse(case$args))
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), character())
})

test_that("formats that hold no doubles get 32-bit floats unless another datatype is given", {
  skip_if_not_installed("terra")
  f <- file_fixture()
  dir <- tempfile("floats")
  dir.create(dir)
  for (extension in c("gpkg", "rst")) {
    call <- function(name, ...) {
      # GDAL says that a GeoPackage records no NaN flag.
      suppressWarnings(linear_interpolate_raster(f$xy, f$values[, 1], f$template,
                                                 filename = file.path(dir, name), ...))
    }
    default <- call(paste0("default.", extension))
    chosen <- call(paste0("chosen.", extension), wopt = list(datatype = "FLT4S"))
    expect_identical(terra::datatype(default), "FLT4S", info = extension)
    expect_identical(terra::values(default), terra::values(chosen), info = extension)
    integers <- call(paste0("integers.", extension), wopt = list(datatype = "INT2S"))
    expect_identical(terra::datatype(integers), "INT2S", info = extension)
  }
})

test_that("the estimates of memory and disk space count every layer", {
  skip_if_not_installed("terra")
  # A million rows and columns: more than any machine or disk here holds.
  huge <- terra::rast(nrows = 1e6, ncols = 1e6, xmin = 0, xmax = 1, ymin = 0, ymax = 1, crs = "")
  xy <- cbind(x = c(0, 1, 0), y = c(0, 0, 1))
  prefix <- "^linear_interpolate_raster\\(\\): "
  expect_error(linear_interpolate_raster(xy, 1:3, huge, diagnostics = TRUE, gradient = TRUE),
               paste0(prefix, "1000000000000 cells of 5 layers need at least 74505.8 GB"))
  expect_error(linear_interpolate_raster(xy, 1:3, huge, diagnostics = TRUE,
                                         filename = tempfile(fileext = ".tif")),
               paste0(prefix, "'filename' .* \\(3000000000000 values of FLT8S\\) uncompressed"))
  expect_error(suppressWarnings(
    linear_interpolate_raster(xy, 1:3, huge, filename = tempfile(fileext = ".gpkg"))),
               paste0(prefix, "'filename' .* \\(1000000000000 values of FLT4S\\) uncompressed"))
})
