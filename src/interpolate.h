// The glue between the entry points and the core: one call builds a sample
// structure and blends the values at every query.
#ifndef TAVREL_INTERPOLATE_H
#define TAVREL_INTERPOLATE_H

#include "core/blend.h"
#include "core/structures.h"
#include "r_boundary.h"

namespace tavrel {

typedef std::unique_ptr<Sample_structure> (*Builder)(const Samples&, Poll&);

// The values at the m query points that `make_queries()` gives, of the n
// samples (d coordinates each at `points`, values at `values`), as a new R
// vector; NA where there is none. The queries are made inside the guarded
// work, since they may own memory.
// How a call treats missing corner values and queries outside the domain.
struct Rules {
  Nan_corner nan_corner;
  Outside outside;
  double fill;
};

template <class Make_queries>
SEXP interpolate(Builder build, int d, R_xlen_t n, SEXP points, SEXP values, R_xlen_t m,
                 Make_queries make_queries, const Rules& rules) {
  return run_guarded(m, [&](double* out, Poll& poll) {
    const Query_points queries = make_queries();
    const std::unique_ptr<Sample_structure> structure =
        build(Samples{d, n, REAL(points)}, poll);
    structure->locate(queries, rules.outside,
                      Blend(REAL(values), n, 1, out, m, rules.nan_corner, NA_REAL, rules.fill),
                      poll);
  });
}

// Scattered query points: the whole points of `queries`, d coordinates each.
inline SEXP interpolate_at(Builder build, int d, R_xlen_t n, SEXP points, SEXP values,
                           SEXP queries, const Rules& rules) {
  const R_xlen_t m = Rf_xlength(queries) / d;
  return interpolate(build, d, n, points, values, m,
                     [&] { return Query_points(d, REAL(queries), m); }, rules);
}

// The rules of the three entry points: NA outside the exact domain.
inline Rules plain_rules(Nan_corner nan_corner) { return Rules{nan_corner, Outside(), NA_REAL}; }

}  // namespace tavrel

#endif
