// Barycentric weights in exact rational arithmetic, for the simplices on which
// the floating-point solve cannot be trusted.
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

}  // namespace tavrel

#endif
