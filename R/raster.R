# Rasters: interpolation at the centres of a template's cells, held in memory
# or written to a file block by block, with the layers of gradients, terrain
# and diagnostics.

#' Interpolation onto a raster
#'
#' @md
#' @description
#' Interpolates scattered samples, as [linear_interpolate()] does, at the
#' centres of the cells of a raster, and returns them as a
#' [terra::SpatRaster] with one layer per value set. The samples are
#' typically an `sf` data frame of POINT geometries or a terra `SpatVector`
#' of points (stations), the template the raster whose grid the result
#' should have.
#'
#' @inheritParams linear_interpolate
#' @param points the sample points: an `sf` data frame (or geometry column)
#'   of POINT geometries or a `SpatVector` of points, whose x and y
#'   coordinates are used (a z or m coordinate is ignored); or, as for
#'   [linear_interpolate()], a matrix or data frame with two columns, x then
#'   y, or a triangulation of such points; or the path of a vector file of
#'   points (or a `SpatVectorProxy`), read part by part (see *Files of
#'   points* in [linear_interpolate()]), with `values` naming its field.
#' @param values the sample values: the name(s) of numeric columns of
#'   `points`, or as for [linear_interpolate()] a numeric vector, matrix or
#'   data frame with one row per sample.
#' @param template a [terra::SpatRaster] or a `stars` object whose extent,
#'   resolution and CRS the result gets; its values and layers are not used,
#'   but with `mask = TRUE` its first layer's missing cells.
#' @param mask if `TRUE`, cells that are `NA` in the first layer of
#'   `template` (outside a study area, say) are not evaluated and stay `NA`.
#' @param rescale,sphere as for [linear_interpolate()]; by default a
#'   template in longitude and latitude (with points in no other CRS) is
#'   interpolated on the sphere.
#' @param gradient if `TRUE`, layers `d<value>_dx` and `d<value>_dy` follow
#'   the value layers (`dzinc_dx` and `dzinc_dy` for a value set `zinc`): the
#'   gradient of the interpolant at each cell's centre, as [linear_gradient()]
#'   gives it in its columns `x` and `y` (on the sphere `east` and `north`).
#' @param terrain if `TRUE`, layers `slope_<value>` and `aspect_<value>`
#'   follow (`slope_value` and `aspect_value` for a plain vector of values,
#'   as for several value sets), in degrees as [terra::terrain()] gives them: the slope's angle from the horizontal, and
#'   the compass direction the surface falls towards (90 where it is flat).
#'   They need the coordinates and the values in the same unit, such as
#'   metres of elevation on a projected grid; on the sphere the gradient is
#'   per metre east (`dx`) and north (`dy`), so values in metres will do.
#' @param diagnostics if `TRUE`, two last layers say where each cell's values
#'   came from, as [locate()] and `linear_interpolate(diagnostics = TRUE)`
#'   give it: `how`, a categorical layer (see [terra::levels()]) whose
#'   values are the codes of the levels of their factor `how` (1 for
#'   `"inside"`, 2 `"tolerance"`, 3 `"nearest"`, 4 `"boundary"`, 5
#'   `"linear"`, 6 `"outside"`, 7 `"missing"`), and `distance`, the distance
#'   of the cell's centre to the domain (in the coordinates as triangulated,
#'   on the sphere a great-circle distance in degrees). With `na.rm` and
#'   value sets that miss different samples, they are those of the first
#'   set. Masked cells hold `NA` there too.
#' @param filename `NULL` (the default) to hold the raster in memory, or the
#'   (non-empty) name of the file to write it to, block by block (see
#'   *Rasters larger than memory*), in the format its extension names as [terra::writeRaster()] reads it
#'   (a GeoTIFF for `.tif`), or that `wopt = list(filetype = )` names (the
#'   short name of a GDAL raster driver, such as `"GTiff"`).
#' @param overwrite whether an existing `filename` may be replaced, with the
#'   files GDAL reads with it (a header or data file, sidecars such as
#'   `.aux.xml` or `.prj`) and any other file of a name the new dataset
#'   takes. `TRUE` needs a `filename`.
#' @param wopt a list of terra's write options (see [terra::writeRaster()]),
#'   such as `datatype` (by default `"FLT8S"`, the doubles the interpolation
#'   gives, or `"FLT4S"` for RST and GeoPackage files, which hold no doubles)
#'   or `gdal = c("COMPRESS=DEFLATE")`; compression asked for there skips the
#'   check of free space (see *Rasters larger than memory*). `names`, one per
#'   layer, replace the layers' names, also for a raster in memory; the other
#'   options need a `filename`.
#'
#' @return A [terra::SpatRaster] on the grid of `template` (a `stars` object
#'   for a `stars` template), held in memory or on `filename`, with one
#'   layer per value set, named after the columns of `values` (or `"value"`
#'   for a plain vector), then for each value set in turn the layers of
#'   `gradient` and `terrain`, then those of `diagnostics`: for value sets
#'   `a` and `b` and all three, `a`, `b`, `da_dx`, `da_dy`, `slope_a`,
#'   `aspect_a`, `db_dx`, `db_dy`, `slope_b`, `aspect_b`, `how`, `distance`
#'   (or the names given in `wopt`).
#'   Cells whose centre lies outside the domain (see [linear_interpolate()])
#'   hold `fill`, by default `NA`.
#'
#' @details
#' The samples and the template must be in the same coordinate reference
#' system: a CRS of the points (or of the triangulation made from them)
#' other than that of the template is an error (transform the points with
#' [sf::st_transform()] or [terra::project()] first). Points without a CRS
#' (plain coordinates, or `sf` with an `NA` CRS) are taken to be in the
#' template's CRS, as they are; when only the points have a CRS, the result
#' gets theirs.
#'
#' The cells are evaluated as a regular grid, which is cheaper than their
#' centres as scattered queries; the values are those of
#' [linear_interpolate()] at the centres, up to rounding in the last bits.
#' `chunks` splits the grid by rows of cells. With `mask = TRUE` the cells
#' left are evaluated as scattered queries.
#'
#' In a geographic CRS the interpolation is on the sphere (see *On the
#' sphere* in [linear_interpolate()]), unless `sphere = FALSE`.
#'
#' When no cell centre lies near the samples (in their box in the plane, on
#' the sphere in the cap around their mean direction that holds them), so
#' that with `extrapolate = "none"` every cell gets `fill`, a warning says so:
#' points and template are then mostly in different CRSs, or apart.
#'
#' Other tools' linear gridding, GDAL's `gdal_grid -a linear` and SciPy's
#' `scipy.interpolate.griddata(method="linear")`, triangulate in floating
#' point, and on raw projected coordinates far from their origin (UTM
#' northings of 5.6e6 m) their triangulations lose the Delaunay property:
#' on 874,000 LiDAR points gridded onto 250,000 cells, both differ from
#' Tavrel in 220,171 cells, by up to 19 m. With the coordinates shifted to
#' the window's origin, SciPy's values equal Tavrel's to 1.7e-13. Tavrel's
#' exact predicates keep its triangulation Delaunay at any offset; to
#' compare with such a tool, shift the coordinates first.
#'
#' # Rasters larger than memory
#' With a `filename`, the raster is evaluated and written in terra's blocks
#' of rows ([terra::writeStart()]), so that only the samples and a few
#' blocks are held in memory, never the whole raster; progress is reported
#' per block (through progressr, as for [linear_interpolate()]); a block holds
#' at most about four million values (give `wopt = list(steps = )` for more
#' blocks). A `stars` template then gives a `stars` proxy of the file.
#'
#' With the default datatype `"FLT8S"` the file holds the cells of the raster
#' made in memory bit for bit, except in formats that cannot hold doubles:
#' ASCII grids (`.asc`) hold decimal text, and RST and GeoPackage files
#' 32-bit floats at most, their default datatype `"FLT4S"` (a datatype they
#' do not hold is an error); other datatypes round. ASCII grids, SAGA
#' (`.sdat`), RST and GeoPackage files hold one layer: more is an error.
#' terra reads the missing cells back as `NA` from GeoTIFF (`.tif`), HFA (`.img`), netCDF (`.nc`), terra's
#' `.grd`, ENVI and SAGA files of `"FLT8S"`, and as `NaN` from other formats
#' and datatypes (`is.na()` is `TRUE` for both); a cell that is `NaN` in
#' memory (from a `NaN` sample value) reads back as `NA`.
#'
#' Before writing, the raster uncompressed (cells times layers times the
#' bytes of the datatype) must fit in the free space of the file system of
#' `filename`, as `df` reports it where it can; otherwise the call stops.
#' Compression in `wopt` (`gdal = "COMPRESS=..."`, other than `NONE`) skips
#' this check, for a raster that will compress enough to fit.
#'
#' The dataset (the file, or a header with its data and sidecars such as
#' `.aux.xml` or `.prj`) is written into a new hidden folder beside
#' `filename`, `.<name>.partial-<random>`, and its files move into place,
#' replacing those of the dataset that was there, only once all are complete.
#' Any failure, such as a full disk or a write error GDAL reports, is an
#' error, and it or an interrupt deletes that folder and leaves the files
#' beside `filename` as they were. Two calls writing the same file write
#' into folders of their own, and the file ends up as one of the two
#' complete rasters (for a dataset of several files, two calls that move
#' their files at the same moment may mix them). A process killed (by
#' `SIGKILL`, say) while writing leaves its hidden folder behind, with the
#' part it wrote; later calls leave such folders alone, so delete them.
#'
#' The packages terra (and sf for `sf` input, stars for a `stars` template)
#' must be installed.
#'
#' @seealso [linear_interpolator()], whose model works with
#'   [terra::interpolate()] too; [linear_interpolate()] for the domain, the
#'   scaling of the coordinates, repeated points and missing values.
#'
#' @examples
#' if (requireNamespace("terra", quietly = TRUE)) {
#'   elevation <- terra::rast(system.file("ex/elev.tif", package = "terra"))
#'   set.seed(1)
#'   stations <- terra::spatSample(elevation, 300, as.points = TRUE, na.rm = TRUE)
#'   map <- linear_interpolate_raster(stations, "elevation", elevation)
#'   terra::plot(map)
#' }
#' @export
linear_interpolate_raster <- function(points, values, template, na.rm = FALSE,
                                      duplicate = c("last", "mean", "median", "error"),
                                      extrapolate = c("none", "nearest", "boundary", "linear"),
                                      fill = NA, tolerance = NULL,
                                      threads = getOption("Tavrel.threads", 1L), chunks = NULL,
                                      mask = FALSE, rescale = FALSE, sphere = NULL,
                                      gradient = FALSE, terrain = FALSE, diagnostics = FALSE,
                                      max_edge = Inf, filename = NULL, overwrite = FALSE,
                                      wopt = list(), tiles = NULL, coords = NULL) {
  caller <- "linear_interpolate_raster"
  check_given(caller, points = missing(points), values = missing(values),
              template = missing(template))
  need_package("terra", sprintf("%s()", caller), caller)
  raster <- template_raster(template, caller)
  check_flag(mask, "mask", caller)
  check_flag(gradient, "gradient", caller)
  check_flag(terrain, "terrain", caller)
  check_flag(diagnostics, "diagnostics", caller)
  check_output(filename, overwrite, wopt, caller)
  chunks <- checked_chunks(chunks, caller)
  grid_crs <- crs_of(raster)
  # A left-out na.rm (NULL here) warns of missing values.
  na.rm <- given_na_rm(na.rm, missing(na.rm), caller)
  inputs <- checked_inputs(points, values, na.rm, duplicate, extrapolate,
                           fill, tolerance, caller, rescale, sphere, grid_crs, max_edge, coords)
  samples <- inputs$samples
  if (samples$dimension != 2L)
    fail(caller, "'points' must have 2 coordinates (x and y) for a raster, not %d%s%s",
         samples$dimension, columns_said(samples$names),
         if (!is.null(samples$names)) "; choose them with 'coords'" else "")
  check_crs(samples$crs, grid_crs, "'template'", caller)
  threads <- checked_threads(threads, caller)
  tiles <- checked_tiles(tiles, samples, threads, caller)
  if (!is.null(tiles) && (gradient || terrain))
    fail(caller, "%s give values only, not gradient = TRUE or terrain = TRUE",
         if (isTRUE(samples$file)) "a file of 'points' is read in tiles, which" else "'tiles'")
  # A file's first pass over the whole raster, not its first block.
  samples <- with_file_pass(samples, grid_centres(raster, c(1L, terra::nrow(raster))), threads,
                            caller)
  if (samples$sphere)
    check_latitudes(terra::yFromRow(raster, seq_len(terra::nrow(raster))), "'template'", caller)
  # What every block reads, derived once.
  check_structure_memory(samples$dimension, samples$size, threads, caller)
  plan <- evaluation_plan(samples, inputs$outside, caller, if (is.null(tiles)) threads)
  warn_if_apart(samples, raster, inputs$outside, plan, caller)
  names <- samples$value_names %||%
    (if (samples$columns == 1L) "value" else paste0("value", seq_len(samples$columns)))
  layer_names <- given_layer_names(wopt$names, raster_layer_names(names, gradient, terrain,
                                                                  diagnostics), caller)
  # The first cells evaluated say what the call has to say of the samples.
  warned <- FALSE
  layers_at <- function(centres) {
    layers <- raster_layers(samples, centres, inputs$outside, threads, caller, chunks, plan,
                            gradient, terrain, diagnostics, !warned, tiles)
    warned <<- TRUE
    layers
  }
  crs <- if (is.null(grid_crs)) samples$crs
  if (!is.null(filename)) {
    result <- written_raster(raster, layers_at, layer_names, diagnostics, mask, filename,
                             overwrite, wopt, crs, caller)
    return(if (inherits(template, "stars")) stars::read_stars(filename, proxy = TRUE) else result)
  }
  # The layers as evaluated, and terra's copy of them.
  check_memory(16 * terra::ncell(raster) * length(layer_names), terra::ncell(raster),
               sprintf("cells of %s", count_of(length(layer_names), "layer", "layers")), caller)
  cells <- if (mask) unmasked_cells(raster, caller)
  layers <- layers_at(if (mask) unname(terra::xyFromCell(raster, cells)) else grid_centres(raster))
  result <- with_how_levels(filled_raster(raster, layers, cells, layer_names, crs), diagnostics)
  if (inherits(template, "stars")) stars::st_as_stars(result) else result
}

