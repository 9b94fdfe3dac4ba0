// The kernel of dimension 4 (see dimension_kernels.h).
#include "cgal_failure.h"

#include "tavrel_d.h"

template std::unique_ptr<tavrel::Sample_structure>
tavrel::build_kernel<CGAL::Dimension_tag<4> >(const Samples&, Poll&);
