// Triangulations that last: built once, held by R through an external
// pointer, and evaluated, located and listed any number of times.
#include "core/cgal_failure.h"

#include <algorithm>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "arguments.h"
#include "core/edges.h"
#include "core/gradient.h"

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

const Lasting& lasting_of(SEXP pointer, const char* caller) {
  if (TYPEOF(pointer) != EXTPTRSXP || R_ExternalPtrTag(pointer) != pointer_tag())
    Rf_error("%s(): 'triangulation' is not a triangulation of this package", caller);
  const Lasting* lasting = static_cast<const Lasting*>(R_ExternalPtrAddr(pointer));
  if (lasting == nullptr)
    Rf_error("%s(): the triangulation is no longer there (it was saved and restored)", caller);
  return *lasting;
}

// Scattered queries (an m x d double matrix, or a double vector,
// point-major) or grid axes (a list).
R_xlen_t checked_query_count(SEXP queries, int d, const char* caller) {
  if (TYPEOF(queries) == VECSXP) return tavrel::checked_node_count(queries, d, caller);
  tavrel::require_double(queries, caller, "queries");
  if (!Rf_isMatrix(queries)) return Rf_xlength(queries) / d;
  if (Rf_ncols(queries) != d) Rf_error("%s(): 'queries' must have %d columns", caller, d);
  return Rf_nrows(queries);
}

// A matrix is copied point-major on the threads.
tavrel::Query_points query_points(SEXP queries, int d, R_xlen_t m, int threads,
                                  tavrel::Poll& poll) {
  if (TYPEOF(queries) == VECSXP) return tavrel::grid_nodes(queries, d);
  if (Rf_isMatrix(queries))
    return tavrel::Query_points::from_columns(d, REAL_RO(queries), m, threads, poll);
  return tavrel::Query_points(d, REAL_RO(queries), m);
}

// "false" in any case, which turns _R_CHECK_LIMIT_CORES_ off.
bool is_false(const char* text) {
  const char* word = "false";
  for (; *text != '\0' && *word != '\0'; ++text, ++word)
    if (std::tolower(static_cast<unsigned char>(*text)) != *word) return false;
  return *text == '\0' && *word == '\0';
}

// The cores this process may run on: those of its CPU affinity mask (as
// taskset sets it) where the system has one, and at most 2 under R CMD
// check's _R_CHECK_LIMIT_CORES_, as parallel::mclapply() counts them.
int machine_cores() {
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#if defined(__linux__)
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) cores = std::max(1, CPU_COUNT(&mask));
#endif
  const char* limit = std::getenv("_R_CHECK_LIMIT_CORES_");
  if (limit != nullptr && *limit != '\0' && !is_false(limit)) cores = std::min(cores, 2);
  return cores;
}

// Threads for the queries, at most the cores: the R functions cap what the
// user asks with a warning, and an interpolator made on a larger machine
// comes here with its own count. One thread needs no count of the cores,
// which costs more than locating a query.
int checked_threads(SEXP threads, const char* caller) {
  if (TYPEOF(threads) != INTSXP || Rf_xlength(threads) != 1 || INTEGER(threads)[0] == NA_INTEGER ||
      INTEGER(threads)[0] < 1)
    Rf_error("%s(): 'threads' must be one count of at least 1", caller);
  const int asked = INTEGER(threads)[0];
  return asked == 1 ? 1 : std::min(asked, machine_cores());
}

R_xlen_t checked_product(R_xlen_t a, R_xlen_t b, const char* caller) {
  if (b != 0 && a > R_XLEN_T_MAX / b)
    Rf_error("%s(): the result would have more elements than a vector can hold", caller);
  return a * b;
}

