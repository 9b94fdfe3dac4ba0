// Orders points so that neighbours in space are mostly neighbours in the
// list: walks and insertions in this order start near their goal.
#ifndef TAVREL_CORE_SPATIAL_ORDER_H
#define TAVREL_CORE_SPATIAL_ORDER_H

#include <CGAL/double.h>
#include <CGAL/spatial_sort.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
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

// An unsigned key that orders as the double x does, -0 and 0 alike.
inline std::uint64_t order_key(double x) {
  x += 0.0;  // -0 becomes 0
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits >> 63 ? ~bits : bits | (std::uint64_t(1) << 63);
}

// Indices of the finite numbers in x[0 .. count-1], in increasing order of x
// and in index order within a tie: the spatial order on a line. A radix sort,
// 16 bits a pass; a pass in which all keys agree is skipped.
inline std::vector<std::ptrdiff_t> sorted_order(const double* x, std::ptrdiff_t count) {
  struct Entry {
    std::uint64_t key;
    std::ptrdiff_t index;
  };
  std::vector<Entry> entries, sorted;
  entries.reserve(count);
  for (std::ptrdiff_t i = 0; i < count; ++i)
    if (std::isfinite(x[i])) entries.push_back(Entry{order_key(x[i]), i});
  sorted.resize(entries.size());
  std::vector<std::size_t> start(1 << 16);
  for (int shift = 0; shift < 64; shift += 16) {
    std::fill(start.begin(), start.end(), 0);
    for (const Entry& e : entries) ++start[(e.key >> shift) & 0xffff];
    if (std::find(start.begin(), start.end(), entries.size()) != start.end()) continue;
    std::size_t position = 0;
    for (std::size_t& s : start) position += std::exchange(s, position);
    for (const Entry& e : entries) sorted[start[(e.key >> shift) & 0xffff]++] = e;
    entries.swap(sorted);
  }
  std::vector<std::ptrdiff_t> order;
  order.reserve(entries.size());
  for (const Entry& e : entries) order.push_back(e.index);
  return order;
}

// Indices of the points whose coordinates are all finite, in spatial order.
// The middle policy selects no medians but splits every box it sorts into all
// 2^d cells, however few points it holds: past a few dimensions that costs
// more than medians (in 28, half a minute and gigabytes for 20 points), and
// from 31 on CGAL's int 2^d overflows. The median policy splits only as
// often as there are points.
inline std::vector<std::ptrdiff_t> spatial_order(const double* coordinates,
                                                 std::ptrdiff_t count,
                                                 int dimension) {
  if (dimension == 1) return sorted_order(coordinates, count);
  std::vector<std::ptrdiff_t> order;
  order.reserve(count);
  for (std::ptrdiff_t i = 0; i < count; ++i)
    if (all_finite(coordinates + i * dimension, dimension)) order.push_back(i);
  if (order.size() < 2) return order;
  const Indexed_points points(coordinates, dimension);
  if (dimension <= 6)
    CGAL::spatial_sort(order.begin(), order.end(), points, CGAL::Hilbert_sort_middle_policy());
  else
    CGAL::spatial_sort(order.begin(), order.end(), points, CGAL::Hilbert_sort_median_policy());
  return order;
}

}  // namespace tavrel

#endif
