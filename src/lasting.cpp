// Triangulations that last: built once, held by R through an external
// pointer, and evaluated, located and listed any number of times.
#include "core/cgal_failure.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "arguments.h"
#include "core/edges.h"
#include "core/gradient.h"
#include "diagnostics.h"

namespace {

// A structure and the samples' coordinates it was built from (point-major),
// which gradients need, and whether they lie on the sphere.
struct Lasting {
  std::unique_ptr<tavrel::Sample_structure> structure;
  int dimension;
  R_xlen_t count;
  std::vector<double> coordinates;
  bool sphere;
};

// Marks our pointers, so that a foreign one is told apart.
SEXP pointer_tag() { return Rf_install("tavrel_triangulation"); }

// Triangulations built and not yet freed, for tests of their lifetime. Only
// R's main thread makes and frees them.
R_xlen_t live_count = 0;

void release(SEXP pointer) {
  Lasting* lasting = static_cast<Lasting*>(R_ExternalPtrAddr(pointer));
  if (lasting == nullptr) return;
  delete lasting;
  --live_count;
  R_ClearExternalPtr(pointer);
}

bool is_ours(SEXP pointer) {
  return TYPEOF(pointer) == EXTPTRSXP && R_ExternalPtrTag(pointer) == pointer_tag();
}

// NULL for one of ours that is no longer there (it was saved and restored).
const Lasting* lasting_or_null(SEXP pointer, const char* caller) {
  if (!is_ours(pointer))
    Rf_error("%s(): 'triangulation' is not a triangulation of this package", caller);
  return static_cast<const Lasting*>(R_ExternalPtrAddr(pointer));
}

const Lasting& lasting_of(SEXP pointer, const char* caller) {
  const Lasting* lasting = lasting_or_null(pointer, caller);
  if (lasting == nullptr)
    Rf_error("%s(): the triangulation is no longer there (it was saved and restored)", caller);
  return *lasting;
}

}  // namespace

// The structure of the samples at `points` (d coordinates each, point-major)
// that the path names, with simplices of edges longer than `max_edge` left
// out of the domain, built on up to `threads` threads where the structure
// can be, as an external pointer freed by its finalizer.
extern "C" SEXP tavrel_triangulate(SEXP path, SEXP dimension, SEXP points, SEXP max_edge,
                                   SEXP threads) {
  const char* caller = "tavrel_triangulate";
  const int d = tavrel::checked_dimension(dimension, caller);
  const tavrel::Builder build = tavrel::checked_path(path, d, caller);
  tavrel::require_double(points, caller, "points");
  const double longest = tavrel::checked_max_edge(max_edge, caller);
  const int build_threads = tavrel::checked_threads(threads, caller);
  const R_xlen_t n = Rf_xlength(points) / d;
  SEXP pointer = PROTECT(R_MakeExternalPtr(nullptr, pointer_tag(), R_NilValue));
  R_RegisterCFinalizerEx(pointer, release, TRUE);
  tavrel::run_protected([&](tavrel::Poll& poll) {
    std::unique_ptr<Lasting> lasting(new Lasting{
        build(tavrel::Samples{d, n, REAL(points), longest, build_threads}, poll), d, n,
        std::vector<double>(REAL(points), REAL(points) + n * d), build == tavrel::build_sphere});
    R_SetExternalPtrAddr(pointer, lasting.release());  // neither allocates nor fails
    ++live_count;
  });
  UNPROTECT(1);
  return pointer;
}

extern "C" SEXP tavrel_live_count() {
  return Rf_ScalarReal(static_cast<double>(live_count));
}

// c(the dimension of the samples' affine hull, -1 without samples; the
// samples with a place of their own; the simplices left out of the domain).
extern "C" SEXP tavrel_shape(SEXP pointer) {
  const tavrel::Sample_structure& structure = *lasting_of(pointer, "tavrel_shape").structure;
  SEXP shape = Rf_allocVector(REALSXP, 3);
  REAL(shape)[0] = structure.affine_dimension();
  REAL(shape)[1] = static_cast<double>(structure.vertex_count());
  REAL(shape)[2] = static_cast<double>(structure.dropped_count());
  return shape;
}

