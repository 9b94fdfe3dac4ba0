// Interpolation on a line and in space: the entry points linear_interpolate_1
// and linear_interpolate_3.
#include "core/cgal_failure.h"

#include "interpolate.h"

// On a line and in space a missing corner value enters the sum.
extern "C" SEXP linear_interpolate_1(SEXP points, SEXP values, SEXP queries) {
  const R_xlen_t n = tavrel::checked_sample_count(points, values, queries, 1,
                                                  "linear_interpolate_1");
  return tavrel::interpolate_at(tavrel::build_line, 1, n, points, values, queries,
                                tavrel::Nan_corner::flows);
}

extern "C" SEXP linear_interpolate_3(SEXP points, SEXP values, SEXP queries) {
  const R_xlen_t n = tavrel::checked_sample_count(points, values, queries, 3,
                                                  "linear_interpolate_3");
  return tavrel::interpolate_at(tavrel::build_space, 3, n, points, values, queries,
                                tavrel::Nan_corner::flows);
}
