# Benchmarks Tavrel against the tools one would otherwise use, on the same
# data in the same run, and against a bare CGAL loop (bare_loop.cpp, compiled
# here) as the floor in the plane and in space. Every tool runs in a process
# of its own (worker.R, scipy_worker.py for SciPy, or the compiled loop) under
# GNU time, which gives its peak memory.
# Usage, with Tavrel installed:
#   Rscript bench/run.R [--quick] [--out=DIR]
# Prints one table and writes results.csv and scaling.png into DIR (by
# default out/bench in the repository).

script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
bench_dir <- dirname(normalizePath(script))
out_option <- sub("^--out=", "", grep("^--out=", commandArgs(TRUE), value = TRUE))
out_dir <- if (length(out_option)) out_option else file.path(dirname(bench_dir), "out", "bench")
quick <- "--quick" %in% commandArgs(TRUE)
# --cases=space,d5 runs some of the cases only (line line_sorted plane
# plane_small space space_large d4 d5 cube far threads sweep scale_out sphere gradient
# raster max_edge build_threads busy tiles one_query).
case_option <- sub("^--cases=", "", grep("^--cases=", commandArgs(TRUE), value = TRUE))

gnu_time <- "/usr/bin/time"
rscript <- file.path(R.home("bin"), "Rscript")
python <- "/usr/bin/python3"  # Debian's, where python3-scipy installs
have_scipy <- file.exists(python) &&
  system2(python, c("-c", shQuote("import scipy.interpolate")),
          stdout = FALSE, stderr = FALSE) == 0
max_reps <- if (quick) 3L else 5L
# tsearchn's Qhull search costs about 0.2 ms a query at n = 1e4 and 8 ms at
# n = 1e5: a million queries would take hours, so it gets fewer, by n.
qhull_search_queries <- function(n, m) min(m, max(100, 1e8 / n))

# ---- Data: uniform samples and queries in the unit cube, fixed seeds ----

# Uniform on [0, 1) with 53 random bits, so that no two samples coincide.
uniform <- function(count) runif(count) + runif(count) * 2^-32

# Writes samples, random queries and a regular grid of queries (in the plane
# only) for one data set, and returns its description. `sorted` puts samples
# on a line in order of abscissa; the same seed gives the same samples.
# Random queries keep `margin` from the unit cube's faces, and are moved by
# `shift` along every axis.
make_data <- function(name, d, n, m, grid_side = 0, seed, sorted = FALSE, margin = 0,
                      shift = 0) {
  dir <- file.path(out_dir, "data", name)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  set.seed(seed)
  points <- uniform(n * d)  # point-major
  values <- uniform(n)
  if (sorted) {
    by_abscissa <- order(points)
    points <- points[by_abscissa]
    values <- values[by_abscissa]
  }
  writeBin(points, file.path(dir, "points.bin"))
  writeBin(values, file.path(dir, "values.bin"))
  writeBin(shift + margin + (1 - 2 * margin) * uniform(m * d), file.path(dir, "random.bin"))
  if (grid_side > 0) {
    axis <- seq(0, 1, length.out = grid_side)
    writeBin(axis, file.path(dir, "grid_axis.bin"))
    grid <- expand.grid(x = axis, y = axis)  # x fastest, as interp's z matrix
    writeBin(as.double(t(as.matrix(grid))), file.path(dir, "grid.bin"))
  }
  list(name = name, dir = dir, d = d, n = n, m = m, grid = grid_side^2)
}

# ---- Running one tool in its own process ----

