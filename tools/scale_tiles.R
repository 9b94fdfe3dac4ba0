# The large runs of tiles, too large for the benchmark and for CI:
#   Rscript tools/scale_tiles.R [plane|space|all|file] [N] [M] [FILE]     (Tavrel installed)
# plane: N random samples in the unit square onto an M x M grid, in tiles on
#   8 threads against one triangulation on one thread (default N = 1e7,
#   M = 4000);
# space: N random samples and N scattered queries in the unit cube, the same
#   way (default N = 1e7);
# file: N random samples in the unit square written to a FlatGeobuf file, and
#   an M x M raster of them written block by block to a GeoTIFF, in tiles on
#   8 threads (default N = 1e7, M = 4000). The file is made by a child
#   process (the hidden mode file-data N PATH) through a CSV in chunks of
#   1e6 rows, so neither process ever holds all samples; it takes about
#   300 bytes of disk per sample while made and 150 once made, in
#   tempdir(), and GDAL's index about 130 bytes of memory per sample (half
#   an hour and 13 GB for 1e8). A FILE made so is kept and used again when
#   given. Up to N = 1e7 the raster must be identical to the one from the
#   samples read back into memory; beyond, only the distance to the sampled
#   function at random cells is shown.
# Each run of plane and space is a whole call from samples to values; the two
# results must be identical. Prints the times, their ratio and the peak
# resident memory of this process so far.
library(Tavrel)
args <- commandArgs(trailingOnly = TRUE)
which <- if (length(args) > 0L) args[1L] else "all"
n <- if (length(args) > 1L) as.numeric(args[2L]) else 1e7
# file-data takes a path there.
side <- if (length(args) > 2L && which != "file-data") as.numeric(args[3L]) else 4000
threads <- 8L

peak_gb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM", status, value = TRUE))) / 2^20
}

compare <- function(label, one, tiled) {
  untiled_time <- system.time(a <- one())[["elapsed"]]
  tiled_time <- system.time(b <- tiled())[["elapsed"]]
  cat(sprintf("%s: one triangulation, 1 thread %.1f s; tiles, %d threads %.1f s; %.2fx; identical %s; peak %.2f GB\n",
              label, untiled_time, threads, tiled_time, untiled_time / tiled_time,
              identical(a, b), peak_gb()))
}

set.seed(1)
if (which %in% c("plane", "all")) {
  points <- matrix(runif(2 * n), ncol = 2)
  values <- sin(6 * points[, 1]) + points[, 2]
  axes <- list(seq(0, 1, length.out = side), seq(0, 1, length.out = side))
  compare(sprintf("plane, %g samples onto %g x %g", n, side, side),
          function() linear_interpolate_grid(points, values, axes, duplicate = "last"),
          function() linear_interpolate_grid(points, values, axes, duplicate = "last",
                                             tiles = "auto", threads = threads))
  rm(points, values)
}
if (which %in% c("space", "all")) {
  points <- matrix(runif(3 * n), ncol = 3)
  values <- rowSums(points)
  queries <- matrix(runif(3 * n), ncol = 3)
  compare(sprintf("space, %g samples, %g queries", n, n),
          function() linear_interpolate(points, values, queries, duplicate = "last"),
          function() linear_interpolate(points, values, queries, duplicate = "last",
                                        tiles = "auto", threads = threads))
}

# The file mode's samples, a chunk at a time: the child that writes them and
# the check that reads them back draw the same numbers.
file_chunk <- 1e6
file_samples_chunk <- function(k) {
  x <- runif(k)
  y <- runif(k)
  list(x = x, y = y, v = sin(6 * x) + y)
}