# A raster none of whose cell centres lies near the samples (within the
# tolerance) gets `fill` in every cell, as samples and a template in
# different CRSs give (longitude and latitude on a projected template, a
# template beside the data): a warning says so. Not for samples on a line,
# of which a warning of their own speaks.
warn_if_apart <- function(samples, raster, outside, plan, caller) {
  if (outside$extrapolate != "none" || samples$size == 0L) return(invisible())
  box <- sample_ranges(samples)
  if (any(box[1L, ] == box[2L, ])) return(invisible())
  tolerance <- max(plan$tolerances)
  centres <- grid_centres(raster)
  apart <- if (samples$sphere) apart_on_sphere(samples, centres, tolerance)
           else apart_in_plane(box, centres, tolerance * (samples$scale$factor %||% c(1, 1)))
  if (!apart) return(invisible())
  span <- function(x) sprintf("x %g to %g and y %g to %g", x[1L, 1L], x[2L, 1L], x[1L, 2L],
                              x[2L, 2L])
  warn(caller, paste("no cell of 'template' lies in the samples' domain (its cells span %s,",
                     "the samples %s), so every cell gets 'fill'; check that 'points' and",
                     "'template' are in the same CRS"),
       span(vapply(centres, range, numeric(2))), span(box))
}

# In the plane the domain lies in the samples' box, which a cell centre
# meets when one of the raster's columns and one of its rows do.
apart_in_plane <- function(box, centres, margin) {
  !all(vapply(1:2, function(i) {
    any(centres[[i]] >= box[1L, i] - margin[i] & centres[[i]] <= box[2L, i] + margin[i])
  }, NA))
}

