# CRAN lets tests use at most 2 threads (and 2 future workers); runs that set
# NOT_CRAN=true may use more.
most_threads <- function() if (identical(Sys.getenv("NOT_CRAN"), "true")) 8L else 2L

# A random count of threads from 2 to most_threads().
some_threads <- function() 1L + sample.int(most_threads() - 1L, 1L)