extern "C" SEXP tavrel_is_live(SEXP pointer) {
  return Rf_ScalarLogical(is_ours(pointer) && R_ExternalPtrAddr(pointer) != nullptr);
}

// The values of `columns` value sets (`values`, n per set) at the queries,
// m per set in one vector. A missing value counts only at a corner of
// positive weight: a query at a sample, or on a face, gets the blend of the
// corners that weigh.
// With `diagnostics` TRUE: list(those values, how each query was located as
// an integer code, see How, and its distance to the domain). NULL for a
// structure that is no longer there (restored from a file), which the
// caller builds again. Every error names `caller`, the user's function; a
// failure of the core is the package's own error, so that R needs no
// handler to name it, and a call of one query costs little beyond its
// location.
extern "C" SEXP tavrel_evaluate(SEXP pointer, SEXP values, SEXP columns, SEXP queries,
                                SEXP extrapolate, SEXP fill, SEXP tolerance, SEXP threads,
                                SEXP diagnostics, SEXP caller_name) {
  const char* caller = tavrel::checked_caller(caller_name, "tavrel_evaluate");
  const Lasting* found = lasting_or_null(pointer, caller);
  if (found == nullptr) return R_NilValue;
  const Lasting& lasting = *found;
  const R_xlen_t c = tavrel::checked_value_sets(values, columns, lasting.count, caller);
  tavrel::Rules rules =
      tavrel::checked_rules(tavrel::Nan_corner::if_weighted, extrapolate, fill, tolerance, caller);
  const bool diagnosed = tavrel::checked_flag(diagnostics, caller, "diagnostics");
  rules.outside.distance = diagnosed;
  const R_xlen_t m = tavrel::checked_query_count(queries, lasting.dimension, caller);
  const int thread_count = tavrel::checked_threads(threads, caller);
  const tavrel::Sample_structure& structure = *lasting.structure;
  return tavrel::evaluated(values, c, lasting.count, queries, lasting.dimension, m, rules,
                           diagnosed, thread_count,
                           [&structure](const tavrel::Query_points& points,
                                        const tavrel::Outside& outside,
                                        const tavrel::Run_consumer& consume, tavrel::Poll& poll,
                                        int threads) {
                             structure.locate(points, outside, consume, poll, threads);
                           }, caller);
}

namespace {

// What writes the gradients of the c value sets at `values` (n per set) to
// `places`, on the sphere or in the samples' space.
tavrel::Run_consumer gradient_of(const Lasting& lasting, const double* values, R_xlen_t c,
                                 const tavrel::Gradient_places& places) {
  const double* at = lasting.coordinates.data();
  if (lasting.sphere)
    return tavrel::Sphere_gradient(at, values, lasting.count, c, places, NA_REAL);
  return tavrel::Gradient(at, lasting.dimension, values, lasting.count, c, places, NA_REAL);
}

}  // namespace

