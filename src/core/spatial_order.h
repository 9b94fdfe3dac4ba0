// Orders points so that neighbours in space are mostly neighbours in the
// list: walks and insertions in this order start near their goal.
#ifndef TAVREL_CORE_SPATIAL_ORDER_H
#define TAVREL_CORE_SPATIAL_ORDER_H

#include <CGAL/double.h>
#include <CGAL/spatial_sort.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace tavrel {

inline bool all_finite(const double* x, int dimension) {
  for (int i = 0; i < dimension; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

// Lets CGAL's spatial sort order point indices by the coordinates in a
// point-major array, so that no point has to be copied for the sort.
class Indexed_points {
 public:
  typedef std::ptrdiff_t Point_d;

  struct Point_dimension_d {
    int dimension;
    int operator()(Point_d) const { return dimension; }
  };

  struct Less_coordinate_d {
    const double* coordinates;
    int dimension;
    bool operator()(Point_d a, Point_d b, int axis) const {
      return coordinates[a * dimension + axis] < coordinates[b * dimension + axis];
    }
  };

  struct Compute_coordinate_d {
    const double* coordinates;
    int dimension;
    double operator()(Point_d a, int axis) const { return coordinates[a * dimension + axis]; }
  };

  Indexed_points(const double* coordinates, int dimension)
      : coordinates_(coordinates), dimension_(dimension) {}

  Point_dimension_d point_dimension_d_object() const { return {dimension_}; }
  Less_coordinate_d less_coordinate_d_object() const {
    return {coordinates_, dimension_};
  }
  Compute_coordinate_d compute_coordinate_d_object() const {
    return {coordinates_, dimension_};
  }

 private:
  const double* coordinates_;
  int dimension_;
};

// Indices of the points whose coordinates are all finite, in spatial order.
inline std::vector<std::ptrdiff_t> spatial_order(const double* coordinates,
                                                 std::ptrdiff_t count,
                                                 int dimension) {
  std::vector<std::ptrdiff_t> order;
  order.reserve(count);
  for (std::ptrdiff_t i = 0; i < count; ++i)
    if (all_finite(coordinates + i * dimension, dimension)) order.push_back(i);
  if (order.size() > 1)
    CGAL::spatial_sort(order.begin(), order.end(),
                       Indexed_points(coordinates, dimension),
                       CGAL::Hilbert_sort_middle_policy());
  return order;
}

}  // namespace tavrel

#endif