tool_labels <- c(
  tavrel_1 = "Tavrel, line", tavrel_3 = "Tavrel, space path",
  tavrel_d = "Tavrel, any-d path", tavrel_grid = "Tavrel, grid function",
  tavrel_reuse = "Tavrel, reused triangulation",
  tavrel_sphere = "Tavrel, on the sphere", tavrel_lon_lat_planar = "Tavrel, lon/lat as planar",
  tavrel_gradient = "Tavrel, gradients, reused", tavrel_diagnostics = "Tavrel, diagnostics, reused",
  tavrel_raster = "Tavrel, raster, reused", tavrel_raster_gradient = "Tavrel, raster gradient",
  tavrel_raster_terrain = "Tavrel, raster terrain",
  tavrel_max_edge = "Tavrel, finite max_edge, reused",
  tavrel_threads_2 = "Tavrel, reused, 2 threads", tavrel_threads_4 = "Tavrel, reused, 4 threads",
  tavrel_threads_8 = "Tavrel, reused, 8 threads",
  tavrel_build_4 = "Tavrel, built on 4 threads", tavrel_build_8 = "Tavrel, built on 8 threads",
  tavrel_busy_2 = "Tavrel, 2 threads, busy", tavrel_busy_4 = "Tavrel, 4 threads, busy",
  tavrel_busy_8 = "Tavrel, 8 threads, busy", tavrel_busy_1 = "Tavrel, 1 thread, busy",
  tavrel_grid_whole = "Tavrel, grid, one call", tavrel_call_whole = "Tavrel, R call, one call",
  tavrel_tiles_grid_8 = "Tavrel, grid in tiles, 8 threads",
  tavrel_tiles_8 = "Tavrel, in tiles, 8 threads", tavrel_tiles_1 = "Tavrel, in tiles, 1 thread",
  tavrel_call = "Tavrel, R call", tavrel_multisession_2 = "Tavrel, multisession 2",
  tavrel_multisession_4 = "Tavrel, multisession 4",
  tavrel_progress_listened = "Tavrel, progress listened",
  tavrel_progress_unheard = "Tavrel, progress unheard",
  tavrel_one_interpolator = "Tavrel, lasting interpolator",
  tavrel_one_call = "Tavrel, linear_interpolate(tri, V, q)",
  scipy_one = "SciPy LinearNDInterpolator, lasting",
  approx = "approx (default)", approxfun = "approxfun (default)",
  approx_ordered = "approx, sorted, ties=\"ordered\"",
  findinterval = "findInterval R code", geometry = "geometry delaunayn+tsearch",
  geometry_qhull = "geometry delaunayn+tsearchn", interp = "interp::interp",
  scipy = "SciPy LinearNDInterpolator", bare = "bare CGAL loop", none = "data only")

run_count <- 0L

# The bare CGAL loop, compiled into the output directory when its source is
# newer than the binary.
bare_loop <- function() {
  source <- file.path(bench_dir, "bare_loop.cpp")
  binary <- file.path(out_dir, "bare_loop")
  if (!file.exists(binary) || file.mtime(source) > file.mtime(binary)) {
    message("  compiling ", basename(source))
    status <- system2("g++", c("-std=c++17", "-O2", "-DNDEBUG", "-Wall", "-Wextra",
                               "-o", shQuote(binary), shQuote(source), "-lgmp"))
    if (status != 0) stop("could not compile ", source)
  }
  binary
}

# The command that runs `tool`, without its arguments.
worker_command <- function(tool) {
  if (tool == "bare") return(bare_loop())
  if (tool %in% c("scipy", "scipy_one", "none_python"))
    return(c(python, file.path(bench_dir, "scipy_worker.py")))
  c(rscript, file.path(bench_dir, "worker.R"))
}

# The message of a failed worker's R error ("Error in f() :" puts it on the
# next line), or its last line.
first_error <- function(lines) {
  at <- grep("^Error", lines)[1]
  if (is.na(at)) return(if (length(lines)) trimws(tail(lines, 1)) else "failed")
  message <- sub("^Error[^:]*: *", "", lines[at])
  if (message == "" && at < length(lines)) message <- lines[at + 1]
  trimws(message)
}

