// Spatial orders of points, compiled once: CGAL's spatial sort is the same
// for every triangulation.
#include "cgal_failure.h"

#include "spatial_order.h"

#include <CGAL/double.h>
#include <CGAL/spatial_sort.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

// Lets CGAL's spatial sort order point indices by the coordinates in a
// point-major array, so that no point has to be copied for the sort, and
// polls for each coordinate it reads (a sort that throws leaves a
// permutation).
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
    Poll& poll;
    bool operator()(Point_d a, Point_d b, int axis) const {
      poll();
      return coordinates[a * dimension + axis] < coordinates[b * dimension + axis];
    }
  };

  struct Compute_coordinate_d {
    const double* coordinates;
    int dimension;
    Poll& poll;
    double operator()(Point_d a, int axis) const {
      poll();
      return coordinates[a * dimension + axis];
    }
  };

  Indexed_points(const double* coordinates, int dimension, Poll& poll)
      : coordinates_(coordinates), dimension_(dimension), poll_(poll) {}

  Point_dimension_d point_dimension_d_object() const { return {dimension_}; }
  Less_coordinate_d less_coordinate_d_object() const {
    return {coordinates_, dimension_, poll_};
  }
  Compute_coordinate_d compute_coordinate_d_object() const {
    return {coordinates_, dimension_, poll_};
  }

 private:
  const double* coordinates_;
  int dimension_;
  Poll& poll_;
};

void no_check(void*) {}

}  // namespace

// Indices of the finite numbers in x[0 .. count-1], in increasing order of x
// and in index order within a tie: the spatial order on a line. A radix sort,
// 16 bits a pass; a pass in which all keys agree is skipped.
std::vector<std::ptrdiff_t> sorted_order(const double* x, std::ptrdiff_t count) {
  std::vector<Keyed> entries, sorted;
  entries.reserve(count);
  for (std::ptrdiff_t i = 0; i < count; ++i)
    if (std::isfinite(x[i])) entries.push_back(Keyed{order_key(x[i]), i});
  sorted.resize(entries.size());
  std::vector<std::size_t> start(1 << 16);
  for (int shift = 0; shift < 64; shift += 16) {
    std::fill(start.begin(), start.end(), 0);
    for (const Keyed& e : entries) ++start[(e.key >> shift) & 0xffff];
    if (std::find(start.begin(), start.end(), entries.size()) != start.end()) continue;
    std::size_t position = 0;
    for (std::size_t& s : start) position += std::exchange(s, position);
    for (const Keyed& e : entries) sorted[start[(e.key >> shift) & 0xffff]++] = e;
    entries.swap(sorted);
  }
  std::vector<std::ptrdiff_t> order;
  order.reserve(entries.size());
  for (const Keyed& e : entries) order.push_back(e.index);
  return order;
}

// Indices of the points whose coordinates are all finite, in spatial order.
// The middle policy selects no medians but splits every box it sorts into all
// 2^d cells, however few points it holds: past a few dimensions that costs
// more than medians (in 28, half a minute and gigabytes for 20 points), and
// from 31 on CGAL's int 2^d overflows. The median policy splits only as
// often as there are points.
std::vector<std::ptrdiff_t> spatial_order(const double* coordinates, std::ptrdiff_t count,
                                          int dimension, Poll* poll) {
  if (dimension == 1) return sorted_order(coordinates, count);
  std::vector<std::ptrdiff_t> order;
  order.reserve(count);
  for (std::ptrdiff_t i = 0; i < count; ++i)
    if (all_finite(coordinates + i * dimension, dimension)) order.push_back(i);
  if (order.size() < 2) return order;
  Poll unpolled(&no_check, nullptr);
  const Indexed_points points(coordinates, dimension, poll ? *poll : unpolled);
  if (dimension <= 6)
    CGAL::spatial_sort(order.begin(), order.end(), points, CGAL::Hilbert_sort_middle_policy());
  else
    CGAL::spatial_sort(order.begin(), order.end(), points, CGAL::Hilbert_sort_median_policy());
  return order;
}

}  // namespace tavrel
