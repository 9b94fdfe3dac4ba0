// Interpolation in any dimension: the entry point linear_interpolate_d.
#include "cgal_failure.h"

#include <climits>

#include "r_boundary.h"
#include "tavrel_d.h"

extern "C" SEXP linear_interpolate_d(SEXP dimension, SEXP points, SEXP values,
                                     SEXP queries) {
  const char* caller = "linear_interpolate_d";
  if (TYPEOF(dimension) != INTSXP || Rf_xlength(dimension) < 1)
    Rf_error("%s(): 'dimension' must be a non-empty integer vector", caller);
  const int d = INTEGER(dimension)[0];
  if (d == NA_INTEGER || d < 1 || d == INT_MAX)  // a simplex has d + 1 corners
    Rf_error("%s(): 'dimension' must be between 1 and %d", caller, INT_MAX - 1);
  const R_xlen_t n = tavrel::checked_sample_count(points, values, queries, d, caller);
  const R_xlen_t m = Rf_xlength(queries) / d;
  return tavrel::run_guarded(m, [&](double* out, tavrel::Interrupt_check& interrupt) {
    Tavrel_d interpolator(d, n, REAL(points), REAL(values), interrupt);
    interpolator.interpolateAll(REAL(queries), m, out, interrupt);
  });
}
