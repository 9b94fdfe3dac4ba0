# Calls whose results could not be held stop with a clear error before any
# large allocation. The large inputs here cost almost no memory: axes are
# short vectors, and query matrices are compact sequences with a dim.

square <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1))
cube <- as.matrix(expand.grid(0:1, 0:1, 0:1))
axis_of <- function(k) as.double(seq_len(2^k))
compact_matrix <- function(rows, columns) {
  x <- as.double(seq_len(rows * columns))
  dim(x) <- c(rows, columns)
  x
}

test_that("grids that no vector, matrix or array can hold stop before the work", {
  vector_limit <- "more than an R vector can hold (4503599627370496)"
  cases <- list(
    list(quote(linear_interpolate_grid(cube, 1:8, list(axis_of(18), axis_of(18), axis_of(18)))),
         paste("linear_interpolate_grid(): 18014398509481984 grid nodes with 1 value set make",
               "18014398509481984 values,", vector_limit)),
    list(quote(linear_interpolate_grid(square, 1:4, n = c(2^27, 2^27))),
         paste("linear_interpolate_grid(): 18014398509481984 grid nodes with 1 value set make",
               "18014398509481984 values,", vector_limit)),
    list(quote(linear_interpolate_grid(square, matrix(1, 4, 2^13), list(axis_of(20), axis_of(20)))),
         paste("linear_interpolate_grid(): 1099511627776 grid nodes with 8192 value sets make",
               "9007199254740992 values,", vector_limit)),
    list(quote(linear_interpolate_grid(square, matrix(1, 4, 2), list(axis_of(20), axis_of(12)))),
         paste("linear_interpolate_grid(): 4294967296 grid nodes with 2 value sets are more rows",
               "than an R matrix can have (2147483647)")),
    list(quote(linear_interpolate_grid(square, 1:4, list(as.double(seq_len(3e9)), 0.5))),
         paste("linear_interpolate_grid(): an axis of 3000000000 nodes is longer than a",
               "dimension of an R array can be (2147483647)")),
    list(quote(linear_interpolate_grid(square, 1:4, n = c(3e9, 1))),
         paste("linear_interpolate_grid(): an axis of 3000000000 nodes is longer than a",
               "dimension of an R array can be (2147483647)")))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("queries whose results no matrix can hold stop before the work", {
  long_line <- as.double(seq_len(3e9))
  many_rows <- compact_matrix(2^31 - 1, 2)
  cases <- list(
    list(quote(linear_interpolate(0:1, 0:1, long_line)),
         "linear_interpolate(): 'queries' has 3000000000 points, more rows than an R matrix can have (2147483647)"),
    list(quote(locate(0:1, long_line)),
         "locate(): 'queries' has 3000000000 points, more rows than an R matrix can have (2147483647)"),
    list(quote(barycentric_weights(square, compact_matrix(1.5e9, 2))),
         paste("barycentric_weights(): 1500000000 queries with up to 3 corners each make",
               "4500000000 entries, more than a sparse matrix can hold (2147483647)")),
    list(quote(linear_interpolate(matrix(0, 1, 2), matrix(1, 1, 2^21 + 1), many_rows)),
         paste("linear_interpolate(): 2147483647 queries with 2097153 value sets make",
               "4503601772756991 values, more than an R vector can hold (4503599627370496)")),
    list(quote(locate(matrix(0, 1, 2^10), compact_matrix(2^31 - 1, 2^10))),
         "locate(): 2147483647 queries need at least"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("calls that need more memory than the machine has stop before the work", {
  skip_if_not(is.finite(Tavrel:::machine_memory()), "the memory of this machine is unknown")
  # 16 PB of result, within R's vector limit
  expect_error(linear_interpolate_grid(cube, 1:8, list(axis_of(17), axis_of(17), axis_of(17))),
               "linear_interpolate_grid\\(\\): 2251799813685248 grid nodes need at least [0-9.]+ GB of memory, more than the [0-9.]+ GB here")
  interpolator <- linear_interpolator(square, matrix(1, 4, 2^16))
  expect_error(interpolator(compact_matrix(2^31 - 1, 2)),
               "linear_interpolator(): 2147483647 queries need at least", fixed = TRUE)
})

test_that("C++ scratch space that cannot be had is an R error, not an abort", {
  skip_if_no_memory_cap()
  # The child lowers its own address-space limit to what it has, plus room for
  # the call's R vectors (the point-major queries and the values) and less
  # than the C++ visit order (24 bytes a query) needs.
  files <- start_child(c(
    "m <- 4e6",
    "set.seed(1)",
    "tri <- triangulate(matrix(runif(200), ncol = 2))",
    "queries <- matrix(runif(2 * m), ncol = 2)",
    "invisible(linear_interpolate(tri, runif(100), queries[1:10, ]))",
    child_size,
    "limit <- size() + 24 * m + 16e6",
    "system(sprintf('prlimit --pid %d --as=%.0f', Sys.getpid(), limit))",
    "writeLines('', started)",
    "message <- tryCatch({linear_interpolate(tri, runif(100), queries); 'no error'},",
    "                    error = conditionMessage)",
    "writeLines(c(message, .Call('tavrel_live_count', PACKAGE = 'Tavrel')), outcome)"))
  expect_true(wait_for_file(files$outcome, 120))
  expect_identical(readLines(files$outcome), c("linear_interpolate(): not enough memory", "1"))
})

test_that("a failure of the core in a call without an R handler names the user's function", {
  skip_if_no_memory_cap()
  # An interpolator's call of a few plain queries sets no handler: the entry
  # point raises the package's error itself. Its scratch space is denied
  # here on many queries, which leave room to spare on either side.
  files <- start_child(c(
    "m <- 4e6",
    "set.seed(1)",
    "f <- linear_interpolator(matrix(runif(200), ncol = 2), runif(100))",
    "values <- environment(f)$samples$sets[[1L]]$values",
    "direct <- function(q) .Call('tavrel_evaluate', environment(f)$pointer, values, 1L, q,",
    "                            'none', NA_real_, -1, 1L, FALSE, 'linear_interpolator',",
    "                            PACKAGE = 'Tavrel')",
    "queries <- matrix(runif(2 * m), ncol = 2)",
    "invisible(direct(queries[1:10, ]))",
    child_size,
    "system(sprintf('prlimit --pid %d --as=%.0f', Sys.getpid(), size() + 8 * m + 16e6))",
    "writeLines('', started)",
    "e <- tryCatch(direct(queries), error = identity)",
    "writeLines(c(conditionMessage(e), class(e)[1L], deparse(conditionCall(e)),",
    "             f(queries[1L, ]) == direct(queries[1L, ])), outcome)"))
  expect_true(wait_for_file(files$outcome, 120))
  expect_identical(readLines(files$outcome),
                   c("linear_interpolator(): not enough memory", "tavrel_error", "NULL", "TRUE"))
})

test_that("memory that runs out on any thread of a build in space ends the call with an error", {
  skip_if_no_memory_cap()
  # The child lowers its own address-space limit (the soft one, which it can
  # raise again) to what it has plus a share of what the build takes, so that
  # the memory runs out at a different point of the parallel insertion each
  # time: on the calling thread or another, while others hold locks.
  files <- start_child(c(
    sprintf("threads <- %d", most_threads()),
    "n <- 5e5",
    "set.seed(1)",
    "p <- matrix(runif(3 * n), ncol = 3)",
    "invisible(triangulate(p[1:50000, ], threads = threads))",
    child_size,
    "limit <- function(bytes) system(sprintf('prlimit --pid %d --as=%s:', Sys.getpid(), bytes))",
    "writeLines('', started)",
    "messages <- vapply(seq(0.1, 0.7, 0.1), function(share) {",
    "  limit(sprintf('%.0f', size() + share * 400 * n))",
    "  on.exit(limit('unlimited'))",
    "  tryCatch({triangulate(p, threads = threads); 'no error'}, error = conditionMessage)",
    "}, '')",
    "after <- nrow(triangulate(p[1:1000, ], threads = threads)$points)",
    "invisible(gc())",
    "writeLines(c(unique(messages), after, .Call('tavrel_live_count', PACKAGE = 'Tavrel')),",
    "           outcome)"))
  outcome <- child_outcome(files, timeout = 300)
  expect_true(outcome[1] == "triangulate(): not enough memory", label = outcome[1])
  expect_identical(setdiff(head(outcome, -2L), c("triangulate(): not enough memory", "no error")),
                   character(0))
  expect_identical(tail(outcome, 2L), c("1000", "0"))
})

test_that("structures in more dimensions than the machine has memory for stop before the work", {
  skip_if_no_memory_cap()
  skip_if_not(Tavrel:::machine_memory() < 2^35, "this machine may have room for them")
  # In a child, whose address space is capped, so that a call that went on
  # would fail (or be killed at the timeout) instead of taking the machine.
  # Two samples in many dimensions are a segment, which takes little room.
  files <- start_child(c(
    "system(sprintf('prlimit --pid %d --as=%.0f', Sys.getpid(), 4 * 2^30))",
    "writeLines('', started)",
    "d <- 1e5",
    "ends <- rbind(rep(0, d), rep(1, d))",
    "calls <- list(",
    "  quote(.Call('linear_interpolate_d', .Machine$integer.max - 1L, numeric(0), numeric(0),",
    "              numeric(0), PACKAGE = 'Tavrel')),",
    "  quote(.Call('linear_interpolate_d', as.integer(d), as.vector(t(ends)), c(1, 2),",
    "              c(rep(0.5, d), rep(0.25, d)), PACKAGE = 'Tavrel')),",
    "  quote(linear_interpolate(ends, c(1, 2), rbind(rep(0.75, d), c(0.75, rep(0, d - 1))))))",
    "messages <- vapply(calls, function(call) {",
    "  tryCatch(paste(eval(call), collapse = ' '), error = conditionMessage)",
    "}, '')",
    "writeLines(sub(' of memory.*', '', messages), outcome)"))
  if (!wait_for_file(files$outcome, 60))
    tools::pskill(as.integer(readLines(files$pid)), tools::SIGKILL)
  outcome <- if (file.exists(files$outcome)) readLines(files$outcome) else "no outcome"
  expect_identical(outcome, c(
    "linear_interpolate_d(): 0 samples in 2147483646 dimensions need at least 32.0 GB",
    "1.5 1.25",
    "1.75 NA"))
})

test_that("a structure too large for the machine is blamed on what takes the memory", {
  memory <- Tavrel:::machine_memory()
  skip_if_not(is.finite(memory) && memory < 2^45, "this machine may have room for them")
  # Samples, d, threads, what the message counts.
  cases <- list(list(2^41, 3, 2, "2199023255552 samples in 3 dimensions"),
                list(2^41, 3, 0, "2199023255552 samples in 3 dimensions"),
                list(1e6 + 1, 1e6, 1, "1 thread locating in 1000000 dimensions"),
                list(1e6 + 1, 1e6, 8, "8 threads locating in 1000000 dimensions"),
                list(1e5, 1e6, 8, "8 threads locating in 1000000 dimensions"))
  for (case in cases)
    expect_error(Tavrel:::check_structure_memory(case[[2]], case[[1]], case[[3]], "locate"),
                 paste0("^locate\\(\\): ", case[[4]], " need at least"), info = case[[4]])
  # Fewer samples than dimensions are walked in the flat they span.
  expect_silent(Tavrel:::check_structure_memory(1e6, 2, 8, "locate"))
})