// The gradients of `columns` value sets (`values`, n per set) at the
// queries: an m x d x columns array in one vector (on the sphere, d = 2 for
// east and north). With `with_values` TRUE: list(the values, as
// tavrel_evaluate() gives them with `fill`, those gradients), from one
// location of each query; the values with `diagnostics` TRUE as
// tavrel_evaluate() gives them so.
extern "C" SEXP tavrel_gradient(SEXP pointer, SEXP values, SEXP columns, SEXP queries,
                                SEXP extrapolate, SEXP fill, SEXP tolerance, SEXP threads,
                                SEXP with_values, SEXP diagnostics) {
  const char* caller = "tavrel_gradient";
  const Lasting& lasting = lasting_of(pointer, caller);
  const R_xlen_t c = tavrel::checked_value_sets(values, columns, lasting.count, caller);
  tavrel::Rules rules =
      tavrel::checked_rules(tavrel::Nan_corner::if_weighted, extrapolate, fill, tolerance, caller);
  const bool both = tavrel::checked_flag(with_values, caller, "with_values");
  const bool diagnosed = tavrel::checked_flag(diagnostics, caller, "diagnostics");
  if (diagnosed && !both) Rf_error("%s(): 'diagnostics' come with the values only", caller);
  rules.outside.distance = diagnosed;
  const int d = lasting.dimension;
  const R_xlen_t m = tavrel::checked_query_count(queries, d, caller);
  const int thread_count = tavrel::checked_threads(threads, caller);
  SEXP out = PROTECT(Rf_allocVector(
      REALSXP, tavrel::checked_product(tavrel::checked_product(m, d, caller), c, caller)));
  // Read only: a value matrix that shares its vector with the caller's is
  // not copied. Both are fetched here, before any C++ object exists.
  const double* sample_values = REAL_RO(values);
  double* gradients = REAL(out);
  // Each run of located queries goes to `consume` (the values), then to the
  // gradient.
  auto locate = [&](const tavrel::Query_points& points, const tavrel::Outside& outside,
                    const tavrel::Run_consumer& consume, tavrel::Poll& poll, int threads) {
    // A grid's nodes come in order and go straight to R's array; scattered
    // queries go to a copy of their own first. Every element is written:
    // left uninitialized, its pages go to the threads that fill them.
    const bool apart = points.is_grid();
    std::unique_ptr<double[]> by_query(apart ? nullptr
                                             : new double[static_cast<std::size_t>(m) * d * c]);
    const tavrel::Gradient_places places(apart ? gradients : by_query.get(), m, d, apart);
    const tavrel::Run_consumer slopes = gradient_of(lasting, sample_values, c, places);
    lasting.structure->locate(points, outside, [&](const tavrel::Locations& run) {
      if (consume) consume(run);
      slopes(run);
    }, poll, threads);
    if (!apart)
      tavrel::components_apart(by_query.get(), m, d, c, gradients, m * d, threads, poll);
  };
  if (!both) {
    tavrel::run_protected([&](tavrel::Poll& poll) {
      locate(tavrel::query_points(queries, d, m, thread_count, poll), rules.outside,
             tavrel::Run_consumer(), poll, thread_count);
    });
    UNPROTECT(1);
    return out;
  }
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(result, 0, tavrel::evaluated(values, c, lasting.count, queries, d, m, rules,
                                              diagnosed, thread_count, locate));
  SET_VECTOR_ELT(result, 1, out);
  UNPROTECT(2);
  return result;
}