# Runs `tool` on the first n samples and first m queries of `data` (on the
# CPUs listed in `cores`, as taskset takes them, if given); returns one row
# with the times (s), the peak memory (MB) and where the results are.
run_tool <- function(tool, data, queries = "random", n = data$n,
                     m = if (queries == "grid") data$grid else data$m, cores = NULL) {
  run_count <<- run_count + 1L
  id <- sprintf("%03d_%s_%s", run_count, data$name, tool)
  out <- file.path(out_dir, "out", paste0(id, ".bin"))
  memory <- file.path(out_dir, "out", paste0(id, ".mem"))
  errors <- file.path(out_dir, "out", paste0(id, ".err"))
  worker <- c(if (length(cores)) c("taskset", "-c", cores), worker_command(tool))
  worker_tool <- if (tool == "none_python") "none" else tool
  message(sprintf("  %-16s %-14s n = %-8g m = %-8g", tool, data$name, n, m))
  output <- suppressWarnings(system2(
    gnu_time, c("-f", "%M", "-o", memory, worker, worker_tool, data$dir, data$d,
                format(n, scientific = FALSE), format(m, scientific = FALSE),
                queries, out, max_reps),
    stdout = TRUE, stderr = errors))
  timing <- unlist(strsplit(trimws(grep("^timing", output, value = TRUE)), " +"))
  ok <- is.null(attr(output, "status")) && length(timing) == 5
  failure <- if (ok) "" else first_error(readLines(errors))
  number <- function(i) if (ok) suppressWarnings(as.numeric(timing[i])) else NA
  data.frame(id = id, data = data$name, tool = tool, d = data$d, n = n, m = m,
             queries = queries, build = number(2), query = number(3),
             total = number(4), reps = number(5),
             peak_mb = as.numeric(tail(readLines(memory), 1)) / 1024,
             failure = failure, out = out, stringsAsFactors = FALSE)
}

# The process of either runtime with the data set loaded and nothing else.
baselines <- function(data) {
  rbind(run_tool("none", data), if (have_scipy) run_tool("none_python", data))
}

# interp::interp runs out of memory above some n; this tries smaller prefixes
# of the samples until one works. Returns the run and the failed sizes.
largest_interp_run <- function(data) {
  failed <- numeric(0)
  why <- ""
  for (k in data$n * c(1, 0.7, 0.5, 0.3, 0.2, 0.1)) {
    run <- run_tool("interp", data, "grid", n = k)
    if (run$failure == "") return(list(run = run, failed = failed, why = why))
    failed <- c(failed, k)
    why <- run$failure
  }
  list(run = run, failed = failed, why = why)
}

# ---- Comparing ----

read_results <- function(run) readBin(run$out, "double", run$m)

# Largest difference from the Tavrel results on the queries both answered.
max_difference <- function(reference, run) {
  if (run$failure != "" || is.na(run$total)) return(NA)
  k <- min(reference$m, run$m)
  difference <- abs(read_results(reference)[seq_len(k)] - read_results(run)[seq_len(k)])
  if (all(is.na(difference))) NA else max(difference, na.rm = TRUE)
}

# One block of the table: a Tavrel run and the peers it is compared with.
# Query time is per query, so a peer that ran on fewer queries still compares;
# its total is scaled to the Tavrel run's number of queries. Every Tavrel row
# also gets its query time over that of the bare loop, when the block has one.
block <- function(label, reference, peers, notes = character(0), base = NULL) {
  runs <- rbind(reference, peers)
  per_query <- runs$query / runs$m
  bare_per_query <- per_query[runs$tool == "bare"][1]
  scaled_total <- ifelse(is.na(runs$build), 0, runs$build) + per_query * reference$m
  runtime_base <- function(tool) {
    if (is.null(base) || tool == "bare") return(NA)
    base$peak_mb[base$tool == if (tool == "scipy") "none_python" else "none"][1]
  }
  na_share <- vapply(seq_len(nrow(runs)), function(i)
    if (is.na(runs$total[i])) NA else mean(is.na(read_results(runs[i, ]))), 0)
  note <- ifelse(runs$m < reference$m, sprintf("m = %g, total scaled", runs$m), "")
  note[runs$failure != ""] <- runs$failure[runs$failure != ""]
  note[runs$tool %in% names(notes)] <- notes[runs$tool[runs$tool %in% names(notes)]]
  data.frame(
    case = label, tool = tool_labels[runs$tool], n = runs$n, m = runs$m,
    build_s = runs$build, query_s = runs$query, total_s = runs$total,
    us_per_query = 1e6 * per_query,
    ratio_total = reference$total / scaled_total,
    ratio_query = (reference$query / reference$m) / per_query,
    ratio_bare_query = ifelse(startsWith(runs$tool, "tavrel"), per_query / bare_per_query, NA),
    peak_mb = runs$peak_mb,
    net_mb = runs$peak_mb - vapply(runs$tool, runtime_base, 0),
    ratio_peak = reference$peak_mb / runs$peak_mb,
    na_percent = 100 * na_share,
    max_diff = vapply(seq_len(nrow(runs)), function(i) max_difference(reference, runs[i, ]), 0),
    note = note, row.names = NULL, stringsAsFactors = FALSE)
}

