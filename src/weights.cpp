// The weight solver on its own, for tests: tavrel_simplex_weights(point,
// corners) gives the weights of `point` (d coordinates) in the simplex whose
// k + 1 corners `corners` holds point-major.
#include "core/cgal_failure.h"

#include "core/barycentric.h"
#include "r_boundary.h"

extern "C" SEXP tavrel_simplex_weights(SEXP point, SEXP corners) {
  const char* caller = "tavrel_simplex_weights";
  tavrel::require_double(point, caller, "point");
  tavrel::require_double(corners, caller, "corners");
  const R_xlen_t d = Rf_xlength(point);
  const R_xlen_t k = d == 0 ? -1 : Rf_xlength(corners) / d - 1;
  if (d == 0 || k < 0 || k > d || Rf_xlength(corners) != (k + 1) * d)
    Rf_error("%s(): 'corners' must hold 1 to d + 1 points of the d coordinates of 'point'",
             caller);
  return tavrel::run_guarded(k + 1, [&](double* w, tavrel::Poll&) {
    tavrel::Simplex_solver solver(static_cast<int>(d));
    for (R_xlen_t i = 0; i < (k + 1) * d; ++i) solver.corner(0)[i] = REAL(corners)[i];
    solver.load(REAL(corners), static_cast<int>(k));
    solver.weights(REAL(point), w);
  });
}
