# A small example: samples interpolated on a line, in the plane and in space.
library(Tavrel)

x <- c(0, 1, 2, 4)
y <- c(0, 10, 5, 25)
at <- c(0.5, 1.5, 3, 5)
cat("on a line, at", at, ":\n")
print(linear_interpolate(x, y, at))

kite <- rbind(c(0, 0), c(2, 0), c(0, 2), c(1, 3))
heights <- c(1, 3, 5, 7)
cat("in the plane, at (0.5, 0.5), (1, 2), (3, 3):\n")
print(linear_interpolate(kite, heights, rbind(c(0.5, 0.5), c(1, 2), c(3, 3))))

cube <- as.matrix(expand.grid(x = 0:1, y = 0:1, z = 0:1))
cat("in the unit cube, value x + 2 y + 3 z, on the slice z = 0.5:\n")
print(linear_interpolate_grid(cube, cube %*% 1:3, list(c(0, 0.5, 1), c(0, 1), 0.5))[, , 1])