# ---- The cases ----

sizes <- if (quick) {
  list(line = c(1e5, 1e5), plane = c(1e4, 1e5), plane_small = 1e3, grid_side = 200,
       space = list(c(1e4, 1e5), c(1e5, 1e5)), d4 = c(2e3, 1e4), d5 = c(1e3, 1e3),
       cube = list(c(4, 1e4, 4e3), c(5, 5e3, 4e3), c(6, 2e3, 4e3)), far = 1e5,
       sweep = c(1e2, 1e3, 1e4), sweep_side = 100, scale_out = c(1e4, 2e6),
       sphere = c(1e4, 1e5), tiles = list(plane = c(1e5, 300), space = c(1e5, 1e5)),
       raster = c(1e4, 300), one_query = c(plane = 1e5, space = 3e4, "d = 5" = 1e3))
} else {
  list(line = c(1e6, 1e6), plane = c(1e5, 1e6), plane_small = 1e3, grid_side = 1000,
       space = list(c(1e5, 1e6), c(1e6, 1e6)), d4 = c(1e4, 1e5), d5 = c(1e4, 1e4),
       cube = list(c(4, 1e4, 2e4), c(5, 5e3, 2e4), c(6, 2e3, 2e4)), far = 1e6,
       sweep = c(1e3, 1e4, 1e5, 1e6), sweep_side = 317, scale_out = c(1e5, 1e7),
       sphere = c(1e5, 1e6), tiles = list(plane = c(2e6, 2000), space = c(1e6, 1e6)),
       raster = c(1e5, 2000), one_query = c(plane = 1e6, space = 3e5, "d = 5" = 5e3))
}
scipy_run <- function(data, ...) if (have_scipy) run_tool("scipy", data, ...)
scipy_note <- if (have_scipy) character(0) else c(scipy = "skipped: no SciPy")

# 1e3 rather than 1e+03, for labels.
short_number <- function(x) sub("e\\+0*", "e", format(x, scientific = TRUE))

line_case <- function() {
  data <- make_data("line", 1, sizes$line[1], sizes$line[2], seed = 1)
  peers <- lapply(c("approx", "approxfun", "approx_ordered", "findinterval"),
                  run_tool, data = data)
  list(block("line", run_tool("tavrel_1", data), do.call(rbind, peers),
             base = baselines(data)))
}

# The samples of the line case, given in order of abscissa.
line_sorted_case <- function() {
  data <- make_data("line_sorted", 1, sizes$line[1], sizes$line[2], seed = 1, sorted = TRUE)
  list(block("line, sorted input", run_tool("tavrel_1", data), run_tool("approx", data),
             base = baselines(data)))
}

# The tools that every grid in the plane is compared with, interp aside.
grid_peers <- function(data) {
  rbind(run_tool("geometry", data, "grid"), scipy_run(data, "grid"),
        run_tool("bare", data, "grid"))
}

plane_case <- function() {
  data <- make_data("plane", 2, sizes$plane[1], sizes$plane[2], sizes$grid_side, seed = 2)
  base <- baselines(data)
  random <- block("plane, random queries", run_tool("tavrel_d", data),
                  rbind(run_tool("tavrel_reuse", data), run_tool("geometry", data),
                        scipy_run(data), run_tool("bare", data)),
                  base = base)
  grid_reference <- run_tool("tavrel_d", data, "grid")
  interp <- largest_interp_run(data)
  blocks <- list(random, block(
    sprintf("plane, n = %s, %d^2 grid", short_number(data$n), sizes$grid_side), grid_reference,
    rbind(run_tool("tavrel_grid", data, "grid"), grid_peers(data),
          if (length(interp$failed) == 0) interp$run), base = base))
  if (length(interp$failed) > 0) {
    note <- sprintf("n reduced: %s at n = %s", interp$why,
                    paste(format(interp$failed, scientific = TRUE), collapse = ", "))
    blocks[[3]] <- block(sprintf("plane, %d^2 grid, largest n for interp", sizes$grid_side),
                         run_tool("tavrel_d", data, "grid", n = interp$run$n),
                         interp$run, notes = c(interp = note), base = base)
  }
  blocks
}