# On the sphere the domain lies in the cap around the samples' mean
# direction that holds them all, when that is less than a hemisphere (and so
# convex). The cell centre nearest the cap's centre lies in the column
# nearest it in longitude, whatever the row: the rows and the columns are
# searched apart. `margin` is the tolerance, in degrees.
apart_on_sphere <- function(samples, centres, margin) {
  radians <- pi / 180
  directions <- do.call(rbind, lapply(samples$sets, function(set) {
    lon <- set$triangulation$points[, 1L] * radians
    lat <- set$triangulation$points[, 2L] * radians
    cbind(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat))
  }))
  mean <- colMeans(directions)
  if (sqrt(sum(mean^2)) < 1e-6) return(FALSE)
  mean <- mean / sqrt(sum(mean^2))
  # Rounding of the directions and of the angles, well within the margin.
  radius <- acos(max(-1, min(1, min(directions %*% mean)))) + margin * radians + 1e-9
  if (radius >= pi / 2) return(FALSE)
  lon <- atan2(mean[2L], mean[1L])
  lat <- asin(mean[3L])
  nearest_column <- max(cos(centres[[1L]] * radians - lon))
  rows <- centres[[2L]] * radians
  max(sin(lat) * sin(rows) + cos(lat) * cos(rows) * nearest_column) < cos(radius)
}

