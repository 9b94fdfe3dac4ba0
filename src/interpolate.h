// The glue between the entry points and the core: one call builds a sample
// structure and blends the values at every query.
#ifndef TAVREL_INTERPOLATE_H
#define TAVREL_INTERPOLATE_H

#include "core/blend.h"
#include "core/structures.h"
#include "r_boundary.h"

namespace tavrel {

typedef std::unique_ptr<Sample_structure> (*Builder)(const Samples&, Poll&);

// How a call treats missing corner values and queries outside the domain.
struct Rules {
  Nan_corner nan_corner;
  Outside outside;
  double fill;
};

// The entry points' call: the values at the whole points of `queries` (d
// coordinates each) of the n samples (d coordinates each at `points`, values
// at `values`), as a new R vector; NA outside the exact domain, and at a
// missing corner value as `nan_corner` says.
inline SEXP interpolate_at(Builder build, int d, R_xlen_t n, SEXP points, SEXP values,
                           SEXP queries, Nan_corner nan_corner) {
  const R_xlen_t m = Rf_xlength(queries) / d;
  return run_guarded(m, [&](double* out, Poll& poll) {
    const std::unique_ptr<Sample_structure> structure =
        build(Samples{d, n, REAL(points)}, poll);
    structure->locate(Query_points(d, REAL(queries), m), Outside(),
                      Blend(REAL(values), n, 1, out, m, nan_corner, NA_REAL, NA_REAL), poll, 1);
  });
}

}  // namespace tavrel

#endif
