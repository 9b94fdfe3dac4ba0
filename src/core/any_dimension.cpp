// The d-dimensional structure for each d: the plane and space have their own
// triangulations (the same triangulations, degenerate cases included, at a
// fraction of the cost), kernels of fixed dimension keep points on the stack
// up to d = 6, the dynamic kernel serves the rest.
#include "cgal_failure.h"

#include "structures.h"
#include "tavrel_d.h"

namespace tavrel {

namespace {

template <int D>
std::unique_ptr<Sample_structure> fixed(const Samples& samples, Poll& poll) {
  return std::unique_ptr<Sample_structure>(
      new Structure<Tavrel_d<CGAL::Dimension_tag<D> > >(samples, poll));
}

}  // namespace

std::unique_ptr<Sample_structure> build_any_dimension(const Samples& samples, Poll& poll) {
  switch (samples.dimension) {
    case 2: return build_plane(samples, poll);
    case 3: return build_space(samples, poll);
    case 4: return fixed<4>(samples, poll);
    case 5: return fixed<5>(samples, poll);
    case 6: return fixed<6>(samples, poll);
    default:
      return std::unique_ptr<Sample_structure>(
          new Structure<Tavrel_d<CGAL::Dynamic_dimension_tag> >(samples, poll));
  }
}

}  // namespace tavrel