# The centres of the cells of `rows` (all by default) of a raster, as grid
# axes: rows of cells from the top, so that the grid's last axis runs down
# and its nodes come in the raster's cell order.
grid_centres <- function(raster, rows = seq_len(terra::nrow(raster))) {
  list(terra::xFromCol(raster, seq_len(terra::ncol(raster))), terra::yFromRow(raster, rows))
}

# The layers of a raster at `centres` (grid axes or a matrix of points) on the
# samples' evaluation plan: a matrix with one row per cell, the value sets and
# then the gradients' and the terrain's layers, then with `diagnostics` how
# each cell was located (the codes of locate()'s factor) and its distance to
# the domain, as raster_layer_names() names them. Each cell is located once,
# for its values, its gradients and its diagnostics, and the layers are
# written where they stay; tiles give values only, joined here.
raster_layers <- function(samples, centres, outside, threads, caller, chunks, plan,
                          gradient, terrain, diagnostics, warn = TRUE, tiles = NULL) {
  if (is.null(tiles))
    return(evaluate(samples, centres, outside, threads, caller, chunks, warn = warn,
                    gradient = gradient || terrain, diagnostics = diagnostics, plan = plan,
                    with_values = gradient || terrain,
                    layers = list(gradient = gradient, terrain = terrain,
                                  units = if (!is.null(samples$scale))
                                            as.double(samples$scale$factor))))
  values <- evaluate(samples, centres, outside, threads, caller, chunks, warn = warn,
                     diagnostics = diagnostics, tiles = tiles, plan = plan)
  if (!diagnostics) return(as.matrix(values))
  # Each layer is copied once, into its place.
  layers <- c(values, as.integer(attr(values, "how")), attr(values, "distance"))
  dim(layers) <- c(length(layers) / (samples$columns + 2), samples$columns + 2)
  layers
}