# Few samples onto a large grid: the searches, not the build, take the time.
plane_small_case <- function() {
  n <- sizes$plane_small
  data <- make_data("plane_small", 2, n, 0, sizes$grid_side, seed = 8)
  list(block(sprintf("plane, n = %s, %d^2 grid", short_number(n), sizes$grid_side),
             run_tool("tavrel_grid", data, "grid"),
             rbind(run_tool("interp", data, "grid"), grid_peers(data)),
             base = baselines(data)))
}

# Samples and queries in space go through both Tavrel paths, against the
# same peer runs.
space_case <- function(label, name, d, n, m, seed) {
  data <- make_data(name, d, n, m, seed = seed)
  base <- baselines(data)
  peers <- rbind(run_tool("geometry_qhull", data, m = qhull_search_queries(n, m)),
                 scipy_run(data), if (d == 3) run_tool("bare", data))
  paths <- if (d == 3) c("tavrel_3", "tavrel_d") else "tavrel_d"
  lapply(paths, function(path) {
    title <- if (d == 3) sprintf("%s via %s", label, sub("Tavrel, ", "", tool_labels[[path]])) else label
    block(title, run_tool(path, data), peers, notes = scipy_note, base = base)
  })
}

# Uniform samples (d, n) and queries in the unit cube, many outside the hull
# at d = 6, on a triangulation made once with the default rules, against
# SciPy and the bare entry point (which has no tolerance); then queries far
# outside, in the cube moved by 2 along every axis, which get nothing.
cube_case <- function(far = FALSE) {
  lapply(sizes$cube, function(size) {
    d <- size[1]
    name <- sprintf("%s_d%d", if (far) "far" else "cube", d)
    data <- make_data(name, d, size[2], if (far) sizes$far else size[3], seed = 18 + d,
                      shift = if (far) 2 else 0)
    label <- sprintf("d = %d, n = %s, %s", d, short_number(size[2]),
                     if (far) "queries far outside" else "queries in the unit cube")
    block(label, run_tool("tavrel_reuse", data),
          rbind(scipy_run(data), if (!far) run_tool("tavrel_d", data)),
          notes = scipy_note, base = baselines(data))
  })
}

# Queries on a reused triangulation on 2, 4 and 8 threads against one: T/p is
# then one thread's time over k threads', the speed-up.
threads_case <- function() {
  lapply(list(list("plane", 2, sizes$plane, 2), list("space", 3, sizes$space[[1]], 3)),
         function(case) {
    data <- make_data(paste0(case[[1]], "_threads"), case[[2]], case[[3]][1], case[[3]][2],
                      seed = case[[4]])
    peers <- do.call(rbind, lapply(paste0("tavrel_threads_", c(2, 4, 8)), run_tool, data = data))
    block(sprintf("%s, threads (T/p query: speed-up)", case[[1]]), run_tool("tavrel_reuse", data),
          peers, base = baselines(data))
  })
}

# The triangulation of samples in space built on 4 and 8 threads (with TBB)
# against one: the same triangulation, in the build column's time.
build_threads_case <- function() {
  data <- make_data("space_build", 3, sizes$space[[2]][1], sizes$space[[2]][2], seed = 15)
  list(block("space, build on threads (T/p total: build and queries on one thread)",
             run_tool("tavrel_reuse", data),
             rbind(run_tool("tavrel_build_4", data), run_tool("tavrel_build_8", data)),
             base = baselines(data)))
}