// The layers of a raster at the queries of samples with 2 coordinates: an
// m x layers matrix of the values of `columns` value sets, as
// tavrel_evaluate() gives them with `fill`; then for each set its gradient
// (dx and dy, with `gradient` TRUE) and its slope and aspect in degrees (with
// `terrain` TRUE, see slope_and_aspect()); then with `diagnostics` TRUE how
// each query was located (the code of How, from 1) and its distance to the
// domain, NA where it was not measured. The gradients are divided by
// `units` (NULL, or one per coordinate: the rescaling of the coordinates).
// Each query is located once, for every layer, and the layers are written
// where they stay.
extern "C" SEXP tavrel_layers(SEXP pointer, SEXP values, SEXP columns, SEXP queries,
                              SEXP extrapolate, SEXP fill, SEXP tolerance, SEXP threads,
                              SEXP gradient, SEXP terrain, SEXP diagnostics, SEXP units) {
  const char* caller = "tavrel_layers";
  const Lasting& lasting = lasting_of(pointer, caller);
  const int d = 2;
  if (lasting.dimension != d)
    Rf_error("%s(): the samples of a raster have 2 coordinates, not %d", caller,
             lasting.dimension);
  const R_xlen_t c = tavrel::checked_value_sets(values, columns, lasting.count, caller);
  tavrel::Rules rules =
      tavrel::checked_rules(tavrel::Nan_corner::if_weighted, extrapolate, fill, tolerance, caller);
  const bool with_gradient = tavrel::checked_flag(gradient, caller, "gradient");
  const bool with_terrain = tavrel::checked_flag(terrain, caller, "terrain");
  const bool diagnosed = tavrel::checked_flag(diagnostics, caller, "diagnostics");
  rules.outside.distance = diagnosed;
  if (!Rf_isNull(units) && (TYPEOF(units) != REALSXP || Rf_xlength(units) != d))
    Rf_error("%s(): 'units' must be NULL or one number per coordinate", caller);
  const R_xlen_t m = tavrel::checked_query_count(queries, d, caller);
  const int thread_count = tavrel::checked_threads(threads, caller);
  const R_xlen_t per_set = d * (with_gradient + with_terrain);
  const R_xlen_t count = tavrel::checked_product(c, 1 + per_set, caller) + (diagnosed ? 2 : 0);
  tavrel::checked_product(m, count, caller);
  if (m > INT_MAX || count > INT_MAX)
    Rf_error("%s(): the layers would have more rows or columns than a matrix can hold", caller);
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(m), static_cast<int>(count)));
  double* layers = REAL(out);
  // Read only: a value matrix that shares its vector with the caller's is
  // not copied.
  const double* sample_values = REAL_RO(values);
  const double* divisors = Rf_isNull(units) ? nullptr : REAL(units);
  double* how = diagnosed ? layers + (count - 2) * m : nullptr;
  tavrel::run_protected([&](tavrel::Poll& poll) {
    const tavrel::Query_points points = tavrel::query_points(queries, d, m, thread_count, poll);
    const tavrel::Blend blend(sample_values, lasting.count, c, layers, m, rules.nan_corner,
                              NA_REAL, rules.fill);
    // A set's gradient and terrain layers follow its last set's, after the
    // values. Gradients that become terrain only are written there; those
    // kept, of scattered queries, side by side first (see Gradient_places).
    double* first = layers + c * m;
    const R_xlen_t set_step = per_set * m;
    const bool side_by_side = with_gradient && !points.is_grid();
    std::unique_ptr<double[]> by_query(
        side_by_side ? new double[static_cast<std::size_t>(m) * d * c] : nullptr);
    const tavrel::Gradient_places places =
        side_by_side ? tavrel::Gradient_places(by_query.get(), m, d, false)
                     : tavrel::Gradient_places(first, m, d, true, set_step);
    const tavrel::Gradient_places terrain_places(first + (with_gradient ? d * m : 0), m, d, true,
                                                 set_step);
    tavrel::Run_consumer slopes, in_units, slope_layers;
    if (per_set > 0) slopes = gradient_of(lasting, sample_values, c, places);
    if (per_set > 0 && divisors != nullptr)
      in_units = tavrel::Gradient_units(places, d, c, divisors);
    if (with_terrain) slope_layers = tavrel::Terrain(places, terrain_places, c, NA_REAL);
    lasting.structure->locate(points, rules.outside, [&](const tavrel::Locations& run) {
      blend(run);
      if (slopes) slopes(run);
      if (in_units) in_units(run);
      if (slope_layers) slope_layers(run);
      if (diagnosed) write_diagnostics(run, how, how + m);
    }, poll, thread_count);
    if (side_by_side)
      tavrel::components_apart(by_query.get(), m, d, c, first, set_step, thread_count, poll);
  });
  UNPROTECT(1);
  return out;
}

// Where the queries lie: list(samples, weights, k), m x (d + 1) each
// (column-major), the 1-based sample indices of the corners and the weights,
// NA where there is no corner; and the samples' affine dimension k.
extern "C" SEXP tavrel_locate(SEXP pointer, SEXP queries, SEXP extrapolate, SEXP tolerance,
                              SEXP threads, SEXP distance) {
  const char* caller = "tavrel_locate";
  const Lasting& lasting = lasting_of(pointer, caller);
  tavrel::check_integer_indices(lasting.count, caller);
  SEXP no_fill = PROTECT(Rf_ScalarReal(NA_REAL));
  tavrel::Rules rules =
      tavrel::checked_rules(tavrel::Nan_corner::if_weighted, extrapolate, no_fill, tolerance, caller);
  rules.outside.distance = tavrel::checked_flag(distance, caller, "distance");
  const R_xlen_t m = tavrel::checked_query_count(queries, lasting.dimension, caller);
  const int thread_count = tavrel::checked_threads(threads, caller);
  const R_xlen_t width = lasting.dimension + 1;
  const R_xlen_t size = tavrel::checked_product(m, width, caller);
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  SEXP samples = SET_VECTOR_ELT(result, 0, Rf_allocVector(INTSXP, size));
  SEXP weights = SET_VECTOR_ELT(result, 1, Rf_allocVector(REALSXP, size));
  SET_VECTOR_ELT(result, 2, Rf_ScalarInteger(lasting.structure->affine_dimension()));
  int* how = INTEGER(SET_VECTOR_ELT(result, 3, Rf_allocVector(INTSXP, m)));
  double* distances = REAL(SET_VECTOR_ELT(result, 4, Rf_allocVector(REALSXP, m)));
  int* sample_out = INTEGER(samples);
  double* weight_out = REAL(weights);
  for (R_xlen_t i = 0; i < size; ++i) {
    sample_out[i] = NA_INTEGER;
    weight_out[i] = NA_REAL;
  }
  tavrel::run_protected([&](tavrel::Poll& poll) {
    const tavrel::Query_points points =
        tavrel::query_points(queries, lasting.dimension, m, thread_count, poll);
    lasting.structure->locate(points, rules.outside, [&](const tavrel::Locations& run) {
      for (std::size_t r = 0; r < run.size(); ++r)
        for (int i = 0; i < run.corners(r); ++i) {
          sample_out[i * m + run.query(r)] = static_cast<int>(run.samples(r)[i] + 1);
          weight_out[i * m + run.query(r)] = run.weights(r)[i];
        }
      write_diagnostics(run, how, distances);
    }, poll, thread_count);
  });
  UNPROTECT(2);
  return result;
}

