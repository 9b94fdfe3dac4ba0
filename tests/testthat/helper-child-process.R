# Runs R code in a separate Rscript process that has this session's Tavrel:
# to send it SIGINT while it is busy, to give it a small or read-only file
# system, or to run two at once.

tavrel_library <- function() dirname(getNamespaceInfo("Tavrel", "path"))

skip_if_no_child_process <- function() {
  skip_on_os("windows")
  skip_if_not(file.exists(file.path(tavrel_library(), "Tavrel", "Meta", "package.rds")),
              "Tavrel is not installed, so a child process cannot load it")
}

# A child that caps its own address space with prlimit; under a sanitizer
# or valgrind, which own the allocator, the cap would not mean the same.
skip_if_no_memory_cap <- function() {
  skip_on_os(c("windows", "mac"))
  skip_if_no_child_process()
  skip_if(Sys.which("prlimit") == "", "prlimit is missing")
  skip_if(nzchar(Sys.getenv("LD_PRELOAD")), "a sanitizer or valgrind owns the allocator")
}

# Child code that defines size(), the child's address space in bytes.
child_size <- c(
  "size <- function() {",
  "  status <- readLines('/proc/self/status')",
  "  1024 * as.numeric(gsub('[^0-9]', '', grep('^VmSize:', status, value = TRUE)))",
  "}")

# Starts `child_code` (a character vector of R lines) in an Rscript. The child
# finds `started` and `outcome` (file names) defined, and the package loaded.
# `wrapper`, if given, turns the shell command that runs the Rscript into the
# command and arguments to run instead.
start_child <- function(child_code, wrapper = NULL) {
  dir <- tempfile("child")
  dir.create(dir)
  files <- list(script = file.path(dir, "child.R"), pid = file.path(dir, "pid"),
                started = file.path(dir, "started"), outcome = file.path(dir, "outcome"),
                log = file.path(dir, "log"))
  writeLines(c(sprintf("library(Tavrel, lib.loc = %s)", deparse(tavrel_library())),
               sprintf("started <- %s; outcome <- %s", deparse(files$started),
                       deparse(files$outcome)),
               sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(files$pid)),
               child_code),
             files$script)
  command <- c(file.path(R.home("bin"), "Rscript"), "--vanilla", shQuote(files$script))
  if (!is.null(wrapper))
    command <- wrapper(paste(c(shQuote(command[1L]), command[-1L]), collapse = " "))
  system2(command[1L], command[-1L], stdout = files$log, stderr = files$log, wait = FALSE)
  files
}

# The command that runs a shell command with tmpfs file systems mounted on
# folders that only it sees, in a mount namespace of its own: `mounts` names
# the folders and gives mount's options ("size=5m" for a small disk, "ro"
# for a read-only one).
on_tmpfs <- function(mounts) {
  mount <- paste(sprintf("mount -t tmpfs -o %s tmpfs %s", mounts, shQuote(names(mounts))),
                 collapse = " && ")
  function(command) c("unshare", "-m", "-r", "sh", "-c", shQuote(paste(mount, "&& exec", command)))
}

skip_if_no_tmpfs <- function() {
  skip_if_no_child_process()
  folder <- tempfile("tmpfs")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  command <- on_tmpfs(stats::setNames("size=1m", folder))("true")
  status <- if (nzchar(Sys.which("unshare")))
    suppressWarnings(system2(command[1L], command[-1L], stdout = FALSE, stderr = FALSE))
  skip_if_not(identical(status, 0L), "unshare cannot mount a tmpfs here")
}

# Waits (at most `timeout` seconds, so that a fault cannot hang the tests)
# until `file` exists and is complete.
wait_for_file <- function(file, timeout) {
  deadline <- Sys.time() + timeout
  while (!file.exists(file) && Sys.time() < deadline) Sys.sleep(0.05)
  Sys.sleep(0.1)
  file.exists(file)
}

# Sends SIGINT once the child has started its long call, and returns the lines
# the child wrote to `outcome`, or the end of its log if it wrote none.
interrupt_child <- function(files, timeout = 120) {
  if (!wait_for_file(files$started, timeout)) return(c("never started", readLines(files$log)))
  pid <- as.integer(readLines(files$pid))
  Sys.sleep(0.5)  # into the call
  tools::pskill(pid, tools::SIGINT)
  child_outcome(files, timeout)
}

# The lines the child wrote to `outcome`, once it has (within `timeout`
# seconds), or the end of its log, killing it, if it wrote none.
child_outcome <- function(files, timeout = 120) {
  if (!wait_for_file(files$outcome, timeout)) {
    if (file.exists(files$pid)) tools::pskill(as.integer(readLines(files$pid)), tools::SIGKILL)
    return(c("no outcome", tail(readLines(files$log), 20L)))
  }
  readLines(files$outcome)
}

# The first `count` CPUs this process may run on (taskset's list, "0-3,8").
busy_cpus <- function(count) {
  line <- system2("taskset", c("-cp", Sys.getpid()), stdout = TRUE)
  ranges <- strsplit(strsplit(sub(".*: *", "", line), ",")[[1]], "-")
  cpus <- unlist(lapply(ranges, function(r) seq(as.integer(r[1]), as.integer(r[length(r)]))))
  head(cpus, count)
}

# Starts a process that never sleeps on each of `cpus` (each ends by itself
# after ten minutes); returns their process ids.
start_hogs <- function(cpus) {
  vapply(cpus, function(cpu) {
    as.integer(system2("sh", c("-c", shQuote(sprintf(
      "timeout 600 taskset -c %d sh -c 'while :; do :; done' >/dev/null 2>&1 & echo $!", cpu))),
      stdout = TRUE))
  }, 0L)
}