# The CPUs this process may run on, from taskset's list ("0-3,8").
allowed_cpus <- function() {
  line <- system2("taskset", c("-cp", Sys.getpid()), stdout = TRUE)
  ranges <- strsplit(strsplit(sub(".*: *", "", line), ",")[[1]], "-")
  unlist(lapply(ranges, function(r) seq(as.integer(r[1]), as.integer(r[length(r)]))))
}

# Starts one CPU-bound process on each of `cpus` (each ends by itself after
# an hour, should this script be stopped); returns their process ids.
start_hogs <- function(cpus) {
  vapply(cpus, function(cpu) {
    as.integer(system2("sh", c("-c", shQuote(sprintf(
      "timeout 3600 taskset -c %d sh -c 'while :; do :; done' >/dev/null 2>&1 & echo $!", cpu))),
      stdout = TRUE))
  }, 0L)
}

# A busy machine, as a shared node is: as many CPU-bound processes as the
# cores used, each on one of them, and the build and the queries in space on
# T threads (8, or 4 or 2 with fewer cores) against one, on the same cores under
# the same load. T/p total is T threads' time over one thread's: threads
# that the machine pauses must not hold up the others.
busy_case <- function() {
  cpus <- if (nzchar(Sys.which("taskset"))) allowed_cpus()
  if (length(cpus) < 2) {
    message("  busy: skipped, needs taskset and 2 cores")
    return(list())
  }
  threads <- max(Filter(function(k) k <= length(cpus), c(2L, 4L, 8L)))
  cpus <- cpus[seq_len(threads)]
  data <- make_data("space_busy", 3, sizes$space[[2]][1], sizes$space[[2]][2], seed = 18)
  hogs <- start_hogs(cpus)
  on.exit(tools::pskill(hogs))
  Sys.sleep(0.5)
  cores <- paste(cpus, collapse = ",")
  list(block(sprintf("space, busy machine, %d cores (T/p total: T threads over one)", threads),
             run_tool(sprintf("tavrel_busy_%d", threads), data, cores = cores),
             run_tool("tavrel_busy_1", data, cores = cores)))
}

# Tiles on 8 threads against one triangulation on one thread, each a whole
# call from samples to values with identical results: many samples onto a
# grid in the plane, and scattered queries in space (the aim: at least 5
# times faster at the scale of tools/scale_tiles.R).
tiles_case <- function() {
  plane <- make_data("plane_tiles", 2, sizes$tiles$plane[1], 0, sizes$tiles$plane[2], seed = 16)
  space <- make_data("space_tiles", 3, sizes$tiles$space[1], sizes$tiles$space[2], seed = 17)
  list(block("plane, grid in tiles (T/p total: one call)",
             run_tool("tavrel_grid_whole", plane, queries = "grid"),
             run_tool("tavrel_tiles_grid_8", plane, queries = "grid")),
       block("space, scattered in tiles (T/p total: one call)",
             run_tool("tavrel_call_whole", space),
             rbind(run_tool("tavrel_tiles_1", space), run_tool("tavrel_tiles_8", space))))
}

# Many queries in the plane: the R call in this process against the workers
# of a multisession plan (which build the triangulation again, each, and get
# the queries sent), and the cost of progress reports, heard or not (the
# queries are then evaluated in chunks). Peak memory is the main process's.
scale_out_case <- function() {
  data <- make_data("scale_out", 2, sizes$scale_out[1], sizes$scale_out[2], seed = 9)
  peers <- lapply(c("tavrel_multisession_2", "tavrel_multisession_4",
                    "tavrel_progress_listened", "tavrel_progress_unheard"),
                  run_tool, data = data)
  list(block("plane, many queries, scale-out", run_tool("tavrel_call", data),
             do.call(rbind, peers)))
}

# A global network of stations (longitude and latitude spread evenly over
# the sphere) on the sphere, against its longitudes and latitudes taken as
# planar coordinates, which leave NA beyond their hull and differ inside.
sphere_case <- function() {
  data <- make_data("sphere", 2, sizes$sphere[1], sizes$sphere[2], seed = 10)
  list(block("global network, sphere vs planar lon/lat", run_tool("tavrel_sphere", data),
             run_tool("tavrel_lon_lat_planar", data), base = baselines(data)))
}

