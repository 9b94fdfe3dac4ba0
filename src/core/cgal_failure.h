// CGAL's own failure functions may abort, exit or write to std::cerr, none of
// which may happen inside R. These stand in for them: they throw exactly what
// CGAL's default behaviour throws, so the boundary turns them into R errors.
// Include this before any CGAL header.
#ifndef TAVREL_CGAL_FAILURE_H
#define TAVREL_CGAL_FAILURE_H

#ifdef CGAL_ASSERTIONS_H
#error "cgal_failure.h must come before any CGAL header"
#endif
#define CGAL_ASSERTIONS_IMPL_H  // keeps CGAL's definitions out

#include <CGAL/assertions.h>
#include <CGAL/exceptions.h>

namespace CGAL {

inline void assertion_fail(const char* expr, const char* file, int line,
                           const char* msg) {
  throw Assertion_exception("CGAL", expr, file, line, msg);
}

inline void precondition_fail(const char* expr, const char* file, int line,
                              const char* msg) {
  throw Precondition_exception("CGAL", expr, file, line, msg);
}

inline void postcondition_fail(const char* expr, const char* file, int line,
                               const char* msg) {
  throw Postcondition_exception("CGAL", expr, file, line, msg);
}

// CGAL's default for a warning is to go on; there is no console to tell.
inline void warning_fail(const char*, const char*, int, const char*) {}

}  // namespace CGAL

#endif
