// Geometric facts that a tile's samples can vouch for, decided in interval
// arithmetic: a fact is reported only when it holds for the exact numbers,
// so rounding can make a tile give up on a query, never answer it wrongly.
// Points are in the plane or in space (d = 2 or 3), d doubles each.
#ifndef TAVREL_CORE_CERTIFICATES_H
#define TAVREL_CORE_CERTIFICATES_H

#include <CGAL/Interval_nt.h>

#include <algorithm>
#include <cmath>

#include "tiled.h"

namespace tavrel {

// The offset u from p[0] to the circumcentre of the simplex p[0 .. d], in
// the number type NT (double, or intervals), from the edges from p[0].
template <class NT>
void circumcentre_offset(int d, const double* const* p, NT* u) {
  NT e[3][3], norm[3];
  for (int j = 0; j < d; ++j) {
    norm[j] = NT(0);
    for (int i = 0; i < d; ++i) {
      e[j][i] = NT(p[j + 1][i]) - NT(p[0][i]);
      norm[j] += e[j][i] * e[j][i];
    }
  }
  if (d == 2) {
    const NT twice_area = NT(2) * (e[0][0] * e[1][1] - e[0][1] * e[1][0]);
    u[0] = (e[1][1] * norm[0] - e[0][1] * norm[1]) / twice_area;
    u[1] = (e[0][0] * norm[1] - e[1][0] * norm[0]) / twice_area;
    return;
  }
  // u = (|e0|^2 e1 x e2 + |e1|^2 e2 x e0 + |e2|^2 e0 x e1) / (2 e0 . e1 x e2)
  NT cross[3][3];
  for (int j = 0; j < 3; ++j) {
    const NT* x = e[(j + 1) % 3];
    const NT* y = e[(j + 2) % 3];
    cross[j][0] = x[1] * y[2] - x[2] * y[1];
    cross[j][1] = x[2] * y[0] - x[0] * y[2];
    cross[j][2] = x[0] * y[1] - x[1] * y[0];
  }
  const NT twice_volume =
      NT(2) * (e[0][0] * cross[0][0] + e[0][1] * cross[0][1] + e[0][2] * cross[0][2]);
  for (int i = 0; i < 3; ++i)
    u[i] = (norm[0] * cross[0][i] + norm[1] * cross[1][i] + norm[2] * cross[2][i]) / twice_volume;
}

// The circumball of the simplex p[0 .. d] in floating point, to choose what
// to read rather than to vouch: its centre, and its radius (not finite for a
// flat simplex).
inline double rough_circumball(int d, const double* const* p, double* centre) {
  double u[3], radius2 = 0;
  circumcentre_offset(d, p, u);
  for (int i = 0; i < d; ++i) {
    centre[i] = p[0][i] + u[i];
    radius2 += u[i] * u[i];
  }
  return std::sqrt(radius2);
}

namespace certified {

typedef CGAL::Interval_nt<false> Interval;

inline Interval minus(double a, double b) { return Interval(a) - Interval(b); }

// Whether the exact x exceeds sqrt(`squared`), for x and `squared` as
// enclosed.
inline bool beyond(const Interval& x, const Interval& squared) {
  return x.inf() > 0 && CGAL::square(x).inf() > squared.sup();
}

// Whether the exact x is at least sqrt(`squared`).
inline bool clear_by(const Interval& x, const Interval& squared) {
  return x.inf() >= 0 && CGAL::square(x).inf() >= squared.sup();
}

// Whether the exact squared distance from the centre to the box `low` to
// `high` exceeds `radius2`.
inline bool box_beyond(int d, const Interval* centre, const Interval& radius2,
                       const double* low, const double* high) {
  Interval distance2(0);
  for (int j = 0; j < d; ++j) {
    const double gap = std::max({0.0, (Interval(low[j]) - centre[j]).inf(),
                                 (centre[j] - Interval(high[j])).inf()});
    distance2 += CGAL::square(Interval(gap));
  }
  return distance2.inf() > radius2.sup();
}

// Whether the closed ball of centre `centre` and squared radius `radius2`
// meets no part of the samples' box outside the region: no sample the
// region leaves out can lie in it.
inline bool ball_within(int d, const Interval* centre, const Interval& radius2,
                        const Region& region) {
  for (int i = 0; i < d; ++i)
    for (int side = 0; side < 2; ++side) {
      const double bound = side == 0 ? region.low[i] : region.high[i];
      if (!std::isfinite(bound)) continue;
      double low[3], high[3];
      std::copy(region.all_low, region.all_low + d, low);
      std::copy(region.all_high, region.all_high + d, high);
      // The samples' box beyond this side of the region, its bound included.
      (side == 0 ? high : low)[i] = bound;
      if (!box_beyond(d, centre, radius2, low, high)) return false;
    }
  return true;
}

// Per axis, bounds `low` to `high` on the part of the closed ball that lies
// in the box `box_low` to `box_high`; false where they are not finite.
inline bool ball_in_box(int d, const Interval* centre, const Interval& radius2,
                        const double* box_low, const double* box_high, double* low,
                        double* high) {
  Interval gap2[3];
  for (int j = 0; j < d; ++j) {
    const double gap = std::max({0.0, (Interval(box_low[j]) - centre[j]).inf(),
                                 (centre[j] - Interval(box_high[j])).inf()});
    gap2[j] = CGAL::square(Interval(gap));
  }
  for (int i = 0; i < d; ++i) {
    // Along axis i the ball reaches no farther than the radius left once
    // the other axes' gaps to the box are crossed.
    double rest2 = radius2.sup();
    for (int j = 0; j < d; ++j)
      if (j != i) rest2 = (Interval(rest2) - Interval(gap2[j].inf())).sup();
    const Interval reach = CGAL::sqrt(Interval(std::max(0.0, rest2)));
    low[i] = std::max(box_low[i], (centre[i] - reach).inf());
    high[i] = std::min(box_high[i], (centre[i] + reach).sup());
    if (!std::isfinite(low[i]) || !std::isfinite(high[i])) return false;
  }
  return true;
}

// The enclosed circumball of the simplex p[0 .. d]; false where it has
// none that is finite (a flat simplex). Rounding upward must be on.
inline bool circumball(int d, const double* const* p, Interval* centre, Interval& radius2) {
  Interval u[3];
  circumcentre_offset(d, p, u);
  radius2 = Interval(0);
  for (int i = 0; i < d; ++i) {
    centre[i] = Interval(p[0][i]) + u[i];
    radius2 += CGAL::square(u[i]);
  }
  return std::isfinite(radius2.sup());
}

// Whether a - b exceeds `distance` (>= 0).
inline bool difference_beyond(double a, double b, double distance) {
  CGAL::Protect_FPU_rounding<true> upward;
  return beyond(minus(a, b), CGAL::square(Interval(distance)));
}

// Whether the closed ball about q through the point v lies in the region.
inline bool ball_about_within(int d, const double* q, const double* v, const Region& region) {
  CGAL::Protect_FPU_rounding<true> upward;
  Interval centre[3], radius2(0);
  for (int i = 0; i < d; ++i) {
    centre[i] = Interval(q[i]);
    radius2 += CGAL::square(minus(v[i], q[i]));
  }
  return ball_within(d, centre, radius2, region);
}

// The signed distance of q from the hyperplane through the facet f[0 ..
// d-1], times the norm of the facet's normal, with that norm squared. It is
// positive to the right of a directed edge in the plane, and in space on the
// side from which the facet's corners run counterclockwise.
inline Interval scaled_offset(int d, const double* const* f, const double* q,
                              Interval& normal2) {
  Interval e[2][3], r[3];
  for (int i = 0; i < d; ++i) {
    r[i] = minus(q[i], f[0][i]);
    for (int j = 0; j + 1 < d; ++j) e[j][i] = minus(f[j + 1][i], f[0][i]);
  }
  if (d == 2) {
    normal2 = CGAL::square(e[0][0]) + CGAL::square(e[0][1]);
    return e[0][1] * r[0] - e[0][0] * r[1];
  }
  const Interval n[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1],
                         e[0][2] * e[1][0] - e[0][0] * e[1][2],
                         e[0][0] * e[1][1] - e[0][1] * e[1][0]};
  normal2 = CGAL::square(n[0]) + CGAL::square(n[1]) + CGAL::square(n[2]);
  return n[0] * r[0] + n[1] * r[1] + n[2] * r[2];
}

// Whether q lies farther than `distance` (>= 0) from the facet's hyperplane,
// on its positive side (see scaled_offset()) or, `either_side`, on either.
inline bool beyond_facet(int d, const double* const* facet, const double* q, double distance,
                         bool either_side) {
  CGAL::Protect_FPU_rounding<true> upward;
  Interval normal2;
  Interval offset = scaled_offset(d, facet, q, normal2);
  if (either_side && offset.sup() < 0) offset = -offset;
  return beyond(offset, CGAL::square(Interval(distance)) * normal2);
}

}  // namespace certified

}  // namespace tavrel

#endif
