# A small example: the same samples interpolated on a line and in the plane.
library(Tavrel)

x <- c(0, 1, 2, 4)
y <- c(0, 10, 5, 25)
at <- c(0.5, 1.5, 3, 5)
cat("on a line, at", at, ":\n")
print(.Call("linear_interpolate_1", x, y, at, PACKAGE = "Tavrel"))

corners <- c(0, 0,  2, 0,  0, 2,  1, 3)   # x, y of each sample
heights <- c(1, 3, 5, 7)
queries <- c(0.5, 0.5,  1, 2,  3, 3)
cat("in the plane, at (0.5, 0.5), (1, 2), (3, 3):\n")
print(.Call("linear_interpolate_d", 2L, corners, heights, queries, PACKAGE = "Tavrel"))
