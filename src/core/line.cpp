// Samples on a line: sorted abscissae, searched from the previous query's place.
#include "cgal_failure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "spatial_order.h"
#include "structures.h"

namespace tavrel {

namespace {

bool finite_and_sorted(const double* x, std::ptrdiff_t n) {
  for (std::ptrdiff_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i]) || (i > 0 && x[i] < x[i - 1])) return false;
  return true;
}

// The first position whose abscissa is not less than q, or n: a binary
// search without branches, whose loads do not wait on comparisons.
std::size_t lower_bound(const double* x, std::size_t n, double q) {
  if (n == 0) return 0;
  const double* base = x;
  while (n > 1) {
    const std::size_t half = n / 2;
    base += static_cast<std::size_t>(base[half - 1] < q) * half;  // no branch to mispredict
    n -= half;
  }
  return static_cast<std::size_t>(base - x) + (*base < q);
}

// The same bound, found from `near`, the bound of a query close to q: the
// search gallops away from it and costs the logarithm of the distance.
std::size_t lower_bound_near(const double* x, std::size_t n, double q, std::size_t near) {
  std::size_t lo, hi;  // the bound lies in [lo, hi]
  std::size_t step = 1;
  if (near > 0 && !(x[near - 1] < q)) {
    hi = near - 1;  // x[hi] >= q
    while (hi >= step && !(x[hi - step] < q)) {
      hi -= step;
      step *= 2;
    }
    lo = hi >= step ? hi - step + 1 : 0;
  } else {
    lo = near;  // everything before lo is below q
    while (lo + step <= n && x[lo + step - 1] < q) {
      lo += step;
      step *= 2;
    }
    hi = std::min(lo + step - 1, n);
  }
  return lo + lower_bound(x + lo, hi - lo, q);
}

class Line {
 public:
  // Each search starts from the bound of the query before it, which sorted
  // queries make close.
  struct Walk {
    explicit Walk(const Line&) {}
    std::size_t hint = 0;
  };
  // Abscissae that come sorted are only copied; otherwise they are sorted
  // stably, so that within a tie the order is the input order.
  Line(const Samples& samples, Poll&) {
    const double* x = samples.coordinates;
    const std::ptrdiff_t n = samples.count;
    if (finite_and_sorted(x, n)) {
      x_.assign(x, x + n);
      return;
    }
    sample_ = sorted_order(x, n);
    x_.reserve(sample_.size());
    for (std::ptrdiff_t i : sample_) x_.push_back(x[i]);
  }

  // Sorted queries save cache misses only where the abscissae outgrow the
  // cache (1 MB of them); below that the sort costs more than the searches.
  bool sorts_queries() const { return x_.size() > (std::size_t(1) << 17); }
  bool locates_concurrently() const { return true; }

  // Linear between the neighbours x[k-1] < q <= x[k]: the domain is
  // (x_min, x_max].
  void locate(const double* q, Walk& walk, const Slot& slot) const {
    const std::size_t k = sorts_queries()
                              ? lower_bound_near(x_.data(), x_.size(), *q, walk.hint)
                              : lower_bound(x_.data(), x_.size(), *q);
    walk.hint = k;
    if (k == 0 || k == x_.size()) {
      *slot.corners = 0;
      return;
    }
    on_segment(k, *q, slot);
  }

  // q's weights on the segment from x[k - 1] to x[k] (beyond it too).
  void on_segment(std::size_t k, double q, const Slot& slot) const {
    const double t = (x_[k] - q) / (x_[k] - x_[k - 1]);
    *slot.corners = 2;
    slot.samples[0] = sample(k - 1);
    slot.samples[1] = sample(k);
    slot.weights[0] = t;
    slot.weights[1] = 1 - t;
  }

  // The end segment's line at q beyond it: below the first abscissa the
  // segment that queries just above it take, from the last sample of a tie
  // there; above the last, the segment that ends at the first of its tie.
  void extend_segment(double q, bool below, const Slot& slot) const {
    on_segment(below ? upper_bound_of_front() : lower_bound(x_.data(), x_.size(), x_.back()), q,
               slot);
  }

  // The first position past the tie at the first abscissa.
  std::size_t upper_bound_of_front() const {
    return static_cast<std::size_t>(std::upper_bound(x_.begin(), x_.end(), x_.front()) -
                                    x_.begin());
  }

  int affine_dimension() const {
    if (x_.empty()) return -1;
    return x_.front() < x_.back() ? 1 : 0;
  }

  // Every sample keeps its abscissa: ties make steps.
  std::ptrdiff_t vertex_count() const { return static_cast<std::ptrdiff_t>(x_.size()); }

  // The segments between neighbouring abscissae: from the last sample of a
  // tie to the first of the next, as locate() blends them.
  void simplices(std::vector<std::ptrdiff_t>& corners) const {
    if (affine_dimension() == 0) corners.push_back(sample(0));
    for (std::size_t k = 1; k < x_.size(); ++k)
      if (x_[k - 1] < x_[k]) {
        corners.push_back(sample(k - 1));
        corners.push_back(sample(k));
      }
  }

  // On a line the nearest sample and the nearest point of the hull are the
  // same: the end of the interval, with the first sample of a tie there.
  void locate_outside(const double* q, Walk&, const Slot& slot, const Outside& outside) const {
    if (x_.empty()) return;
    const bool below = *q <= x_.front();
    const double distance = below ? x_.front() - *q : *q - x_.back();
    *slot.distance = distance;
    const bool within = distance <= outside.tolerance;
    if (outside.rule == Outside::Rule::none && !within) return;
    // The first abscissa closes the domain (min x, max x] here.
    *slot.how = distance == 0 ? How::inside : within ? How::tolerance : how_of(outside.rule);
    if (outside.rule == Outside::Rule::linear && !within && x_.front() < x_.back()) {
      extend_segment(*q, below, slot);
      return;
    }
    *slot.corners = 1;
    slot.samples[0] = sample(below ? 0 : lower_bound(x_.data(), x_.size(), x_.back()));
    slot.weights[0] = 1.0;
  }

  // On a line the nearest sample is the nearest point of the boundary.
  static How how_of(Outside::Rule rule) {
    return rule == Outside::Rule::nearest ? How::nearest
           : rule == Outside::Rule::linear ? How::linear : How::boundary;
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
  return build_structure<Line>(samples, poll);
}

}  // namespace tavrel
