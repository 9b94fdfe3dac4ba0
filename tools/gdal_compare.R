# Tavrel against `gdal_grid -a linear` (Debian's gdal-bin) on the same random
# samples and cells, with SciPy's LinearNDInterpolator (Debian's python3 and
# python3-scipy) as the referee on a sample of the cells where they differ:
#   Rscript tools/gdal_compare.R [N] [SIDE] [THREADS]     (Tavrel installed)
library(Tavrel)
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) > 0L) as.numeric(args[1L]) else 1e5
side <- if (length(args) > 1L) as.integer(args[2L]) else 1000L
threads <- if (length(args) > 2L) as.integer(args[3L]) else 8L
dir <- tempfile("gdal-compare-")
dir.create(dir)
set.seed(1)
points <- cbind(x = runif(n), y = runif(n))
values <- sin(6 * points[, 1]) + points[, 2]
csv <- file.path(dir, "points.csv")
utils::write.csv(data.frame(points, z = values), csv, row.names = FALSE)
writeLines(sprintf(paste0('<OGRVRTDataSource><OGRVRTLayer name="points"><SrcDataSource>%s',
                          '</SrcDataSource><GeometryType>wkbPoint</GeometryType>',
                          '<GeometryField encoding="PointFromColumns" x="x" y="y" z="z"/>',
                          '</OGRVRTLayer></OGRVRTDataSource>'), csv),
           file.path(dir, "points.vrt"))
tif <- file.path(dir, "gdal.tif")
gdal_time <- system.time(system2("gdal_grid", c(
  "-q", "-a", "linear", "-zfield", "z", "-txe", "0", "1", "-tye", "0", "1",
  "-outsize", side, side, "-ot", "Float64", "-l", "points",
  "--config", "GDAL_NUM_THREADS", "ALL_CPUS", file.path(dir, "points.vrt"), tif)))[["elapsed"]]
gdal <- terra::rast(tif)
# Rows from the top in terra's cell order; the grid takes y increasing.
centres <- list(terra::xFromCol(gdal, seq_len(side)), terra::yFromRow(gdal, seq_len(side)))
tavrel_time <- system.time(
  ours <- linear_interpolate_grid(points, values, list(centres[[1]], rev(centres[[2]])),
                                  threads = threads))[["elapsed"]]
ours <- as.vector(ours$z[, rev(seq_len(side))])
theirs <- terra::values(gdal)[, 1]
theirs[theirs == -1e300 | !is.finite(theirs)] <- NA  # no-data where gdal_grid had none
both <- !is.na(ours) & !is.na(theirs)
differ <- which(both & abs(ours - theirs) > 1e-3)
cat(sprintf(paste("%g samples onto %d x %d: gdal_grid -a linear %.1f s (all cores), Tavrel %.2f s",
                  "(%d threads), %.0fx; cells differing by more than 1e-3: %.1f%% of %d\n"),
            n, side, side, gdal_time, tavrel_time, threads, gdal_time / tavrel_time,
            100 * length(differ) / sum(both), sum(both)))
if (length(differ) > 0L) {
  checked <- differ[sample.int(length(differ), min(2000L, length(differ)))]
  at <- as.matrix(expand.grid(centres))[checked, , drop = FALSE]
  utils::write.csv(at, file.path(dir, "at.csv"), row.names = FALSE)
  script <- sprintf(paste(
    "import numpy as np; from scipy.interpolate import LinearNDInterpolator as L",
    "p = np.loadtxt('%s', delimiter=',', skiprows=1)",
    "q = np.loadtxt('%s', delimiter=',', skiprows=1, ndmin=2)",
    "np.savetxt('%s', L(p[:, :2], p[:, 2])(q))", sep = "; "),
    csv, file.path(dir, "at.csv"), file.path(dir, "scipy.txt"))
  system2("/usr/bin/python3", c("-c", shQuote(script)))
  referee <- scan(file.path(dir, "scipy.txt"), quiet = TRUE)
  cat(sprintf("SciPy at %d of those cells: agrees with Tavrel within 1e-9 at %d, with gdal_grid at %d\n",
              length(checked), sum(abs(referee - ours[checked]) < 1e-9, na.rm = TRUE),
              sum(abs(referee - theirs[checked]) < 1e-9, na.rm = TRUE)))
}
unlink(dir, recursive = TRUE)
