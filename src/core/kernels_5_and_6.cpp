// The kernels of dimension 5 and 6 (see dimension_kernels.h).
#include "cgal_failure.h"

#include "tavrel_d.h"

template std::unique_ptr<tavrel::Sample_structure>
tavrel::build_kernel<CGAL::Dimension_tag<5> >(const Samples&, Poll&);
template std::unique_ptr<tavrel::Sample_structure>
tavrel::build_kernel<CGAL::Dimension_tag<6> >(const Samples&, Poll&);
