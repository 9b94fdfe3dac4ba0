// The d-dimensional structure for each d: the plane and space have their own
// triangulations (the same triangulations, degenerate cases included, at a
// fraction of the cost), kernels of fixed dimension keep points on the stack
// up to d = 6, the dynamic kernel serves the rest.
#include "cgal_failure.h"

#include "dimension_kernels.h"
#include "structures.h"

namespace tavrel {

std::unique_ptr<Sample_structure> build_any_dimension(const Samples& samples, Poll& poll) {
  if (samples.dimension > 3)
    if (std::unique_ptr<Sample_structure> flat = build_in_flat(samples, poll)) return flat;
  switch (samples.dimension) {
    case 2: return build_plane(samples, poll);
    case 3: return build_space(samples, poll);
    case 4: return build_kernel<CGAL::Dimension_tag<4> >(samples, poll);
    case 5: return build_kernel<CGAL::Dimension_tag<5> >(samples, poll);
    case 6: return build_kernel<CGAL::Dimension_tag<6> >(samples, poll);
    default: return build_kernel<CGAL::Dynamic_dimension_tag>(samples, poll);
  }
}

}  // namespace tavrel