namespace {

// The finite simplices: c(affine dimension k, then k + 1 1-based sample
// indices per simplex), with `dropped` those left out of the domain too.
SEXP listed_simplices(SEXP pointer, bool dropped, const char* caller) {
  const Lasting& lasting = lasting_of(pointer, caller);
  tavrel::check_integer_indices(lasting.count, caller);
  // Counted first, so that the R vector is made while no C++ object lives.
  R_xlen_t size = 0;
  tavrel::run_protected([&](tavrel::Poll&) {
    std::vector<std::ptrdiff_t> corners;
    lasting.structure->simplices(corners, dropped);
    size = static_cast<R_xlen_t>(corners.size());
  });
  SEXP result = PROTECT(Rf_allocVector(INTSXP, size + 1));
  int* out = INTEGER(result);
  tavrel::run_protected([&](tavrel::Poll&) {
    std::vector<std::ptrdiff_t> corners;
    lasting.structure->simplices(corners, dropped);
    out[0] = lasting.structure->affine_dimension();
    for (std::size_t i = 0; i < corners.size(); ++i) out[i + 1] = static_cast<int>(corners[i] + 1);
  });
  UNPROTECT(1);
  return result;
}

}  // namespace

// The simplices of the domain, as listed_simplices() gives them.
extern "C" SEXP tavrel_simplices(SEXP pointer) {
  return listed_simplices(pointer, false, "tavrel_simplices");
}

// Every finite simplex of the triangulation, those left out of the domain
// for an edge longer than max_edge included.
extern "C" SEXP tavrel_all_simplices(SEXP pointer) {
  return listed_simplices(pointer, true, "tavrel_all_simplices");
}

// list(the longest edge of every finite simplex, those left out of the
// domain included; the shortest edge at each sample, NA for one without a
// vertex of its own), in the coordinates as triangulated (on the sphere in
// great-circle degrees). On a line the samples of a repeated abscissa see
// one side each.
extern "C" SEXP tavrel_edge_lengths(SEXP pointer) {
  const char* caller = "tavrel_edge_lengths";
  const Lasting& lasting = lasting_of(pointer, caller);
  const tavrel::R_owned<std::vector<double> > longest;
  SEXP nearest = PROTECT(Rf_allocVector(REALSXP, lasting.count));
  double* shortest = REAL(nearest);
  tavrel::run_protected([&](tavrel::Poll& poll) {
    std::vector<std::ptrdiff_t> corners;
    lasting.structure->simplices(corners, true);
    longest.own(tavrel::measure_edges(corners, lasting.structure->affine_dimension(),
                                      lasting.coordinates.data(), lasting.count,
                                      lasting.dimension, lasting.sphere, shortest, poll));
  });
  const std::vector<double>& found = *longest.get();
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP lengths =
      SET_VECTOR_ELT(result, 0, Rf_allocVector(REALSXP, static_cast<R_xlen_t>(found.size())));
  std::copy(found.begin(), found.end(), REAL(lengths));
  SET_VECTOR_ELT(result, 1, nearest);
  tavrel::R_owned<std::vector<double> >::release(longest.holder);
  UNPROTECT(3);
  return result;
}
