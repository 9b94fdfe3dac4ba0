// The d-dimensional structure over CGAL's kernel of `Dimension` (fixed, or
// CGAL::Dynamic_dimension_tag). The kernels are compiled two to a unit
// (kernels_*.cpp): the units build in parallel and none needs the memory of
// all, while each pair parses CGAL's headers once. Elsewhere they are only
// declared.
#ifndef TAVREL_CORE_DIMENSION_KERNELS_H
#define TAVREL_CORE_DIMENSION_KERNELS_H

#include <CGAL/Dimension.h>

#include <memory>

#include "structures.h"

namespace tavrel {

template <class Dimension>
std::unique_ptr<Sample_structure> build_kernel(const Samples& samples, Poll& poll);

extern template std::unique_ptr<Sample_structure>
build_kernel<CGAL::Dimension_tag<4> >(const Samples&, Poll&);
extern template std::unique_ptr<Sample_structure>
build_kernel<CGAL::Dimension_tag<5> >(const Samples&, Poll&);
extern template std::unique_ptr<Sample_structure>
build_kernel<CGAL::Dimension_tag<6> >(const Samples&, Poll&);
extern template std::unique_ptr<Sample_structure>
build_kernel<CGAL::Dynamic_dimension_tag>(const Samples&, Poll&);

}  // namespace tavrel

#endif
