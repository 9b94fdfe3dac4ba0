// Interpolation on a line and in space: the entry points linear_interpolate_1
// and linear_interpolate_3.
#include "cgal_failure.h"

#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_data_structure_3.h>
#include <CGAL/Triangulation_hierarchy_3.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "barycentric.h"
#include "r_boundary.h"

namespace {

// ---- On a line ----

struct Vertex {
  double x;
  double value;
};

bool operator<(const Vertex& a, const Vertex& b) { return a.x < b.x; }

// Samples with a non-finite abscissa have no place on the line (a NaN would
// also break the sort's ordering), so they are left out.
std::vector<Vertex> sorted_samples(const double* x, const double* values,
                                   R_xlen_t n) {
  std::vector<Vertex> samples;
  samples.reserve(n);
  for (R_xlen_t i = 0; i < n; ++i)
    if (std::isfinite(x[i])) samples.push_back(Vertex{x[i], values[i]});
  std::stable_sort(samples.begin(), samples.end());  // ties keep input order
  return samples;
}

// Linear between the neighbours s[k-1].x < q <= s[k].x; the domain is
// (x_min, x_max], and a NaN query finds no left neighbour.
double interpolate_on_line(const std::vector<Vertex>& samples, double q,
                           double missing) {
  const auto right = std::lower_bound(samples.begin(), samples.end(),
                                      Vertex{q, 0.0});
  if (right == samples.begin() || right == samples.end()) return missing;
  const Vertex& left = *(right - 1);
  const double t = (right->x - q) / (right->x - left.x);
  return left.value * t + (1 - t) * right->value;
}

// ---- In space ----

// A vertex that carries the sample value at its point.
template <class GT, class Vb>
class My_vertex_base : public Vb {
 public:
  template <class TDS2>
  struct Rebind_TDS {
    typedef typename Vb::template Rebind_TDS<TDS2>::Other Vb2;
    typedef My_vertex_base<GT, Vb2> Other;
  };

  using Vb::Vb;

  double value = 0.0;
};

typedef CGAL::Exact_predicates_inexact_constructions_kernel K;
typedef CGAL::Triangulation_vertex_base_3<K, CGAL::Triangulation_ds_vertex_base_3<void> > Vb;
typedef My_vertex_base<K, Vb>                                                          Valued_vb;
typedef CGAL::Triangulation_ds_cell_base_3<void>                                       Cb;
typedef CGAL::Triangulation_data_structure_3<Valued_vb, Cb, CGAL::Sequential_tag>      Plain_tds;
typedef CGAL::Triangulation_hierarchy_vertex_base_3<Plain_tds::Vertex>                 Hierarchy_vb;
typedef CGAL::Triangulation_data_structure_3<Hierarchy_vb, Cb, CGAL::Sequential_tag>   Tds;
typedef CGAL::Delaunay_triangulation_3<K, Tds>                                         Delaunay;
typedef CGAL::Triangulation_hierarchy_3<Delaunay>                                      Valued_triangulation;
typedef K::Point_3                                                                     Point;

bool is_finite(const double* xyz) {
  return std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
}

// Samples go in one at a time in input order, so a repeated point keeps the
// value of its last occurrence. Samples with a non-finite coordinate are left
// out: the predicates have no answer for them.
void insert_samples(Valued_triangulation& triangulation, const double* xyz,
                    const double* values, R_xlen_t n,
                    tavrel::Interrupt_check& interrupt) {
  for (R_xlen_t i = 0; i < n; ++i, xyz += 3) {
    interrupt();
    if (!is_finite(xyz)) continue;
    triangulation.insert(Point(xyz[0], xyz[1], xyz[2]))->value = values[i];
  }
}

// The value at q, or `missing` outside the samples' convex (or affine) hull.
// With samples that do not span space the "cells" are triangles, segments or
// a single vertex: dimension() + 1 corners.
double interpolate_in_space(const Valued_triangulation& triangulation,
                            const double* xyz, double missing) {
  if (!is_finite(xyz)) return missing;
  const Point q(xyz[0], xyz[1], xyz[2]);
  Valued_triangulation::Locate_type type;
  int li, lj;
  Valued_triangulation::Cell_handle cell = triangulation.locate(q, type, li, lj);
  if (type == Valued_triangulation::OUTSIDE_CONVEX_HULL ||
      type == Valued_triangulation::OUTSIDE_AFFINE_HULL)
    return missing;
  // On the hull boundary the located cell may be an infinite one; its finite
  // facet, which holds q, is shared with the neighbour opposite infinity.
  if (triangulation.is_infinite(cell))
    cell = cell->neighbor(cell->index(triangulation.infinite_vertex()));

  const unsigned k = static_cast<unsigned>(triangulation.dimension());
  std::vector<Point> corners;
  std::vector<double> corner_values;
  for (unsigned i = 0; i <= k; ++i) {
    corners.push_back(cell->vertex(i)->point());
    corner_values.push_back(cell->vertex(i)->value);
  }
  const std::vector<double> weights = tavrel::simplex_weights(k, 3, q, corners);
  double result = 0.0;
  for (unsigned i = 0; i <= k; ++i) result = corner_values[i] * weights[i] + result;
  return result;
}

}  // namespace

extern "C" SEXP linear_interpolate_1(SEXP points, SEXP values, SEXP queries) {
  const R_xlen_t n = tavrel::checked_sample_count(points, values, queries, 1,
                                                  "linear_interpolate_1");
  const R_xlen_t m = Rf_xlength(queries);
  return tavrel::run_guarded(m, [&](double* out, tavrel::Interrupt_check& interrupt) {
    const std::vector<Vertex> samples = sorted_samples(REAL(points), REAL(values), n);
    const double* q = REAL(queries);
    for (R_xlen_t j = 0; j < m; ++j) {
      interrupt();
      out[j] = interpolate_on_line(samples, q[j], NA_REAL);
    }
  });
}

extern "C" SEXP linear_interpolate_3(SEXP points, SEXP values, SEXP queries) {
  const R_xlen_t n = tavrel::checked_sample_count(points, values, queries, 3,
                                                  "linear_interpolate_3");
  const R_xlen_t m = Rf_xlength(queries) / 3;
  return tavrel::run_guarded(m, [&](double* out, tavrel::Interrupt_check& interrupt) {
    Valued_triangulation triangulation;
    insert_samples(triangulation, REAL(points), REAL(values), n, interrupt);
    const double* q = REAL(queries);
    for (R_xlen_t j = 0; j < m; ++j, q += 3) {
      interrupt();
      out[j] = interpolate_in_space(triangulation, q, NA_REAL);
    }
  });
}
