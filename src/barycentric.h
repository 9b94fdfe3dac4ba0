// Barycentric weights of a point in a simplex, by one LU solve in LAPACK.
#ifndef TAVREL_BARYCENTRIC_H
#define TAVREL_BARYCENTRIC_H

#include <cmath>
#include <vector>

#include <R_ext/Lapack.h>

#include "r_boundary.h"

// Weights w_0 ... w_k of `point` in the k-simplex `corners[0 .. k]`, read on
// coordinates 0 ... k-1: p = sum w_j c_j and sum w_j = 1. Corner k is the
// reference; the system solved is sum_{j<k} w_j (c_j - c_k) = p - c_k.
// Throws tavrel::Failure("Bad matrix") when LAPACK meets a zero pivot.
template <class Point>
std::vector<double> find_barycentric_coords(unsigned k, const Point& point,
                                            const std::vector<Point>& corners) {
  std::vector<double> weights(k + 1, 0.0);
  if (k == 0) {  // a single corner: LAPACK takes no system of order 0
    weights[0] = 1.0;
    return weights;
  }
  const Point& reference = corners[k];
  std::vector<double> edges(static_cast<std::size_t>(k) * k, 0.0);  // column-major
  for (unsigned j = 0; j < k; ++j)
    for (unsigned i = 0; i < k; ++i)
      edges[j * k + i] = corners[j][i] - reference[i];
  for (unsigned i = 0; i < k; ++i) weights[i] = point[i] - reference[i];

  std::vector<int> pivots(k, 0);
  int order = static_cast<int>(k), columns = 1, info = 0;
  F77_CALL(dgesv)(&order, &columns, edges.data(), &order, pivots.data(),
                  weights.data(), &order, &info);
  if (info != 0) throw tavrel::Failure("Bad matrix");

  double sum = 0.0;
  for (unsigned i = 0; i < k; ++i) sum += weights[i];
  weights[k] = 1.0 - sum;
  return weights;
}

namespace tavrel {

// A point seen on a few chosen coordinates only.
struct Projected_point {
  std::vector<double> coordinates;
  double operator[](unsigned i) const { return coordinates[i]; }
};

// The k coordinates (of `dimension`) on which the k-simplex `corners` is
// least flat: the pivot rows of a row-pivoted elimination of its edges.
template <class Point>
std::vector<unsigned> spanning_coordinates(unsigned k, unsigned dimension,
                                           const std::vector<Point>& corners) {
  std::vector<double> edges(static_cast<std::size_t>(dimension) * k);  // row-major
  for (unsigned i = 0; i < dimension; ++i)
    for (unsigned j = 0; j < k; ++j)
      edges[i * k + j] = corners[j][i] - corners[k][i];
  std::vector<unsigned> rows(dimension);
  for (unsigned i = 0; i < dimension; ++i) rows[i] = i;

  for (unsigned j = 0; j < k; ++j) {
    unsigned best = j;
    for (unsigned r = j + 1; r < dimension; ++r)
      if (std::fabs(edges[rows[r] * k + j]) > std::fabs(edges[rows[best] * k + j]))
        best = r;
    std::swap(rows[j], rows[best]);
    const double pivot = edges[rows[j] * k + j];
    if (pivot == 0.0) continue;  // degenerate: the solve will say so
    for (unsigned r = j + 1; r < dimension; ++r) {
      const double factor = edges[rows[r] * k + j] / pivot;
      for (unsigned c = j; c < k; ++c)
        edges[rows[r] * k + c] -= factor * edges[rows[j] * k + c];
    }
  }
  rows.resize(k);
  return rows;
}

template <class Point>
Projected_point project(const Point& point, const std::vector<unsigned>& axes) {
  Projected_point projected;
  projected.coordinates.reserve(axes.size());
  for (unsigned axis : axes) projected.coordinates.push_back(point[axis]);
  return projected;
}

template <class Point>
bool same_point(unsigned dimension, const Point& a, const Point& b) {
  for (unsigned i = 0; i < dimension; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Weights of `point` in the k-simplex `corners[0 .. k]` of a space of
// `dimension` coordinates. A full-dimensional simplex is solved as it is; a
// lower-dimensional one on the coordinates where it is not flat, so that its
// weights do not depend on how it lies against the axes. `point` must lie in
// the simplex's affine hull.
template <class Point>
std::vector<double> simplex_weights(unsigned k, unsigned dimension,
                                    const Point& point,
                                    const std::vector<Point>& corners) {
  // At a corner the weights are exact, however thin the simplex: a solve on
  // a nearly flat one can be far off there.
  for (unsigned j = 0; j <= k; ++j)
    if (same_point(dimension, point, corners[j])) {
      std::vector<double> weights(k + 1, 0.0);
      weights[j] = 1.0;
      return weights;
    }
  if (k == dimension) return find_barycentric_coords(k, point, corners);
  const std::vector<unsigned> axes = spanning_coordinates(k, dimension, corners);
  std::vector<Projected_point> projected_corners;
  projected_corners.reserve(k + 1);
  for (unsigned j = 0; j <= k; ++j)
    projected_corners.push_back(project(corners[j], axes));
  return find_barycentric_coords(k, project(point, axes), projected_corners);
}

}  // namespace tavrel

#endif
