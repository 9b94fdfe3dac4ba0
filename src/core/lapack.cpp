#include "lapack.h"

// LAPACK as the R build links it ($(LAPACK_LIBS)); declared here so that the
// core needs no R header.
extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda,
                       int* ipiv, double* b, const int* ldb, int* info);

namespace tavrel {

bool lapack_solve(int k, double* matrix, double* rhs, int* pivots) {
  const int columns = 1;
  int info = 0;
  dgesv_(&k, &columns, matrix, &k, pivots, rhs, &k, &info);
  return info == 0;
}

}  // namespace tavrel
