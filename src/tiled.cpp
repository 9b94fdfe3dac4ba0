// Samples located in tiles, with nothing that lasts: the tiled evaluation
// and the vertices of the samples' hull, in the plane or in space.
#include "core/cgal_failure.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "arguments.h"
#include "core/tiled.h"
#include "diagnostics.h"

// As tavrel_evaluate(), for the samples at `points` (an n x d matrix, d = 2
// or 3) with simplices of edges longer than `max_edge` left out
// of the domain, located in about `tiles` tiles of the queries' box; nothing
// lasts. The samples may be a part of all (see checked_part()): those in a
// box and the vertices of the hull of all. list(what tavrel_evaluate()
// gives, the samples' affine dimension, how many queries each round of
// tiles left to the next, the queries (from 1) that a part cannot settle,
// which get NA, and the boxes they want read, a matrix of a row of 2 d
// bounds each).
extern "C" SEXP tavrel_evaluate_tiled(SEXP dimension, SEXP points, SEXP max_edge, SEXP values,
                                      SEXP columns, SEXP queries, SEXP extrapolate, SEXP fill,
                                      SEXP tolerance, SEXP threads, SEXP diagnostics,
                                      SEXP tiles, SEXP part) {
  const char* caller = "tavrel_evaluate_tiled";
  const int d = tavrel::checked_dimension(dimension, caller);
  const R_xlen_t n = tavrel::checked_tile_points(points, d, caller);
  const double longest = tavrel::checked_max_edge(max_edge, caller);
  const R_xlen_t c = tavrel::checked_value_sets(values, columns, n, caller);
  tavrel::Rules rules =
      tavrel::checked_rules(tavrel::Nan_corner::if_weighted, extrapolate, fill, tolerance, caller);
  const bool diagnosed = tavrel::checked_flag(diagnostics, caller, "diagnostics");
  rules.outside.distance = diagnosed;
  const int tile_count = tavrel::checked_count(tiles, caller, "tiles");
  tavrel::Region region;
  const bool is_part = tavrel::checked_part(part, d, region, caller);
  const R_xlen_t m = tavrel::checked_query_count(queries, d, caller);
  const int thread_count = tavrel::checked_threads(threads, caller);
  const tavrel::R_owned<tavrel::Tiled> tiled;
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  SET_VECTOR_ELT(result, 0, tavrel::evaluated(
      values, c, n, queries, d, m, rules, diagnosed, thread_count,
      [&](const tavrel::Query_points& at, const tavrel::Outside& outside,
          const tavrel::Run_consumer& consume, tavrel::Poll& poll, int threads) {
        // The samples are copied point-major on the threads, as queries are.
        const tavrel::Query_points copy =
            tavrel::Query_points::from_columns(d, REAL(points), n, threads, poll);
        const tavrel::Samples samples{d, n, copy.coordinates(), longest, threads};
        tiled.own((d == 2 ? tavrel::locate_plane_in_tiles : tavrel::locate_space_in_tiles)(
            samples, at, outside, consume, poll, threads, tile_count, is_part ? &region : nullptr));
      }));
  const tavrel::Tiled& found = *tiled.get();
  tavrel::mark_unsettled(VECTOR_ELT(result, 0), diagnosed, m, c, found.unsettled);
  SET_VECTOR_ELT(result, 1, Rf_ScalarInteger(found.affine_dimension));
  SET_VECTOR_ELT(result, 2, Rf_allocVector(REALSXP, static_cast<R_xlen_t>(found.redone.size())));
  std::copy(found.redone.begin(), found.redone.end(), REAL(VECTOR_ELT(result, 2)));
  const R_xlen_t k = static_cast<R_xlen_t>(found.unsettled.size());
  SET_VECTOR_ELT(result, 3, Rf_allocVector(REALSXP, k));
  for (R_xlen_t q = 0; q < k; ++q)
    REAL(VECTOR_ELT(result, 3))[q] = static_cast<double>(found.unsettled[q] + 1);
  SET_VECTOR_ELT(result, 4, Rf_allocMatrix(REALSXP, k, 2 * d));
  for (R_xlen_t q = 0; q < k; ++q)
    for (int b = 0; b < 2 * d; ++b)
      REAL(VECTOR_ELT(result, 4))[q + b * k] = found.wanted[q * 2 * d + b];
  tavrel::R_owned<tavrel::Tiled>::release(tiled.holder);
  UNPROTECT(2);
  return result;
}

// The first halo of parts of samples, as tiles start from it (see
// tavrel::first_halo()).
extern "C" SEXP tavrel_first_halo(SEXP spacing, SEXP widest) {
  const char* caller = "tavrel_first_halo";
  return Rf_ScalarReal(tavrel::first_halo(tavrel::checked_number(spacing, caller, "spacing"),
                                          tavrel::checked_number(widest, caller, "widest")));
}

// The indices (from 1, increasing) of the samples at `points` (an n x d
// matrix, d = 2 or 3) that are vertices of their convex hull, found on
// `threads` threads.
extern "C" SEXP tavrel_hull_vertices(SEXP dimension, SEXP points, SEXP threads) {
  const char* caller = "tavrel_hull_vertices";
  const int d = tavrel::checked_dimension(dimension, caller);
  const R_xlen_t n = tavrel::checked_tile_points(points, d, caller);
  const int thread_count = tavrel::checked_threads(threads, caller);
  const tavrel::R_owned<std::vector<std::ptrdiff_t> > vertices;
  tavrel::run_protected([&](tavrel::Poll& poll) {
    const tavrel::Query_points copy =
        tavrel::Query_points::from_columns(d, REAL(points), n, thread_count, poll);
    const tavrel::Samples samples{d, n, copy.coordinates(), HUGE_VAL, thread_count};
    vertices.own((d == 2 ? tavrel::plane_hull_vertices : tavrel::space_hull_vertices)(
        samples, poll, thread_count));
  });
  const std::vector<std::ptrdiff_t>& found = *vertices.get();
  SEXP result = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(found.size()));
  for (std::size_t s = 0; s < found.size(); ++s) REAL(result)[s] = static_cast<double>(found[s] + 1);
  tavrel::R_owned<std::vector<std::ptrdiff_t> >::release(vertices.holder);
  UNPROTECT(1);
  return result;
}
