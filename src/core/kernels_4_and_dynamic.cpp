// The kernels of dimension 4 and of a dimension given at run time (see
// dimension_kernels.h).
#include "cgal_failure.h"

#include "tavrel_d.h"

template std::unique_ptr<tavrel::Sample_structure>
tavrel::build_kernel<CGAL::Dimension_tag<4> >(const Samples&, Poll&);
template std::unique_ptr<tavrel::Sample_structure>
tavrel::build_kernel<CGAL::Dynamic_dimension_tag>(const Samples&, Poll&);
