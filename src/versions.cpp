// The versions of the libraries this build was compiled against, for bug
// reports: CGAL's and Eigen's from their headers, GMP's from the library
// linked, the compiler's from itself.
#include <CGAL/version.h>
#include <Eigen/Core>
#include <boost/version.hpp>
#include <gmp.h>

#include <cstdio>

#include <R.h>
#include <Rinternals.h>

#define TAVREL_STRING(x) TAVREL_STRING_OF(x)
#define TAVREL_STRING_OF(x) #x

namespace {

const char* const names[] = {"CGAL", "Eigen", "Boost", "GMP", "compiler"};

const char* compiler() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "gcc " __VERSION__;
#else
  return "unknown";
#endif
}

// BOOST_VERSION is major * 100000 + minor * 100 + patch.
void boost_version(char (&text)[32]) {
  std::snprintf(text, sizeof text, "%d.%d.%d", BOOST_VERSION / 100000, BOOST_VERSION / 100 % 1000,
                BOOST_VERSION % 100);
}

}  // namespace

extern "C" SEXP tavrel_versions() {
  char boost[32];
  boost_version(boost);
  const char* const versions[] = {
      CGAL_VERSION_STR,
      TAVREL_STRING(EIGEN_WORLD_VERSION) "." TAVREL_STRING(EIGEN_MAJOR_VERSION) "."
          TAVREL_STRING(EIGEN_MINOR_VERSION),
      boost, gmp_version, compiler()};
  const int count = sizeof names / sizeof names[0];
  SEXP result = PROTECT(Rf_allocVector(STRSXP, count));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
  for (int i = 0; i < count; ++i) {
    SET_STRING_ELT(result, i, Rf_mkChar(versions[i]));
    SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
  }
  Rf_setAttrib(result, R_NamesSymbol, labels);
  UNPROTECT(2);
  return result;
}
