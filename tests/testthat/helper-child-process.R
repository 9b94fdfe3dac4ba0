# Runs R code in a separate Rscript process that has this session's Tavrel,
# and sends it SIGINT while it is busy, for the interrupt tests.

tavrel_library <- function() dirname(getNamespaceInfo("Tavrel", "path"))

skip_if_no_child_process <- function() {
  skip_on_os("windows")
  skip_if_not(file.exists(file.path(tavrel_library(), "Tavrel", "Meta", "package.rds")),
              "Tavrel is not installed, so a child process cannot load it")
}

# Starts `child_code` (a character vector of R lines) in an Rscript. The child
# finds `started` and `outcome` (file names) defined, and the package loaded.
start_child <- function(child_code) {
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
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(files$script)),
          stdout = files$log, stderr = files$log, wait = FALSE)
  files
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
  if (!wait_for_file(files$outcome, timeout)) {
    tools::pskill(pid, tools::SIGKILL)
    return(c("no outcome", tail(readLines(files$log), 20L)))
  }
  readLines(files$outcome)
}
