# A tiled raster made in this process and on the jobs of a Slurm cluster
# (future.batchtools with the package's template): the two must be
# identical. Run by tools/slurm.sh, which starts the cluster:
#   Rscript tools/slurm.R [WORKERS] [SAMPLES] [SIDE]
library(Tavrel)
args <- commandArgs(trailingOnly = TRUE)
workers <- if (length(args) > 0L) as.integer(args[1L]) else 4L
n <- if (length(args) > 1L) as.numeric(args[2L]) else 1e6
side <- if (length(args) > 2L) as.integer(args[3L]) else 2000L
threads <- 2L
tiles <- 4L * workers

set.seed(1)
points <- cbind(x = runif(n), y = runif(n))
values <- cbind(wave = sin(6 * points[, "x"]) + points[, "y"], bowl = rowSums(points^2))
template <- terra::rast(nrows = side, ncols = side, xmin = 0, xmax = 1, ymin = 0, ymax = 1,
                        crs = "local")
raster <- function() {
  linear_interpolate_raster(points, values, template, tiles = tiles, threads = threads)
}

here_time <- system.time(here <- raster())[["elapsed"]]

# Slurm's jobs so far, and their states: the controller keeps finished
# ones for MinJobAge.
slurm_jobs <- function() {
  lines <- system2("scontrol", c("--oneliner", "show", "jobs"), stdout = TRUE)
  sub(".*JobState=([A-Z_]+).*", "\\1", grep("^JobId=", lines, value = TRUE))
}
before <- length(slurm_jobs())
template_file <- system.file("batchtools.slurm.tmpl", package = "Tavrel")
stopifnot(nzchar(template_file))
future::plan(future.batchtools::batchtools_slurm, template = template_file, workers = workers,
             resources = list(ncpus = threads, walltime = 600))
slurm_time <- system.time(there <- raster())[["elapsed"]]
future::plan(future::sequential)
states <- slurm_jobs()
jobs <- length(states) - before

same <- identical(terra::values(here), terra::values(there)) &&
  identical(names(here), names(there)) &&
  identical(as.vector(terra::ext(here)), as.vector(terra::ext(there))) &&
  identical(dim(here), dim(there))
cat(sprintf(paste("%g samples, %d x %d cells, %d layers, %d tiles, %d threads a process:",
                  "in this process %.1f s; on Slurm (%d workers) %.1f s, %d jobs (%s);",
                  "identical: %s\n"),
            n, side, side, terra::nlyr(here), tiles, threads, here_time, workers, slurm_time,
            jobs, paste(names(table(states)), table(states), sep = " ", collapse = ", "), same))
if (!same || jobs < 1L || any(states != "COMPLETED")) quit(status = 1)
