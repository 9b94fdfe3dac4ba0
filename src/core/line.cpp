// Samples on a line: sorted abscissae and a binary search per query.
#include "cgal_failure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "structures.h"

namespace tavrel {

namespace {

// One sample on the line: its abscissa and its index among the samples.
struct Vertex {
  double x;
  std::ptrdiff_t sample;
};

bool operator<(const Vertex& a, const Vertex& b) { return a.x < b.x; }

bool finite_and_sorted(const double* x, std::ptrdiff_t n) {
  for (std::ptrdiff_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i]) || (i > 0 && x[i] < x[i - 1])) return false;
  return true;
}

// The first position whose abscissa is not less than q, or n: a binary
// search without branches, whose loads do not wait on comparisons. A NaN q
// compares false everywhere and gives 0.
std::size_t lower_bound(const double* x, std::size_t n, double q) {
  if (n == 0) return 0;
  const double* base = x;
  while (n > 1) {
    const std::size_t half = n / 2;
    base = base[half - 1] < q ? base + half : base;
    n -= half;
  }
  return static_cast<std::size_t>(base - x) + (*base < q);
}

class Line {
 public:
  struct Walk {
    explicit Walk(const Line&) {}
    int hint = 0;  // a search on a line starts from nothing
  };
  static constexpr bool spatial_queries = false;

  // Abscissae that come sorted are only copied; otherwise they are sorted
  // stably, so that within a tie the order is the input order.
  Line(const Samples& samples, Poll&) {
    const double* x = samples.coordinates;
    const std::ptrdiff_t n = samples.count;
    if (finite_and_sorted(x, n)) {
      x_.assign(x, x + n);
      return;
    }
    std::vector<Vertex> vertices;
    vertices.reserve(n);
    for (std::ptrdiff_t i = 0; i < n; ++i)
      if (std::isfinite(x[i])) vertices.push_back(Vertex{x[i], i});
    std::stable_sort(vertices.begin(), vertices.end());
    x_.reserve(vertices.size());
    sample_.reserve(vertices.size());
    for (const Vertex& v : vertices) {
      x_.push_back(v.x);
      sample_.push_back(v.sample);
    }
  }

  // Linear between the neighbours x[k-1] < q <= x[k]: the domain is
  // (x_min, x_max].
  void locate(const double* q, Walk&, const Slot& slot) const {
    const std::size_t k = lower_bound(x_.data(), x_.size(), *q);
    if (k == 0 || k == x_.size()) {
      *slot.corners = 0;
      return;
    }
    const double t = (x_[k] - *q) / (x_[k] - x_[k - 1]);
    *slot.corners = 2;
    slot.samples[0] = sample(k - 1);
    slot.samples[1] = sample(k);
    slot.weights[0] = t;
    slot.weights[1] = 1 - t;
  }

 private:
  std::ptrdiff_t sample(std::size_t position) const {
    return sample_.empty() ? static_cast<std::ptrdiff_t>(position) : sample_[position];
  }

  std::vector<double> x_;
  std::vector<std::ptrdiff_t> sample_;  // empty when x_ is in input order
};

}  // namespace

std::unique_ptr<Sample_structure> build_line(const Samples& samples, Poll& poll) {
  return std::unique_ptr<Sample_structure>(new Structure<Line>(samples, poll));
}

}  // namespace tavrel
