// The one call of LAPACK: an LU solve with partial pivoting, for systems too
// large for the unrolled solver.
#ifndef TAVREL_CORE_LAPACK_H
#define TAVREL_CORE_LAPACK_H

namespace tavrel {

// Solves the k x k system `matrix` (column-major) x = `rhs` in place with
// dgesv; `pivots` has room for k. On return the diagonal of `matrix` holds
// the pivots of U. False when a pivot is exactly zero.
bool lapack_solve(int k, double* matrix, double* rhs, int* pivots);

}  // namespace tavrel

#endif
