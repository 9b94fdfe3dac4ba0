# Fixtures of flat or repeated samples on purpose: the warnings that say so
# are tested in test-repeats-and-missing.R and test-interface.R; elsewhere
# they are muffled, and only they.
shape_warning <- paste("the samples (lie|span)", "there are no samples",
                       "given more than once with different values", sep = "|")

without_shape_warnings <- function(expr) {
  withCallingHandlers(expr, warning = function(w) {
    if (grepl(shape_warning, conditionMessage(w))) invokeRestart("muffleWarning")
  })
}
