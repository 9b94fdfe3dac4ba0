// Barycentric weights and distances in exact rational arithmetic, where
// floating point cannot be trusted.
#ifndef TAVREL_CORE_EXACT_WEIGHTS_H
#define TAVREL_CORE_EXACT_WEIGHTS_H

namespace tavrel {

// The weights w[0 .. k] of `point` in the k-simplex whose corners are the
// k + 1 rows of `corners` (d coordinates each, row-major), computed exactly and
// rounded. `point` must lie in the simplex's affine hull, as a located query
// does. Throws Failure("Bad matrix") when the corners do not span k
// dimensions, judged exactly.
void exact_simplex_weights(int k, int d, const double* point,
                           const double* corners, double* w);

// The sign of |a - q|^2 - |b - q|^2 for points of d coordinates, exactly.
int compare_squared_distances(int d, const double* a, const double* b, const double* q);

// The sign of the squared distance from q to the flat through the m points
// `a` minus that to the flat through the n points `b` (rows of d coordinates,
// m, n <= d), exactly. Throws Failure("Bad matrix") when the points of a flat
// are affinely dependent.
int compare_flat_distances(int d, int m, const double* a, int n, const double* b,
                           const double* q);

}  // namespace tavrel

#endif
