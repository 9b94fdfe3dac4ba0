// Spatial orders of points, compiled once: CGAL's spatial sort is the same
// for every triangulation.
#include "cgal_failure.h"

#include "spatial_order.h"

#include <CGAL/double.h>
#include <CGAL/spatial_sort.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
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

// The transform read level by level from the top: which axis of the cell
// each axis of the curve is below the levels read, which of them run
// backwards, and whether the key's bits are inverted.
struct Hilbert_state {
  explicit Hilbert_state(int dimension) : d(dimension) {
    for (int i = 0; i < d; ++i) axis[i] = i;
  }

  // The key's bits at the next level down from the cell's bits there (axis i
  // at bit d - 1 - i, as in the key); the state becomes that of the level.
  unsigned descend(unsigned cell_bits) {
    unsigned digit = 0, gray = 0;
    for (int i = 0; i < d; ++i) {
      const unsigned bit = ((cell_bits >> (d - 1 - axis[i])) ^ (reversed >> i)) & 1;
      gray ^= bit;
      digit = digit << 1 | (gray ^ parity);
      if (bit) {  // below, the first axis runs backwards
        reversed ^= 1;
      } else {  // below, the first axis and axis i trade places
        std::swap(axis[0], axis[i]);
        if (((reversed ^ (reversed >> i)) & 1) != 0) reversed ^= 1u | 1u << i;
      }
    }
    parity ^= gray;
    return digit;
  }

  // What tells the state from the others.
  unsigned code() const {
    unsigned c = parity;
    for (int i = 0; i < d; ++i) c = (c << 2 | axis[i]) << 1 | ((reversed >> i) & 1);
    return c;
  }

  int d;
  unsigned axis[3];
  unsigned reversed = 0, parity = 0;
};

}  // namespace

// The states in the order first met from the top, then the entries of each
// table.
Hilbert_table::Hilbert_table(int d) {
  std::vector<Hilbert_state> states(1, Hilbert_state(d));
  std::map<unsigned, unsigned> number{{states[0].code(), 0}};
  auto number_of = [&](const Hilbert_state& s) {
    const auto found = number.emplace(s.code(), static_cast<unsigned>(states.size()));
    if (found.second) states.push_back(s);
    return found.first->second;
  };
  for (std::size_t s = 0; s < states.size(); ++s)
    for (unsigned bits = 0; bits < (1u << d); ++bits) {
      Hilbert_state below = states[s];
      below.descend(bits);
      number_of(below);
    }
  for (int levels = 1; levels <= hilbert_levels(d); ++levels) {
    const int width = d * levels;
    std::vector<std::uint16_t>& entries = entries_[levels];
    entries.resize(states.size() << width);
    for (std::size_t s = 0; s < states.size(); ++s)
      for (unsigned bits = 0; bits < (1u << width); ++bits) {
        Hilbert_state below = states[s];
        unsigned key = 0;
        for (int level = levels - 1; level >= 0; --level)
          key = key << d | below.descend((bits >> (d * level)) & ((1u << d) - 1));
        entries[s << width | bits] = static_cast<std::uint16_t>(key | number_of(below) << width);
      }
  }
}

const Hilbert_table& Hilbert_table::of(int d) {
  static const Hilbert_table plane(2), space(3);
  return d == 2 ? plane : space;
}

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