# Gradients, and values with diagnostics, against values at the same
# queries on a reused triangulation, in the plane and in space (the aims:
# T/p at least 1/1.3 for gradients, 1/1.1 for diagnostics).
gradient_case <- function() {
  lapply(list(list("plane", 2, sizes$plane, 11), list("space", 3, sizes$space[[1]], 12)),
         function(case) {
    data <- make_data(paste0(case[[1]], "_gradient"), case[[2]], case[[3]][1], case[[3]][2],
                      seed = case[[4]])
    block(sprintf("%s, gradients and diagnostics vs values", case[[1]]),
          run_tool("tavrel_reuse", data),
          rbind(run_tool("tavrel_gradient", data), run_tool("tavrel_diagnostics", data)),
          notes = c(tavrel_gradient = "max diff: not comparable (gradients)"),
          base = baselines(data))
  })
}

# A raster with gradients, and one with slope and aspect, against the raster
# of the values alone, from a triangulation made once: each cell is located
# once for all its layers (the aim: T/p query at least 1/1.25 for either).
raster_case <- function() {
  data <- make_data("raster", 2, sizes$raster[1], 0, sizes$raster[2], seed = 18)
  list(block(sprintf("plane, %d^2 raster: gradient, terrain vs values", sizes$raster[2]),
             run_tool("tavrel_raster", data, "grid"),
             rbind(run_tool("tavrel_raster_gradient", data, "grid"),
                   run_tool("tavrel_raster_terrain", data, "grid")),
             base = baselines(data)))
}

# A finite max_edge against Inf, on the same queries inside the domain: away
# from the hull, where the long simplices are.
max_edge_case <- function() {
  lapply(list(list("plane", 2, sizes$plane, 13), list("space", 3, sizes$space[[1]], 14)),
         function(case) {
    data <- make_data(paste0(case[[1]], "_max_edge"), case[[2]], case[[3]][1], case[[3]][2],
                      seed = case[[4]], margin = 0.1)
    block(sprintf("%s, max_edge finite vs Inf", case[[1]]),
          run_tool("tavrel_reuse", data), run_tool("tavrel_max_edge", data),
          base = baselines(data))
  })
}

# One query a call on samples triangulated once, as loops, optim() and apps
# make them: a lasting interpolator and linear_interpolate() on a lasting
# triangulation against SciPy's lasting interpolator (the aim: at most
# SciPy's time a call; linear_interpolate() at n = 1e6 at most 1 ms). Each
# call's time is that of many calls, over their count.
one_query_case <- function() {
  dimensions <- c(plane = 2, space = 3, "d = 5" = 5)
  lapply(names(sizes$one_query), function(where) {
    n <- sizes$one_query[[where]]
    data <- make_data(paste0("one_query_", dimensions[[where]]), dimensions[[where]], n, 1,
                      seed = 18)
    block(sprintf("%s, one query a call", where), run_tool("tavrel_one_interpolator", data),
          rbind(run_tool("tavrel_one_call", data), if (have_scipy) run_tool("scipy_one", data)),
          notes = if (have_scipy) character(0) else c(scipy_one = "skipped: no SciPy"))
  })
}

# Time against n in the plane, every tool on the same grid of queries.
sweep_case <- function() {
  data <- make_data("sweep", 2, max(sizes$sweep), 0, sizes$sweep_side, seed = 5)
  tools <- c("tavrel_d", "geometry", "interp", if (have_scipy) "scipy")
  runs <- do.call(rbind, lapply(sizes$sweep, function(n)
    do.call(rbind, lapply(tools, run_tool, data = data, queries = "grid", n = n))))
  lapply(sizes$sweep, function(n) {
    at_n <- runs[runs$n == n, ]
    block(sprintf("plane scaling, %d^2 grid", sizes$sweep_side),
          at_n[at_n$tool == "tavrel_d", ], at_n[at_n$tool != "tavrel_d", ])
  })
}

# ---- Output ----

significant <- function(x, digits = 3) {
  ifelse(is.na(x), "-", formatC(x, digits = digits, format = "g"))
}
fixed <- function(x, digits) ifelse(is.na(x), "-", formatC(x, digits = digits, format = "f"))

