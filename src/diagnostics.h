// What the routines that evaluate give: the values at the queries, and with
// them how each query was located and its distance to the domain.
#ifndef TAVREL_DIAGNOSTICS_H
#define TAVREL_DIAGNOSTICS_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "arguments.h"

namespace tavrel {

// list(values, how, distance) with room for m queries' diagnostics.
inline SEXP with_diagnostics(SEXP values, R_xlen_t m) {
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(result, 0, values);
  SET_VECTOR_ELT(result, 1, Rf_allocVector(INTSXP, m));
  SET_VECTOR_ELT(result, 2, Rf_allocVector(REALSXP, m));
  UNPROTECT(1);
  return result;
}

// How each query of a run was located (the code of How, from 1, an integer
// or a double) and its distance to the domain, NA where it was not measured.
template <class Code>
void write_diagnostics(const Locations& run, Code* how, double* distance) {
  for (std::size_t r = 0; r < run.size(); ++r) {
    how[run.query(r)] = static_cast<Code>(static_cast<int>(run.how(r)) + 1);
    const double d = run.distance(r);
    distance[run.query(r)] = std::isnan(d) ? NA_REAL : d;
  }
}

// The unsettled queries get NA: values, how and distance.
inline void mark_unsettled(SEXP result, bool diagnosed, R_xlen_t m, R_xlen_t c,
                           const std::vector<std::ptrdiff_t>& unsettled) {
  double* values = REAL(diagnosed ? VECTOR_ELT(result, 0) : result);
  for (std::ptrdiff_t q : unsettled) {
    for (R_xlen_t k = 0; k < c; ++k) values[q + k * m] = NA_REAL;
    if (!diagnosed) continue;
    INTEGER(VECTOR_ELT(result, 1))[q] = NA_INTEGER;
    REAL(VECTOR_ELT(result, 2))[q] = NA_REAL;
  }
}

// The values of `c` value sets (`values`, n per set) at the m queries of
// dimension d, m per set in one vector, with the queries located by
// `locate(points, outside, consume, poll, threads)`; with `diagnosed`,
// list(those values, how each query was located as an integer code, see
// How, and its distance to the domain). A failure names `caller`, if given,
// as run_protected() says.
template <class Locate>
SEXP evaluated(SEXP values, R_xlen_t c, R_xlen_t n, SEXP queries, int d, R_xlen_t m,
               const Rules& rules, bool diagnosed, int thread_count, Locate locate,
               const char* caller = nullptr) {
  SEXP out = PROTECT(Rf_allocVector(REALSXP, checked_product(m, c, "tavrel_evaluate")));
  SEXP result = PROTECT(diagnosed ? with_diagnostics(out, m) : out);
  int* how = diagnosed ? INTEGER(VECTOR_ELT(result, 1)) : nullptr;
  double* distance = diagnosed ? REAL(VECTOR_ELT(result, 2)) : nullptr;
  // Read only: a value matrix that shares its vector with the caller's is
  // not copied.
  const double* sample_values = REAL_RO(values);
  run_protected([&](Poll& poll) {
    const Query_points points = query_points(queries, d, m, thread_count, poll);
    const Blend blend(sample_values, n, c, REAL(out), m, rules.nan_corner, NA_REAL, rules.fill);
    locate(points, rules.outside, [&](const Locations& run) {
      blend(run);
      if (diagnosed) write_diagnostics(run, how, distance);
    }, poll, thread_count);
  }, caller);
  UNPROTECT(2);
  return result;
}

}  // namespace tavrel

#endif
