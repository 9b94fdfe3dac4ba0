// The query points of a call: scattered points, or the nodes of a regular
// grid that are never stored.
#ifndef TAVREL_CORE_QUERIES_H
#define TAVREL_CORE_QUERIES_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "poll.h"

namespace tavrel {

class Query_points {
 public:
  // `count` points of `dimension` coordinates, point-major.
  Query_points(int dimension, const double* coordinates, std::ptrdiff_t count)
      : dimension_(dimension), coordinates_(coordinates), count_(count) {}

  // `count` points of `dimension` coordinates held coordinate by coordinate
  // (column-major, as R holds a matrix), copied point-major on up to
  // `threads` threads.
  static Query_points from_columns(int dimension, const double* columns, std::ptrdiff_t count,
                                   int threads, Poll& poll);

  // The nodes of the grid spanned by `axes` (axis i holds lengths[i]
  // coordinates), numbered with the first axis fastest.
  Query_points(std::vector<const double*> axes, std::vector<std::ptrdiff_t> lengths)
      : dimension_(static_cast<int>(axes.size())), coordinates_(nullptr),
        count_(node_count(lengths)), axes_(std::move(axes)), lengths_(std::move(lengths)) {}

  int dimension() const { return dimension_; }
  std::ptrdiff_t count() const { return count_; }
  bool is_grid() const { return coordinates_ == nullptr; }
  const double* point(std::ptrdiff_t j) const { return coordinates_ + j * dimension_; }
  const double* coordinates() const { return coordinates_; }
  const double* axis(int i) const { return axes_[i]; }
  std::ptrdiff_t axis_length(int i) const { return lengths_[i]; }

 private:
  static std::ptrdiff_t node_count(const std::vector<std::ptrdiff_t>& lengths) {
    std::ptrdiff_t count = 1;
    for (std::ptrdiff_t length : lengths) count *= length;
    return count;
  }

  int dimension_;
  const double* coordinates_;
  std::shared_ptr<const double[]> copy_;  // what coordinates_ points into, if a copy
  std::ptrdiff_t count_;
  std::vector<const double*> axes_;
  std::vector<std::ptrdiff_t> lengths_;
};

}  // namespace tavrel

#endif
