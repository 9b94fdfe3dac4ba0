// Checks and conversions of the arguments of the R functions' routines. Every
// check runs before any C++ object of the call exists, so Rf_error is safe.
#ifndef TAVREL_ARGUMENTS_H
#define TAVREL_ARGUMENTS_H

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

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
