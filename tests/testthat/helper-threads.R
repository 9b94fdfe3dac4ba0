# CRAN lets tests use at most 2 threads (and 2 future workers); runs that set
# NOT_CRAN=true may use up to 8. Never more than the cores, where a count
# would only be capped with a warning.
thread_limit <- function() if (identical(Sys.getenv("NOT_CRAN"), "true")) 8L else 2L
available_cores <- function() .Call("tavrel_cores", PACKAGE = "Tavrel")

most_threads <- function() min(thread_limit(), available_cores())

# A random count of threads from 2 to most_threads(); the draw does not
# depend on the machine, so that a fuzz case's seed makes it again anywhere.
some_threads <- function() min(1L + sample.int(thread_limit() - 1L, 1L), available_cores())