bool checked_flag(SEXP x, const char* caller, const char* name) {
  if (TYPEOF(x) != LGLSXP || Rf_xlength(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL)
    Rf_error("%s(): '%s' must be TRUE or FALSE", caller, name);
  return LOGICAL(x)[0] != 0;
}

// list(values, how, distance) with room for m queries' diagnostics.
SEXP with_diagnostics(SEXP values, R_xlen_t m) {
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(result, 0, values);
  SET_VECTOR_ELT(result, 1, Rf_allocVector(INTSXP, m));
  SET_VECTOR_ELT(result, 2, Rf_allocVector(REALSXP, m));
  UNPROTECT(1);
  return result;
}

// How each query of a run was located (the code of How, from 1) and its
// distance to the domain, NA where it was not measured.
void write_diagnostics(const tavrel::Locations& run, int* how, double* distance) {
  for (std::size_t r = 0; r < run.size(); ++r) {
    how[run.query(r)] = static_cast<int>(run.how(r)) + 1;
    const double d = run.distance(r);
    distance[run.query(r)] = std::isnan(d) ? NA_REAL : d;
  }
}

// The number of value sets in `values`, n values each.
R_xlen_t checked_value_sets(SEXP values, SEXP columns, R_xlen_t n, const char* caller) {
  tavrel::require_double(values, caller, "values");
  if (TYPEOF(columns) != INTSXP || Rf_xlength(columns) != 1 || INTEGER(columns)[0] < 0)
    Rf_error("%s(): 'columns' must be one count", caller);
  const R_xlen_t c = INTEGER(columns)[0];
  if (Rf_xlength(values) != checked_product(n, c, caller))
    Rf_error("%s(): 'values' must hold %lld values per column", caller,
             static_cast<long long>(n));
  return c;
}

// The longest edge of a simplex of the domain: a positive number, Inf for
// every simplex.
double checked_max_edge(SEXP max_edge, const char* caller) {
  if (TYPEOF(max_edge) != REALSXP || Rf_xlength(max_edge) != 1 || !(REAL(max_edge)[0] > 0))
    Rf_error("%s(): 'max_edge' must be one positive number", caller);
  return REAL(max_edge)[0];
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
  const double longest = checked_max_edge(max_edge, caller);
  const int build_threads = checked_threads(threads, caller);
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

// The threads this process may run at once (at least 1).
extern "C" SEXP tavrel_cores() { return Rf_ScalarInteger(machine_cores()); }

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
  return Rf_ScalarLogical(TYPEOF(pointer) == EXTPTRSXP &&
                          R_ExternalPtrTag(pointer) == pointer_tag() &&
                          R_ExternalPtrAddr(pointer) != nullptr);
}

namespace {

// The values of `c` value sets (`values`, n per set) at the m queries of
// dimension d, m per set in one vector, with the queries located by
// `locate(points, outside, consume, poll, threads)`; with `diagnosed`,
// list(those values, how each query was located as an integer code, see
// How, and its distance to the domain).
template <class Locate>
SEXP evaluated(SEXP values, R_xlen_t c, R_xlen_t n, SEXP queries, int d, R_xlen_t m,
               const tavrel::Rules& rules, bool diagnosed, int thread_count, Locate locate) {
  SEXP out = PROTECT(Rf_allocVector(REALSXP, checked_product(m, c, "tavrel_evaluate")));
  SEXP result = PROTECT(diagnosed ? with_diagnostics(out, m) : out);
  int* how = diagnosed ? INTEGER(VECTOR_ELT(result, 1)) : nullptr;
  double* distance = diagnosed ? REAL(VECTOR_ELT(result, 2)) : nullptr;
  // Read only: a value matrix that shares its vector with the caller's is
  // not copied.
  const double* sample_values = REAL_RO(values);
  tavrel::run_protected([&](tavrel::Poll& poll) {
    const tavrel::Query_points points = query_points(queries, d, m, thread_count, poll);
    const tavrel::Blend blend(sample_values, n, c, REAL(out), m, rules.nan_corner, NA_REAL,
                              rules.fill);
    locate(points, rules.outside, [&](const tavrel::Locations& run) {
      blend(run);
      if (diagnosed) write_diagnostics(run, how, distance);
    }, poll, thread_count);
  });
  UNPROTECT(2);
  return result;
}

}  // namespace

// The values of `columns` value sets (`values`, n per set) at the queries,
// m per set in one vector. A missing value counts only at a corner of
// positive weight: a query at a sample, or on a face, gets the blend of the
// corners that weigh.
// With `diagnostics` TRUE: list(those values, how each query was located as
// an integer code, see How, and its distance to the domain).
extern "C" SEXP tavrel_evaluate(SEXP pointer, SEXP values, SEXP columns, SEXP queries,
                                SEXP extrapolate, SEXP fill, SEXP tolerance, SEXP threads,
                                SEXP diagnostics) {
  const char* caller = "tavrel_evaluate";
  const Lasting& lasting = lasting_of(pointer, caller);
  const R_xlen_t c = checked_value_sets(values, columns, lasting.count, caller);
  tavrel::Rules rules =
      tavrel::checked_rules(tavrel::Nan_corner::if_weighted, extrapolate, fill, tolerance, caller);
  const bool diagnosed = checked_flag(diagnostics, caller, "diagnostics");
  rules.outside.distance = diagnosed;
  const R_xlen_t m = checked_query_count(queries, lasting.dimension, caller);
  const int thread_count = checked_threads(threads, caller);
  const tavrel::Sample_structure& structure = *lasting.structure;
  return evaluated(values, c, lasting.count, queries, lasting.dimension, m, rules, diagnosed,
                   thread_count,
                   [&structure](const tavrel::Query_points& points, const tavrel::Outside& outside,
                                const tavrel::Run_consumer& consume, tavrel::Poll& poll,
                                int threads) {
                     structure.locate(points, outside, consume, poll, threads);
                   });
}

namespace {

// The samples at `points`, an n x d matrix with d = 2 or 3.
R_xlen_t checked_tile_points(SEXP points, int d, const char* caller) {
  if (d != 2 && d != 3) Rf_error("%s(): tiles are for samples in the plane or in space", caller);
  tavrel::require_double(points, caller, "points");
  if (!Rf_isMatrix(points) || Rf_ncols(points) != d)
    Rf_error("%s(): 'points' must be a matrix of %d columns", caller, d);
  return Rf_nrows(points);
}

// NULL, or the box whose samples are all given and the box of all samples:
// 4 d numbers, the lower then the upper bounds of each.
bool checked_part(SEXP part, int d, tavrel::Region& region, const char* caller) {
  if (Rf_isNull(part)) return false;
  if (TYPEOF(part) != REALSXP || Rf_xlength(part) != 4 * d)
    Rf_error("%s(): 'part' must be NULL or %d numbers", caller, 4 * d);
  const double* x = REAL(part);
  for (int i = 0; i < d; ++i) {
    region.low[i] = x[i];
    region.high[i] = x[d + i];
    region.all_low[i] = x[2 * d + i];
    region.all_high[i] = x[3 * d + i];
    if (ISNAN(x[i]) || ISNAN(x[d + i]) || !std::isfinite(x[2 * d + i]) ||
        !std::isfinite(x[3 * d + i]))
      Rf_error("%s(): 'part' must have bounds, and finite ones for all samples", caller);
  }
  return true;
}

// The unsettled queries get NA: values, how and distance.
void mark_unsettled(SEXP result, bool diagnosed, R_xlen_t m, R_xlen_t c,
                    const std::vector<std::ptrdiff_t>& unsettled) {
  double* values = REAL(diagnosed ? VECTOR_ELT(result, 0) : result);
  for (std::ptrdiff_t q : unsettled) {
    for (R_xlen_t k = 0; k < c; ++k) values[q + k * m] = NA_REAL;
    if (!diagnosed) continue;
    INTEGER(VECTOR_ELT(result, 1))[q] = NA_INTEGER;
    REAL(VECTOR_ELT(result, 2))[q] = NA_REAL;
  }
}

}  // namespace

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
  const R_xlen_t n = checked_tile_points(points, d, caller);
  const double longest = checked_max_edge(max_edge, caller);
  const R_xlen_t c = checked_value_sets(values, columns, n, caller);
  tavrel::Rules rules =
      tavrel::checked_rules(tavrel::Nan_corner::if_weighted, extrapolate, fill, tolerance, caller);
  const bool diagnosed = checked_flag(diagnostics, caller, "diagnostics");
  rules.outside.distance = diagnosed;
  if (TYPEOF(tiles) != INTSXP || Rf_xlength(tiles) != 1 || INTEGER(tiles)[0] == NA_INTEGER ||
      INTEGER(tiles)[0] < 1)
    Rf_error("%s(): 'tiles' must be one count of at least 1", caller);
  const int tile_count = INTEGER(tiles)[0];
  tavrel::Region region;
  const bool is_part = checked_part(part, d, region, caller);
  const R_xlen_t m = checked_query_count(queries, d, caller);
  const int thread_count = checked_threads(threads, caller);
  const tavrel::R_owned<tavrel::Tiled> tiled;
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  SET_VECTOR_ELT(result, 0, evaluated(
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
  mark_unsettled(VECTOR_ELT(result, 0), diagnosed, m, c, found.unsettled);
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

// The indices (from 1, increasing) of the samples at `points` (an n x d
// matrix, d = 2 or 3) that are vertices of their convex hull, found on
// `threads` threads.
extern "C" SEXP tavrel_hull_vertices(SEXP dimension, SEXP points, SEXP threads) {
  const char* caller = "tavrel_hull_vertices";
  const int d = tavrel::checked_dimension(dimension, caller);
  const R_xlen_t n = checked_tile_points(points, d, caller);
  const int thread_count = checked_threads(threads, caller);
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
  const R_xlen_t c = checked_value_sets(values, columns, lasting.count, caller);
  tavrel::Rules rules =
      tavrel::checked_rules(tavrel::Nan_corner::if_weighted, extrapolate, fill, tolerance, caller);
  const bool both = checked_flag(with_values, caller, "with_values");
  const bool diagnosed = checked_flag(diagnostics, caller, "diagnostics");
  if (diagnosed && !both) Rf_error("%s(): 'diagnostics' come with the values only", caller);
  rules.outside.distance = diagnosed;
  const int d = lasting.dimension;
  const R_xlen_t m = checked_query_count(queries, d, caller);
  const int thread_count = checked_threads(threads, caller);
  SEXP out = PROTECT(
      Rf_allocVector(REALSXP, checked_product(checked_product(m, d, caller), c, caller)));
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
    const double* at = lasting.coordinates.data();
    const tavrel::Run_consumer slopes =
        lasting.sphere
            ? tavrel::Run_consumer(tavrel::Sphere_gradient(at, sample_values, lasting.count, c,
                                                           places, NA_REAL))
            : tavrel::Run_consumer(tavrel::Gradient(at, d, sample_values, lasting.count, c,
                                                    places, NA_REAL));
    lasting.structure->locate(points, outside, [&](const tavrel::Locations& run) {
      if (consume) consume(run);
      slopes(run);
    }, poll, threads);
    if (!apart) tavrel::components_apart(by_query.get(), m, d, c, gradients, threads, poll);
  };
  if (!both) {
    tavrel::run_protected([&](tavrel::Poll& poll) {
      locate(query_points(queries, d, m, thread_count, poll), rules.outside,
             tavrel::Run_consumer(), poll, thread_count);
    });
    UNPROTECT(1);
    return out;
  }
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(result, 0, evaluated(values, c, lasting.count, queries, d, m, rules, diagnosed,
                                      thread_count, locate));
  SET_VECTOR_ELT(result, 1, out);
  UNPROTECT(2);
  return result;
}

// Where the queries lie: list(samples, weights, k), m x (d + 1) each
// (column-major), the 1-based sample indices of the corners and the weights,
// NA where there is no corner; and the samples' affine dimension k.
extern "C" SEXP tavrel_locate(SEXP pointer, SEXP queries, SEXP extrapolate, SEXP tolerance,
                              SEXP threads, SEXP distance) {
  const char* caller = "tavrel_locate";
  const Lasting& lasting = lasting_of(pointer, caller);
  if (lasting.count > INT_MAX)
    Rf_error("%s(): sample indices beyond %d do not fit an integer matrix", caller, INT_MAX);
  SEXP no_fill = PROTECT(Rf_ScalarReal(NA_REAL));
  tavrel::Rules rules =
      tavrel::checked_rules(tavrel::Nan_corner::if_weighted, extrapolate, no_fill, tolerance, caller);
  rules.outside.distance = checked_flag(distance, caller, "distance");
  const R_xlen_t m = checked_query_count(queries, lasting.dimension, caller);
  const int thread_count = checked_threads(threads, caller);
  const R_xlen_t width = lasting.dimension + 1;
  const R_xlen_t size = checked_product(m, width, caller);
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
        query_points(queries, lasting.dimension, m, thread_count, poll);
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
  if (lasting.count > INT_MAX)
    Rf_error("%s(): sample indices beyond %d do not fit an integer matrix", caller, INT_MAX);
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
