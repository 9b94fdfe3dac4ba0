# The cores the package counts: never more than the process may run on, and
# at most 2 under R CMD check's limit, as parallel::mclapply() counts them.

cores <- function() .Call("tavrel_cores", PACKAGE = "Tavrel")

with_limit <- function(value, code) {
  old <- Sys.getenv("_R_CHECK_LIMIT_CORES_", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
          else Sys.setenv("_R_CHECK_LIMIT_CORES_" = old))
  if (is.na(value)) Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
  else Sys.setenv("_R_CHECK_LIMIT_CORES_" = value)
  code
}

test_that("R CMD check's core limit caps the count at 2 unless it says false", {
  all <- with_limit(NA, cores())
  expect_gte(all, 1L)
  expect_lte(all, parallel::detectCores())
  for (value in c("true", "TRUE", "warn", "1"))
    expect_identical(with_limit(value, cores()), min(all, 2L), label = value)
  for (value in c("false", "False", ""))
    expect_identical(with_limit(value, cores()), all, label = value)
  square <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1))
  with_limit("true", expect_warning(
    linear_interpolate(square, 1:4, c(0.5, 0.5), threads = 3),
    sprintf("'threads' is 3, more than the %s available; using %d",
            if (min(all, 2L) == 1L) "1 core" else "2 cores", min(all, 2L)), fixed = TRUE))
})

test_that("the count is that of the CPU affinity mask", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_no_child_process()
  skip_if(Sys.which("taskset") == "", "no taskset")
  out <- system2("taskset", c("-c", "0", file.path(R.home("bin"), "Rscript"), "--vanilla", "-e",
                              shQuote(sprintf("library(Tavrel, lib.loc = %s); cat(.Call('tavrel_cores', PACKAGE = 'Tavrel'))",
                                              deparse(tavrel_library())))),
                 stdout = TRUE, stderr = TRUE, env = "_R_CHECK_LIMIT_CORES_=false")
  expect_identical(out, "1")
})

test_that("the versions of the libraries built with are reported", {
  versions <- tavrel_versions()
  expect_named(versions, c("CGAL", "Eigen", "Boost", "GMP", "compiler"))
  expect_true(all(nzchar(versions)))
  expect_true(package_version(versions[["CGAL"]]) >= "5.5")
  expect_identical(package_version(versions[["Eigen"]])$major, 3L)
})
