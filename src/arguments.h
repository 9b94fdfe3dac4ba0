// Checks and conversions of the arguments of the R functions' routines. Every
// check runs before any C++ object of the call exists, so Rf_error is safe.
#ifndef TAVREL_ARGUMENTS_H
#define TAVREL_ARGUMENTS_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "cores.h"
#include "core/tiled.h"
#include "interpolate.h"

namespace tavrel {

inline int checked_dimension(SEXP dimension, const char* caller) {
  if (TYPEOF(dimension) != INTSXP || Rf_xlength(dimension) < 1)
    Rf_error("%s(): 'dimension' must be a non-empty integer vector", caller);
  const int d = INTEGER(dimension)[0];
  if (d == NA_INTEGER || d < 1 || d == INT_MAX)  // a simplex has d + 1 corners
    Rf_error("%s(): 'dimension' must be between 1 and %d", caller, INT_MAX - 1);
  return d;
}

// The memory this process may have, in bytes, as the package's R function
// machine_memory() tells it.
inline double machine_memory() {
  SEXP call = PROTECT(Rf_lang1(Rf_install("machine_memory")));
  SEXP name = PROTECT(Rf_mkString("Tavrel"));
  const double bytes = Rf_asReal(Rf_eval(call, R_FindNamespace(name)));
  UNPROTECT(2);
  return bytes;
}

// Stops a call whose structure of n samples in d dimensions could not be
// had, before it is made: the structure's box and each vertex hold d
// numbers, and a walk that locates queries in it (with `walks` of them) w x w
// numbers in each of five scratch matrices, w the dimension it walks in: at
// most n - 1 above 3. The linux kernel grants more than it has and kills
// the process that uses it.
inline void check_structure_memory(int d, R_xlen_t n, int walks, const char* caller) {
  const double walked = d > 3 && n <= d ? std::max<double>(static_cast<double>(n) - 1, 2) : d;
  const double bytes =
      16.0 * d * (static_cast<double>(n) + 1) + walks * 40.0 * walked * walked;
  if (bytes > 1073741824.0 && bytes > machine_memory())
    Rf_error("%s(): %lld samples in %d dimensions need at least %.1f GB of memory, more than "
             "the %.1f GB here", caller, static_cast<long long>(n), d, bytes / 1073741824.0,
             machine_memory() / 1073741824.0);
}

// The number of nodes of the grid spanned by the list `axes` of d double
// vectors.
inline R_xlen_t checked_node_count(SEXP axes, int d, const char* caller) {
  if (TYPEOF(axes) != VECSXP || Rf_xlength(axes) != d)
    Rf_error("%s(): 'axes' must be a list of %d double vectors", caller, d);
  double count = 1;
  for (int i = 0; i < d; ++i) {
    require_double(VECTOR_ELT(axes, i), caller, "axes");
    count *= static_cast<double>(Rf_xlength(VECTOR_ELT(axes, i)));
  }
  if (count > static_cast<double>(R_XLEN_T_MAX))
    Rf_error("%s(): the grid has %.0f nodes, more than a vector can hold", caller, count);
  return static_cast<R_xlen_t>(count);
}

inline Query_points grid_nodes(SEXP axes, int d) {
  std::vector<const double*> coordinates;
  std::vector<std::ptrdiff_t> lengths;
  for (int i = 0; i < d; ++i) {
    coordinates.push_back(REAL(VECTOR_ELT(axes, i)));
    lengths.push_back(Rf_xlength(VECTOR_ELT(axes, i)));
  }
  return Query_points(coordinates, lengths);
}

// Scattered queries (an m x d double matrix, or a double vector,
// point-major) or grid axes (a list).
inline R_xlen_t checked_query_count(SEXP queries, int d, const char* caller) {
  if (TYPEOF(queries) == VECSXP) return checked_node_count(queries, d, caller);
  require_double(queries, caller, "queries");
  if (!Rf_isMatrix(queries)) return Rf_xlength(queries) / d;
  if (Rf_ncols(queries) != d) Rf_error("%s(): 'queries' must have %d columns", caller, d);
  return Rf_nrows(queries);
}

// A matrix is copied point-major on the threads; one of a single row or
// column is so already.
inline Query_points query_points(SEXP queries, int d, R_xlen_t m, int threads, Poll& poll) {
  if (TYPEOF(queries) == VECSXP) return grid_nodes(queries, d);
  if (Rf_isMatrix(queries) && m > 1 && d > 1)
    return Query_points::from_columns(d, REAL_RO(queries), m, threads, poll);
  return Query_points(d, REAL_RO(queries), m);
}

// The samples at `points`, an n x d matrix with d = 2 or 3.
inline R_xlen_t checked_tile_points(SEXP points, int d, const char* caller) {
  if (d != 2 && d != 3) Rf_error("%s(): tiles are for samples in the plane or in space", caller);
  require_double(points, caller, "points");
  if (!Rf_isMatrix(points) || Rf_ncols(points) != d)
    Rf_error("%s(): 'points' must be a matrix of %d columns", caller, d);
  return Rf_nrows(points);
}

// NULL, or the box whose samples are all given and the box of all samples:
// 4 d numbers, the lower then the upper bounds of each.
inline bool checked_part(SEXP part, int d, Region& region, const char* caller) {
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

// Sample indices (from 1) of `count` samples fit an integer matrix.
inline void check_integer_indices(R_xlen_t count, const char* caller) {
  if (count > INT_MAX)
    Rf_error("%s(): sample indices beyond %d do not fit an integer matrix", caller, INT_MAX);
}

// The builder of the path of the R functions: that of the entry point it is
// named for.
inline Builder checked_path(SEXP path, int d, const char* caller) {
  if (TYPEOF(path) != STRSXP || Rf_xlength(path) != 1)
    Rf_error("%s(): 'path' must be one string", caller);
  const char* name = CHAR(STRING_ELT(path, 0));
  const bool line = std::strcmp(name, "line") == 0, space = std::strcmp(name, "space") == 0,
             sphere = std::strcmp(name, "sphere") == 0;
  if (!line && !space && !sphere && std::strcmp(name, "any") != 0)
    Rf_error("%s(): 'path' must be \"line\", \"space\", \"sphere\" or \"any\"", caller);
  const int wanted = line ? 1 : space ? 3 : 2;
  if ((line || space || sphere) && d != wanted)
    Rf_error("%s(): path \"%s\" takes %d coordinates", caller, name, wanted);
  if (line) return build_line;
  if (space) return build_space;
  if (sphere) return build_sphere;
  return build_any_dimension;
}

inline double checked_number(SEXP x, const char* caller, const char* name) {
  if (TYPEOF(x) != REALSXP || Rf_xlength(x) != 1)
    Rf_error("%s(): '%s' must be one double", caller, name);
  return REAL(x)[0];
}

// The name of the user's function, for messages.
inline const char* checked_caller(SEXP x, const char* caller) {
  if (TYPEOF(x) != STRSXP || Rf_xlength(x) != 1 || STRING_ELT(x, 0) == NA_STRING)
    Rf_error("%s(): 'caller' must be one string", caller);
  return CHAR(STRING_ELT(x, 0));
}

inline bool checked_flag(SEXP x, const char* caller, const char* name) {
  if (TYPEOF(x) != LGLSXP || Rf_xlength(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL)
    Rf_error("%s(): '%s' must be TRUE or FALSE", caller, name);
  return LOGICAL(x)[0] != 0;
}

// One count of at least 1.
inline int checked_count(SEXP x, const char* caller, const char* name) {
  if (TYPEOF(x) != INTSXP || Rf_xlength(x) != 1 || INTEGER(x)[0] == NA_INTEGER ||
      INTEGER(x)[0] < 1)
    Rf_error("%s(): '%s' must be one count of at least 1", caller, name);
  return INTEGER(x)[0];
}

// Threads for the queries, at most the cores: the R functions cap what the
// user asks with a warning, and an interpolator made on a larger machine
// comes here with its own count. One thread needs no count of the cores,
// which costs more than locating a query.
inline int checked_threads(SEXP threads, const char* caller) {
  const int asked = checked_count(threads, caller, "threads");
  return asked == 1 ? 1 : std::min(asked, machine_cores());
}

inline R_xlen_t checked_product(R_xlen_t a, R_xlen_t b, const char* caller) {
  if (b != 0 && a > R_XLEN_T_MAX / b)
    Rf_error("%s(): the result would have more elements than a vector can hold", caller);
  return a * b;
}

// The longest edge of a simplex of the domain: a positive number, Inf for
// every simplex.
inline double checked_max_edge(SEXP max_edge, const char* caller) {
  if (TYPEOF(max_edge) != REALSXP || Rf_xlength(max_edge) != 1 || !(REAL(max_edge)[0] > 0))
    Rf_error("%s(): 'max_edge' must be one positive number", caller);
  return REAL(max_edge)[0];
}

// The number of value sets in `values`, n values each.
inline R_xlen_t checked_value_sets(SEXP values, SEXP columns, R_xlen_t n, const char* caller) {
  require_double(values, caller, "values");
  if (TYPEOF(columns) != INTSXP || Rf_xlength(columns) != 1 || INTEGER(columns)[0] < 0)
    Rf_error("%s(): 'columns' must be one count", caller);
  const R_xlen_t c = INTEGER(columns)[0];
  if (Rf_xlength(values) != checked_product(n, c, caller))
    Rf_error("%s(): 'values' must hold %lld values per column", caller,
             static_cast<long long>(n));
  return c;
}

// extrapolate is "none", "nearest", "boundary" or "linear"; fill any double; a
// tolerance below 0 (or NaN) keeps the hull exact.
inline Rules checked_rules(Nan_corner nan_corner, SEXP extrapolate, SEXP fill, SEXP tolerance,
                            const char* caller) {
  if (TYPEOF(extrapolate) != STRSXP || Rf_xlength(extrapolate) != 1)
    Rf_error("%s(): 'extrapolate' must be one string", caller);
  const char* rule = CHAR(STRING_ELT(extrapolate, 0));
  Rules rules{nan_corner, Outside(), checked_number(fill, caller, "fill")};
  if (std::strcmp(rule, "nearest") == 0)
    rules.outside.rule = Outside::Rule::nearest;
  else if (std::strcmp(rule, "boundary") == 0)
    rules.outside.rule = Outside::Rule::boundary;
  else if (std::strcmp(rule, "linear") == 0)
    rules.outside.rule = Outside::Rule::linear;
  else if (std::strcmp(rule, "none") != 0)
    Rf_error("%s(): 'extrapolate' must be \"none\", \"nearest\", \"boundary\" or \"linear\"",
             caller);
  const double within = checked_number(tolerance, caller, "tolerance");
  rules.outside.tolerance = within >= 0 ? within : -1;
  return rules;
}

}  // namespace tavrel

#endif