print_table <- function(results) {
  shown <- data.frame(
    case = results$case, tool = results$tool,
    n = format(results$n, scientific = TRUE, digits = 2),
    m = format(results$m, scientific = TRUE, digits = 2),
    `build s` = significant(results$build_s), `query s` = significant(results$query_s),
    `total s` = significant(results$total_s), `us/query` = significant(results$us_per_query),
    `T/p total` = significant(results$ratio_total, 2),
    `T/p query` = significant(results$ratio_query, 2),
    `T/bare query` = significant(results$ratio_bare_query, 2),
    `peak MB` = fixed(results$peak_mb, 0), `net MB` = fixed(results$net_mb, 0),
    `T/p mem` = significant(results$ratio_peak, 2), `NA %` = fixed(results$na_percent, 1),
    `max diff` = significant(results$max_diff, 2), note = results$note,
    check.names = FALSE)
  print(shown, right = FALSE, row.names = FALSE)
}

plot_scaling <- function(results, file) {
  scaling <- results[startsWith(results$case, "plane scaling") & !is.na(results$total_s), ]
  tools <- unique(scaling$tool)
  colours <- seq_along(tools)
  png(file, width = 900, height = 650, res = 110)
  plot(range(scaling$n), range(scaling$total_s), log = "xy", type = "n",
       xlab = "samples n", ylab = "time from samples to results (s)",
       main = sprintf("Interpolation in the plane onto a %s", sub(".*, ", "", scaling$case[1])))
  for (i in seq_along(tools)) {
    rows <- scaling[scaling$tool == tools[i], ]
    lines(rows$n, rows$total_s, type = "b", col = colours[i], pch = i)
  }
  legend("topleft", legend = tools, col = colours, pch = seq_along(tools), lty = 1, bty = "n")
  invisible(dev.off())
}

main <- function() {
  dir.create(file.path(out_dir, "out"), recursive = TRUE, showWarnings = FALSE)
  started <- Sys.time()
  message("benchmark", if (quick) " (quick sizes)", "; SciPy ",
          if (have_scipy) "found" else "not found, skipped")
  cases <- list(
    line = line_case, line_sorted = line_sorted_case, plane = plane_case,
    plane_small = plane_small_case,
    space = function() space_case("space", "space", 3, sizes$space[[1]][1],
                                  sizes$space[[1]][2], seed = 3),
    space_large = function() space_case("space, large", "space_large", 3, sizes$space[[2]][1],
                                        sizes$space[[2]][2], seed = 4),
    d4 = function() space_case("d = 4", "d4", 4, sizes$d4[1], sizes$d4[2], seed = 6),
    d5 = function() space_case("d = 5", "d5", 5, sizes$d5[1], sizes$d5[2], seed = 7),
    cube = cube_case, far = function() cube_case(far = TRUE),
    threads = threads_case, sweep = sweep_case, scale_out = scale_out_case,
    sphere = sphere_case, gradient = gradient_case, raster = raster_case,
    max_edge = max_edge_case, build_threads = build_threads_case, busy = busy_case,
    tiles = tiles_case, one_query = one_query_case)
  chosen <- if (length(case_option)) strsplit(case_option, ",")[[1]] else names(cases)
  results <- do.call(rbind, do.call(c, lapply(cases[chosen], function(run_case) run_case())))
  csv <- file.path(out_dir, "results.csv")
  png <- file.path(out_dir, "scaling.png")
  write.csv(results, csv, row.names = FALSE)
  if (any(startsWith(results$case, "plane scaling"))) plot_scaling(results, png)
  options(width = 250)
  cat("\nT/p: Tavrel / peer (below 1: Tavrel is faster or smaller). Query time is the",
      "whole call less a call without queries for Tavrel, the search and blend for peers;",
      "net MB: peak less that of the same runtime with the data loaded only.",
      "T/bare query: a Tavrel row's query time over that of the bare CGAL loop",
      "(CGAL's triangulation and a hinted locate per query, nothing else).\n\n")
  print_table(results)
  cat(sprintf("\nwrote %s and %s in %.1f min\n", csv, png,
              as.numeric(difftime(Sys.time(), started, units = "mins"))))
}

main()
