// Interpolation in any dimension: the entry point linear_interpolate_d.
#include "core/cgal_failure.h"

#include "arguments.h"

// Where a corner value is missing, the result is missing.
extern "C" SEXP linear_interpolate_d(SEXP dimension, SEXP points, SEXP values,
                                     SEXP queries) {
  const char* caller = "linear_interpolate_d";
  const int d = tavrel::checked_dimension(dimension, caller);
  const R_xlen_t n = tavrel::checked_sample_count(points, values, queries, d, caller);
  tavrel::check_structure_memory(d, n, Rf_xlength(queries) >= d, caller);
  return tavrel::interpolate_at(tavrel::build_any_dimension, d, n, points, values, queries,
                                tavrel::Nan_corner::gives_missing);
}

