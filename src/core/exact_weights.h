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

// The most coordinates beyond_hyperplane() decides for: its work and room
// grow as 2^d.
constexpr int max_hyperplane_dimension = 12;

// The doubles of room beyond_hyperplane() needs in d coordinates.
constexpr int hyperplane_room(int d) { return d <= max_hyperplane_dimension ? 2 << d : 0; }

// Whether q lies beyond the hyperplane through the d points `facet` (rows of
// d coordinates), on the other side from the point `inner`, by more than
// `distance` (at least 0), for the exact numbers. Decided in interval
// arithmetic, so that rounding can make it say false, never true wrongly;
// false in more than max_hyperplane_dimension coordinates. `room` holds
// hyperplane_room(d) doubles.
bool beyond_hyperplane(int d, const double* facet, const double* inner, const double* q,
                       double distance, double* room);

}  // namespace tavrel

#endif