# One piece of raster_layers(), a part of evaluate(): list(values, its matrix
# of cells by layers; shape, that of the first set's structure). Several
# value sets each put their layers in their places among all the sets'; the
# diagnostics are the first set's.
layered_piece <- function(at, samples, outside, threads, caller, progress, plan, layers,
                          diagnosed) {
  sets <- samples$sets
  set_layers <- function(i) {
    evaluate_set(at, sets[[i]], outside, plan$tolerances[i], threads, caller,
                 pointer = plan$pointers[[i]], diagnosed = diagnosed && i == 1L,
                 layers = layers)
  }
  found <- set_layers(1L)
  if (length(sets) > 1L) {
    columns <- samples$columns
    per_set <- 2L * (layers$gradient + layers$terrain)
    all <- matrix(0, nrow(found), columns * (1L + per_set) + if (diagnosed) 2L else 0L)
    put <- function(found, set_columns) {
      places <- c(set_columns,
                  columns + as.vector(outer(seq_len(per_set), (set_columns - 1L) * per_set, "+")))
      all[, places] <<- found[, seq_along(places)]
    }
    put(found, sets[[1L]]$columns)
    if (diagnosed) all[, ncol(all) - 1:0] <- found[, ncol(found) - 1:0]
    for (i in seq_along(sets)[-1L]) put(set_layers(i), sets[[i]]$columns)
    found <- all
  }
  if (!is.null(progress)) progress()
  list(values = found, shape = plan$shape %||% structure_shape(sets[[1L]]$triangulation, caller))
}

# The layers of the pieces, one matrix each, in one.
joined_rows <- function(parts) if (length(parts) == 1L) parts[[1L]] else do.call(rbind, parts)

# The raster written to `filename` block by block, in terra's blocks, each
# evaluated by `layers_at` and reported to progressr: only a few blocks are
# ever in memory. Doubles unless `wopt` or the format says otherwise, so
# that the file holds the values the in-memory raster would. The dataset (a
# file, or a header and its data and sidecars) is written into a folder of
# its own beside the file and moved into place once complete, so that a
# failure leaves the files there as they were.
written_raster <- function(raster, layers_at, layer_names, diagnostics, mask, filename,
                           overwrite, wopt, crs, caller) {
  filename <- path.expand(filename)
  if (mask) check_mask_values(raster, caller)
  check_layer_count(filename, wopt, length(layer_names), caller)
  out <- terra::rast(raster, nlyrs = length(layer_names))
  names(out) <- layer_names
  if (!is.null(crs)) terra::crs(out) <- crs
  # Formats that keep categories (GeoTIFF's .aux.xml) take them from here.
  out <- with_how_levels(out, diagnostics)
  # terra's own progress bar would repeat progressr's. terra sizes blocks
  # by the memory it may take, which on a large machine holds the whole
  # raster: at least one block per block_cells values keeps it to a few.
  steps <- ceiling(terra::ncell(raster) * length(layer_names) / block_cells)
  options <- utils::modifyList(list(datatype = file_datatype(filename, wopt, caller),
                                    names = layer_names, progress = 0, steps = steps), wopt)
  # terra reads a flag of R's NA back as NA, where it reads its default
  # flag, NaN, as NaN; integers need their own flag.
  if (identical(options$datatype, "FLT8S") && is.null(options$NAflag)) options$NAflag <- NA
  if (!is_compressed(options))
    check_free_space(filename, terra::ncell(raster) * length(layer_names), options$datatype,
                     caller)
  staging <- staging_folder(filename, caller)
  on.exit(unlink(staging, recursive = TRUE), add = TRUE)
  write_blocks(out, file.path(staging, "new", basename(filename)), options, raster, layers_at,
               mask, filename, caller)
  place_dataset(staging, filename, overwrite, caller)
  written <- terra::rast(filename)
  names(written) <- layer_names
  with_how_levels(written, diagnostics)
}

# What GDAL's raster drivers that hold less than a GeoTIFF hold, for the
# extensions terra writes them for: one layer, and for those that hold no
# doubles their datatypes (others fail, or are written as another), the
# widest float last, which a raster gets there by default.
format_limits <- list(
  AAIGrid = list(extension = "asc", layers = 1),
  GPKG = list(extension = "gpkg", layers = 1, datatypes = c("INT1U", "INT2S", "INT2U", "FLT4S")),
  RST = list(extension = "rst", layers = 1, datatypes = c("INT1U", "INT2S", "FLT4S")),
  SAGA = list(extension = "sdat", layers = 1))

# The driver of `filename` among those of format_limits, NULL for another.
limited_format <- function(filename, wopt) {
  given <- wopt$filetype
  at <- if (is.null(given)) {
    match(tolower(tools::file_ext(filename)), vapply(format_limits, `[[`, "", "extension"))
  } else if (is.character(given) && length(given) == 1L) {
    match(toupper(given), toupper(names(format_limits)))
  }
  if (isTRUE(!is.na(at))) names(format_limits)[at]
}

# The datatype of a file: the one `wopt` names, which its format must hold;
# by default doubles, or the widest float the format holds.
file_datatype <- function(filename, wopt, caller) {
  driver <- limited_format(filename, wopt)
  held <- if (!is.null(driver)) format_limits[[driver]]$datatypes
  datatype <- wopt$datatype
  if (is.null(held)) return(datatype %||% "FLT8S")
  if (is.null(datatype)) return(held[length(held)])
  if (is.character(datatype) && length(datatype) == 1L && !toupper(datatype) %in% held)
    fail(caller, paste("'filename' %s is in the %s format, which holds no datatype %s but %s;",
                       "give e.g. wopt = list(datatype = \"%s\")"),
         filename, driver, datatype, paste(held, collapse = ", "), held[length(held)])
  datatype
}

