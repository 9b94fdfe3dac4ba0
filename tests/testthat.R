library(testthat)
library(Tavrel)

test_check("Tavrel")