# What the FlatGeobuf header says of the file: its feature count, the type of
# each field and the spatial index's node size (0 for none). GDAL shows the
# index only as a capability that no utility prints, so the header is read.
fgb_header <- function(path) {
  con <- file(path, "rb")
  on.exit(close(con))
  stopifnot(identical(readBin(con, "raw", 3L), charToRaw("fgb")))
  invisible(readBin(con, "raw", 5L))
  buffer <- readBin(con, "raw", readBin(con, "integer", 1L, size = 4L, endian = "little"))
  u32 <- function(at) {
    value <- readBin(buffer[at + 1:4], "integer", 1L, size = 4L, endian = "little")
    if (value < 0) value + 2^32 else value
  }
  u16 <- function(at) readBin(buffer[at + 1:2], "integer", 1L, size = 2L, signed = FALSE,
                              endian = "little")
  # A flatbuffer table's field `i` (from 0): where it is, or NA when absent
  # (left at its default).
  field <- function(table, i) {
    vtable <- table - readBin(buffer[table + 1:4], "integer", 1L, size = 4L, endian = "little")
    if (4 + 2 * i >= u16(vtable)) return(NA)
    offset <- u16(vtable + 4 + 2 * i)
    if (offset == 0) NA else table + offset
  }
  deref <- function(at) at + u32(at)
  header <- u32(0)
  at <- field(header, 8L)
  count <- if (is.na(at)) 0 else u32(at) + u32(at + 4) * 2^32
  at <- field(header, 9L)
  node_size <- if (is.na(at)) 16L else u16(at)  # the schema's default
  columns <- character()
  at <- field(header, 7L)
  if (!is.na(at)) {
    vector <- deref(at)
    for (k in seq_len(u32(vector))) {
      column <- deref(vector + 4 * k)
      name <- deref(field(column, 0L))
      type <- field(column, 1L)
      types <- c("Byte", "UByte", "Bool", "Short", "UShort", "Int", "UInt", "Long", "ULong",
                 "Float", "Double", "String", "Json", "DateTime", "Binary")
      columns[rawToChar(buffer[name + 4 + seq_len(u32(name))])] <-
        types[1L + if (is.na(type)) 0L else as.integer(buffer[type + 1L])]
    }
  }
  list(count = count, columns = columns, index_node_size = node_size)
}

if (which == "file-data") {
  # Run by the file mode in a child, so that its memory is not the
  # measuring process's: writes the samples to args[3] by way of a CSV.
  fgb <- args[3L]
  csv <- sub("\\.fgb$", ".csv", fgb)
  set.seed(1)
  written <- system.time({
    con <- file(csv, "w")
    writeLines("x,y,v", con)
    # 17 significant digits, that the coordinates come back as drawn.
    for (start in seq(0, n - 1, by = file_chunk)) {
      s <- file_samples_chunk(min(file_chunk, n - start))
      writeLines(sprintf("%.17g,%.17g,%.17g", s$x, s$y, s$v), con)
    }
    close(con)
  })[["elapsed"]]
  csv_size <- file.size(csv)
  converted <- system.time(sf::gdal_utils("vectortranslate", csv, fgb, options = c(
    "-f", "FlatGeobuf", "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y",
    "-oo", "AUTODETECT_TYPE=YES")))[["elapsed"]]
  unlink(csv)
  header <- fgb_header(fgb)
  # GDAL holds an entry per feature while it sorts them for the index.
  cat(sprintf("file data: CSV %.1f s, %.2f GB; FlatGeobuf %.1f s, %.2f GB; %g features, fields %s, spatial index node size %d; peak of this child %.2f GB\n",
              written, csv_size / 1e9, converted, file.size(fgb) / 1e9, header$count,
              paste(names(header$columns), header$columns, sep = ": ", collapse = ", "),
              header$index_node_size, peak_gb()))
  if (header$count != n || !identical(header$columns[["v"]], "Double") ||
      header$index_node_size == 0L)
    stop("the FlatGeobuf file is not as meant: ", fgb)
}

