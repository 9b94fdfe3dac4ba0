// What the structures of CGAL's triangulations share: a vertex that carries
// the index of its sample, and how two samples compare as the nearest to a
// query.
#ifndef TAVREL_CORE_SAMPLE_VERTEX_H
#define TAVREL_CORE_SAMPLE_VERTEX_H

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "exact_weights.h"

namespace tavrel {

// A vertex that carries the index of the last sample, in input order, at its
// point.
template <class GT, class Vb>
class Sample_vertex_base : public Vb {
 public:
  template <class TDS2>
  struct Rebind_TDS {
    typedef typename Vb::template Rebind_TDS<TDS2>::Other Vb2;
    typedef Sample_vertex_base<GT, Vb2> Other;
  };

  using Vb::Vb;

  std::ptrdiff_t sample = -1;

  // For CGAL's insertion of points with their samples.
  typedef std::ptrdiff_t Info;
  Info& info() { return sample; }
  const Info& info() const { return sample; }
};

// Whether the point a (d coordinates) is nearer to q than b, or as near and
// first in lexicographic order. Exactly where the rounded distances come
// close, or where their squares overflowed or lost digits below the normal
// doubles: a walk on rounded distances may stop at different samples from
// different starts.
inline bool nearer_or_first(int d, const double* a, const double* b, const double* q) {
  double to_a = 0, to_b = 0;
  for (int i = 0; i < d; ++i) {
    to_a += (a[i] - q[i]) * (a[i] - q[i]);
    to_b += (b[i] - q[i]) * (b[i] - q[i]);
  }
  if (std::isnormal(to_a) && std::isnormal(to_b)) {
    if (to_a < to_b * (1 - 1e-10)) return true;
    if (to_a > to_b * (1 + 1e-10)) return false;
  }
  const int sign = compare_squared_distances(d, a, b, q);
  return sign < 0 || (sign == 0 && std::lexicographical_compare(a, a + d, b, b + d));
}

}  // namespace tavrel

#endif