# Refuses more layers than the format of `filename` holds.
check_layer_count <- function(filename, wopt, count, caller) {
  driver <- limited_format(filename, wopt)
  if (!is.null(driver) && count > format_limits[[driver]]$layers)
    fail(caller, paste("'filename' %s is in the %s format, which holds one layer, not %d; write",
                       "a format of several, such as a GeoTIFF (.tif), or ask for one layer"),
         filename, driver, count)
}

# The values a block of a raster written to a file holds at most (cells
# times layers): 32 MB of doubles, a few times that while it is evaluated.
block_cells <- 2^22

# Writes the blocks of `out` to `file`. GDAL reports a failed write (a full
# disk, say) only as a warning, which here stops the call once terra has
# returned; the dataset is closed whatever happens. terra takes an interrupt
# while it writes for an error of its own, which is an interrupt again here.
write_blocks <- function(out, file, options, raster, layers_at, mask, filename, caller) {
  problems <- character()
  terra_call <- function(expr) {
    value <- withCallingHandlers(
      tryCatch(expr, error = function(e) {
        if (grepl("^(\\[[A-Za-z]+\\] *)?interrupted$", conditionMessage(e))) interrupt()
        fail(caller, "%s", write_failure(filename, conditionMessage(e)))
      }),
      warning = function(w) {
        # GDAL's warnings (its "messages") pass. Free space is checked
        # before, or the user asked for compression.
        if (grepl("^GDAL Message", conditionMessage(w))) return()
        if (!grepl("Estimated disk space", conditionMessage(w)))
          problems <<- c(problems, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
    if (length(problems) > 0L) fail(caller, "%s", write_failure(filename, problems[1L]))
    value
  }
  open <- TRUE
  on.exit(if (open) try(suppressWarnings(terra::writeStop(out)), silent = TRUE))
  blocks <- terra_call(do.call(terra::writeStart, c(list(out, file, overwrite = TRUE), options)))
  progress <- if (can_report() && blocks$n > 1L) progressr::progressor(blocks$n)
  for (b in seq_len(blocks$n)) {
    rows <- blocks$row[b] - 1L + seq_len(blocks$nrows[b])
    values <- block_layers(raster, rows, layers_at, mask, terra::nlyr(out))
    terra_call(terra::writeValues(out, values, blocks$row[b], blocks$nrows[b]))
    if (!is.null(progress)) progress()
  }
  open <- FALSE
  terra_call(terra::writeStop(out))
}

# The layers of the cells of `rows`, masked as the template's first layer
# says: a matrix of cells by layers.
block_layers <- function(raster, rows, layers_at, mask, count) {
  if (!mask) return(layers_at(grid_centres(raster, rows)))
  first <- terra::cellFromRowCol(raster, rows[1L], 1L)
  cells <- first - 1 + seq_len(length(rows) * terra::ncol(raster))
  kept <- which(!is.na(terra::values(raster[[1L]], row = rows[1L], nrows = length(rows),
                                     mat = FALSE)))
  values <- matrix(NA_real_, length(cells), count)
  if (length(kept) > 0L)
    values[kept, ] <- layers_at(unname(terra::xyFromCell(raster, cells[kept])))
  values
}

# An interrupt, as R signals one: to the handlers of interrupts, else back
# to the top level.
interrupt <- function() {
  signalCondition(structure(class = c("interrupt", "condition"),
                            list(message = "", call = NULL)))
  invokeRestart("abort")
}

# What went wrong writing `filename`, from terra's or GDAL's message.
write_failure <- function(filename, message) {
  reason <- sub("^\\[[A-Za-z]+\\] *", "", sub(" *\\(GDAL error [0-9]+\\) *$", "", message))
  hint <- if (grepl("cannot guess file type|invalid driver", reason))
    "; name a GDAL raster format that can write it, e.g. wopt = list(filetype = \"GTiff\")"
  sprintf("could not write 'filename' %s: %s%s", filename, reason, hint %||% "")
}

# Whether the GDAL options in `wopt` ask for compression, after which the
# size of a raster on disk is not known before it is written.
is_compressed <- function(options) {
  any(grepl("^COMPRESS=", options$gdal, ignore.case = TRUE) &
        !grepl("=NONE$", options$gdal, ignore.case = TRUE))
}

# Bytes per value of terra's datatypes.
datatype_bytes <- c(INT1U = 1, INT1S = 1, INT2U = 2, INT2S = 2, INT4U = 4, INT4S = 4, FLT4S = 4,
                    INT8U = 8, INT8S = 8, FLT8S = 8)

# Stops before writing a raster of `values` cells times layers that would
# not fit, uncompressed, in the free space of the file system of `filename`
# (where that is known), rather than filling it and failing late.
check_free_space <- function(filename, values, datatype, caller) {
  bytes <- values * unname(datatype_bytes[toupper(datatype)])
  free <- free_space(dirname(filename))
  if (!is.na(bytes) && !is.na(free) && bytes > free)
    fail(caller, paste("'filename' %s needs %.1f MB (%.0f values of %s) uncompressed, more than",
                       "the %.1f MB free there; free some space, choose a smaller 'datatype' or",
                       "ask for compression in 'wopt', e.g. gdal = \"COMPRESS=DEFLATE\""),
         filename, bytes / 2^20, values, toupper(datatype), free / 2^20)
}

# The bytes free on the file system of `folder`, as `df` gives them; NA
# where that is not known (no `df`, or output it does not recognise).
free_space <- function(folder) {
  df <- Sys.which("df")
  if (!nzchar(df)) return(NA_real_)
  lines <- tryCatch(suppressWarnings(system2(df, c("-Pk", shQuote(folder)), stdout = TRUE,
                                             stderr = FALSE)),
                    error = function(e) character())
  # The last line: file system, blocks, used, available, capacity, mount.
  fields <- strsplit(trimws(lines[length(lines)] %||% ""), "[[:space:]]+")[[1L]]
  capacity <- grep("^[0-9]+%$", fields)[1L]
  if (is.na(capacity) || capacity < 2L) return(NA_real_)
  1024 * suppressWarnings(as.numeric(fields[capacity - 1L]))
}

# A new hidden folder beside `filename` that a dataset is written into
# ("new") before it takes the place of the old ("old" keeps that while the
# files move). It is on the same file system, so the files move by renaming,
# and unique, so that two calls writing the same file, or a folder a killed
# call left, never meet.
staging_folder <- function(filename, caller) {
  folder <- tempfile(paste0(".", basename(filename), ".partial-"), dirname(filename))
  if (!suppressWarnings(dir.create(folder)) || !dir.create(file.path(folder, "new")) ||
      !dir.create(file.path(folder, "old")))
    fail(caller, "could not write 'filename' %s: cannot create the folder %s beside it",
         filename, folder)
  folder
}

# Moves the files of the dataset written into `staging` to the folder of
# `filename`, and those of the dataset that was there (GDAL's list of its
# files, which may differ from the new ones), and any file of the new
# dataset's names, out of their way. A file that fails to move puts
# everything back; an interrupt waits until the files are in place, as the
# old ones are deleted with `staging`.
place_dataset <- function(staging, filename, overwrite, caller) {
  folder <- dirname(filename)
  new <- list.files(file.path(staging, "new"), all.files = TRUE, no.. = TRUE)
  taken <- new[file.exists(file.path(folder, new))]
  folders <- taken[dir.exists(file.path(folder, taken))]
  if (length(folders) > 0L)
    fail(caller, "'filename' %s would replace the folder %s beside it", filename, folders[1L])
  if (!overwrite && length(taken) > 0L)
    fail(caller, "'filename' %s would replace %s, which %s; give overwrite = TRUE to replace %s",
         filename, paste(taken, collapse = ", "), ngettext(length(taken), "exists", "exist"),
         ngettext(length(taken), "it", "them"))
  old <- union(taken, dataset_files(filename))
  placed <- suspendInterrupts({
    moved_old <- file.rename(file.path(folder, old), file.path(staging, "old", old))
    moved_new <- if (all(moved_old))
                   file.rename(file.path(staging, "new", new), file.path(folder, new))
    if (!all(moved_old) || !all(moved_new)) {
      file.rename(file.path(folder, new[moved_new]), file.path(staging, "new", new[moved_new]))
      file.rename(file.path(staging, "old", old[moved_old]), file.path(folder, old[moved_old]))
    }
    all(moved_old) && all(moved_new)
  })
  if (placed) return(invisible())
  fail(caller, "could not write 'filename' %s: cannot move %s into its place", filename,
       c(old[!moved_old], new[!moved_new])[1L])
}

# The names of the files of the dataset at `filename` that are in its
# folder: the file itself, GDAL's list of the files it reads with it, and
# its .aux.xml, which GDAL would otherwise read with the new one.
dataset_files <- function(filename) {
  info <- tryCatch(suppressWarnings(terra::describe(filename)), error = function(e) character())
  first <- grep("^Files: ", info)[1L]
  listed <- if (!is.na(first)) {
    # One file a line, the second and later indented.
    after <- info[-seq_len(first)]
    c(sub("^Files: ", "", info[first]), trimws(after[cumsum(!grepl("^ ", after)) == 0L]))
  } else character()
  listed <- listed[normalizePath(dirname(listed), mustWork = FALSE) ==
                     normalizePath(dirname(filename))]
  files <- unique(c(basename(filename), basename(listed), paste0(basename(filename), ".aux.xml")))
  files[file.exists(file.path(dirname(filename), files))]
}

# A raster in memory takes only the layers' names from `wopt`.
check_output <- function(filename, overwrite, wopt, caller) {
  if (!is.null(filename) && (!is.character(filename) || length(filename) != 1L ||
                             is.na(filename) || !nzchar(filename)))
    fail(caller, "'filename' must be NULL or one file name, not %s",
         if (is.character(filename) && length(filename) == 1L)
           if (is.na(filename)) "NA" else "an empty string"
         else describe(filename))
  check_flag(overwrite, "overwrite", caller)
  if (!is.list(wopt) || (length(wopt) > 0L && (is.null(names(wopt)) || any(!nzchar(names(wopt))))))
    fail(caller, "'wopt' must be a list of named options for terra::writeRaster()")
  if (is.null(filename)) {
    for_file <- setdiff(names(wopt), "names")
    if (length(for_file) > 0L)
      fail(caller, paste("'wopt' (%s) is for writing a file, and 'filename' is NULL; give the",
                         "file, or only names in 'wopt' for a raster in memory"),
           paste(for_file, collapse = ", "))
    if (overwrite)
      fail(caller, "'overwrite' is TRUE, and 'filename' is NULL; give the file to replace")
    return(invisible())
  }
  check_target(path.expand(filename), overwrite, caller)
  file_datatype(filename, wopt, caller)
  invisible()
}

# Refuses, before any work, a file that cannot be written as asked.
check_target <- function(filename, overwrite, caller) {
  folder <- dirname(filename)
  if (dir.exists(filename)) fail(caller, "'filename' %s is a folder", filename)
  if (file.exists(filename) && !overwrite)
    fail(caller, "'filename' %s exists; give overwrite = TRUE to replace it", filename)
  if (!dir.exists(folder))
    fail(caller, "'filename' is in a directory that does not exist: %s", folder)
  if (file.access(folder, 2L) != 0L)
    fail(caller, paste("cannot write 'filename' %s: its folder is not writable (permission denied,",
                       "or a read-only file system)"), filename)
}

# The names of a raster's layers: the value sets', then for each
# d<name>_dx and d<name>_dy with `gradient` and slope_<name> and
# aspect_<name> with `terrain`, then how and distance with `diagnostics`.
# Syntactic for syntactic value names, so that `$` reaches every layer, and
# the same for one value set as for several.
raster_layer_names <- function(names, gradient, terrain, diagnostics) {
  c(names, unlist(lapply(names, function(name) {
    c(if (gradient) sprintf(c("d%s_dx", "d%s_dy"), name),
      if (terrain) paste0(c("slope_", "aspect_"), name))
  })), if (diagnostics) c("how", "distance"))
}

# The layer names `wopt` gives, which replace the raster's own, one for one.
given_layer_names <- function(given, names, caller) {
  if (is.null(given)) return(names)
  if (!is.character(given) || anyNA(given) || !all(nzchar(given)) ||
      length(given) != length(names))
    fail(caller, "'wopt' names must be %s, one per layer (%s), not %s",
         count_of(length(names), "name", "names"), paste(names, collapse = ", "),
         if (!is.character(given)) describe(given)
         else if (length(given) != length(names)) count_of(length(given), "name", "names")
         else "an empty or missing name")
  given
}

# The layer of the diagnostics' codes made categorical, with the levels of
# locate()'s factor. It is the last layer but one.
with_how_levels <- function(raster, diagnostics) {
  if (!diagnostics) return(raster)
  layer <- terra::nlyr(raster) - 1L
  levels <- data.frame(value = seq_along(how_levels), how_levels)
  names(levels)[2L] <- names(raster)[layer]
  terra::set.cats(raster, layer = layer, value = levels)
  raster
}

# The template as a SpatRaster: itself, or a stars object's grid.
template_raster <- function(template, caller) {
  if (inherits(template, "SpatRaster")) return(template)
  if (!inherits(template, "stars"))
    fail(caller, "'template' must be a terra SpatRaster or a stars object, not %s",
         describe(template))
  need_package("stars", "a stars 'template'", caller)
  methods::as(template, "SpatRaster")
}

check_mask_values <- function(raster, caller) {
  if (!terra::hasValues(raster))
    fail(caller, "'mask' is TRUE but 'template' has no values to mask with")
}

# The cells of a template whose first layer holds a value.
unmasked_cells <- function(raster, caller) {
  check_mask_values(raster, caller)
  which(!is.na(terra::values(raster[[1L]], mat = FALSE)))
}

# A raster on the template's grid holding one layer per column of `values`,
# named `names`, at `cells` (every cell when NULL; the others NA).
filled_raster <- function(template, values, cells, names, crs) {
  # Named before it holds values, which terra copies to rename a raster.
  raster <- terra::rast(template, nlyrs = ncol(values))
  names(raster) <- names
  if (!is.null(crs)) terra::crs(raster) <- crs
  if (!is.null(cells)) {
    all_cells <- matrix(NA_real_, terra::ncell(raster), ncol(values))
    all_cells[cells, ] <- values
    values <- all_cells
  }
  terra::values(raster) <- values
  raster
}