if (which == "file") {
  dir <- tempdir()
  kept <- length(args) > 3L
  fgb <- if (kept) args[4L] else file.path(dir, "samples.fgb")
  tif <- file.path(dir, "raster.tif")
  if (kept && file.exists(fgb)) {
    if (fgb_header(fgb)$count != n) stop(fgb, " does not hold ", n, " samples")
    cat(sprintf("file, %g samples: made before, %s\n", n, fgb))
  } else {
    script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
    prepared <- system.time(status <- system2(
      file.path(R.home("bin"), "Rscript"),
      c(shQuote(script), "file-data", format(n, scientific = FALSE), shQuote(fgb))))[["elapsed"]]
    if (status != 0L) stop("the child that writes the samples failed")
    cat(sprintf("file, %g samples: prepared in %.1f s (in a child)\n", n, prepared))
  }

  template <- terra::rast(nrows = side, ncols = side, xmin = 0, xmax = 1, ymin = 0, ymax = 1,
                          crs = "")
  profile <- file.path(dir, "interpolate.Rprof")
  Rprof(profile, interval = 0.2)
  elapsed <- system.time(
    written <- linear_interpolate_raster(fgb, "v", template, filename = tif, overwrite = TRUE,
                                         tiles = "auto", threads = threads, duplicate = "last")
  )[["elapsed"]]
  Rprof(NULL)
  peak <- peak_gb()
  cat(sprintf("file, %g samples onto %g x %g: %.1f s on %d threads; peak %.2f GB; FlatGeobuf %.2f GB, GeoTIFF %.2f GB\n",
              n, side, side, elapsed, threads, peak, file.size(fgb) / 1e9, file.size(tif) / 1e9))
  # Where the time went, by the package's own steps (a step inside another
  # counts in both).
  totals <- summaryRprof(profile)$by.total
  steps <- c(file_pass = "first pass over the file (box and hull)",
             read_file_box = "reads by extent, that pass included",
             run_parts = "parts read and evaluated",
             "terra::writeValues" = "blocks evaluated and written")
  found <- intersect(names(steps), sub("^\"(.*)\"$", "\\1", rownames(totals)))
  shown <- totals[paste0("\"", found, "\""), "total.time"]
  cat(sprintf("  phases: %s\n", paste(sprintf("%s %.1f s", steps[found], shown), collapse = "; ")))
  unlink(profile)

  # The distance to the sampled function, which needs no samples.
  cells <- sample(terra::ncell(template), 2000L)
  centres <- terra::xyFromCell(template, cells)
  at_cells <- terra::extract(written, cells)[[1L]]
  cat(sprintf("  2000 random cells: %d NA; largest distance to sin(6x) + y %.3g\n",
              sum(is.na(at_cells)),
              max(abs(at_cells - (sin(6 * centres[, 1L]) + centres[, 2L])), na.rm = TRUE)))

  if (n <= 1e7) {
    read <- terra::vect(fgb)
    points <- terra::crds(read, df = FALSE)
    values <- read$v
    rm(read)
    # The file must hold the samples as drawn, in its own order.
    set.seed(1)
    drawn <- lapply(seq(0, n - 1, by = file_chunk), function(start) {
      as.data.frame(file_samples_chunk(min(file_chunk, n - start)))
    })
    drawn <- do.call(rbind, drawn)
    exact <- identical(sort(points[, 1L]), sort(drawn$x)) &&
      identical(sort(points[, 2L]), sort(drawn$y)) && identical(sort(values), sort(drawn$v))
    rm(drawn)
    memory_time <- system.time(
      in_memory <- linear_interpolate_raster(points, values, template, duplicate = "last",
                                             threads = threads)
    )[["elapsed"]]
    a <- terra::values(written, mat = FALSE)
    b <- terra::values(in_memory, mat = FALSE)
    # The GeoTIFF keeps no NA apart from NaN: terra reads its empty cells as
    # NaN, so those are compared as missing, and the rest bit for bit.
    same <- identical(is.na(a), is.na(b)) && identical(a[!is.na(a)], b[!is.na(b)])
    cat(sprintf("  read back: samples as drawn %s; in memory, one triangulation %.1f s; identical %s (NA in the same %d cells, %d of them NaN on file; largest difference %.3g)\n",
                exact, memory_time, same, sum(is.na(a)), sum(is.nan(a)),
                max(abs(a - b), na.rm = TRUE)))
  } else {
    cat("  not compared with the samples in memory: too many to read back\n")
  }
  unlink(c(if (!kept) fgb, tif, paste0(tif, ".aux.xml")))
}
