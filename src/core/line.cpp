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
  Line(const Samples& samples, Poll&) : max_edge_(samples.max_edge) {
    const double* x = samples.coordinates;
    const std::ptrdiff_t n = samples.count;
    if (finite_and_sorted(x, n)) {
      x_.assign(x, x + n);
    } else {
      sample_ = sorted_order(x, n);
      x_.reserve(sample_.size());
      for (std::ptrdiff_t i : sample_) x_.push_back(x[i]);
    }
    if (max_edge_ != HUGE_VAL) find_kept_segments();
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
    if (k == 0 || k == x_.size() || too_long(k)) {
      *slot.corners = 0;
      return;
    }
    on_segment(k, *q, slot);
  }

  // q's weights on the segment from x[k - 1] to x[k] (beyond it too).
  void on_segment(std::size_t k, double q, const Slot& slot) const {
    const double t = left_weight(x_[k - 1], x_[k], q);
    *slot.corners = 2;
    slot.samples[0] = sample(k - 1);
    slot.samples[1] = sample(k);
    slot.weights[0] = t;
    slot.weights[1] = 1 - t;
  }

  // (b - q) / (b - a); where a difference overflows, that of the halves,
  // which are exact there.
  static double left_weight(double a, double b, double q) {
    const double to_q = b - q, span = b - a;
    if (std::isinf(to_q) || std::isinf(span)) return (b / 2 - q / 2) / (b / 2 - a / 2);
    return to_q / span;
  }

  int affine_dimension() const {
    if (x_.empty()) return -1;
    return x_.front() < x_.back() ? 1 : 0;
  }

  // Every sample keeps its abscissa: ties make steps.
  std::ptrdiff_t vertex_count() const { return static_cast<std::ptrdiff_t>(x_.size()); }

  // The segments between neighbouring abscissae: from the last sample of a
  // tie to the first of the next, as locate() blends them; with `dropped`
  // also those too long.
  void simplices(std::vector<std::ptrdiff_t>& corners, bool dropped) const {
    if (affine_dimension() == 0) corners.push_back(sample(0));
    for (std::size_t k = 1; k < x_.size(); ++k)
      if (x_[k - 1] < x_[k] && (dropped || !too_long(k))) {
        corners.push_back(sample(k - 1));
        corners.push_back(sample(k));
      }
  }

  std::ptrdiff_t dropped_count() const {
    std::ptrdiff_t count = 0;
    for (std::size_t k = 1; k < x_.size() && max_edge_ != HUGE_VAL; ++k) count += too_long(k);
    return count;
  }

  // Outside the domain, q's lower bound in walk.hint: the nearest point of
  // the domain is an end of a kept segment, with the first sample of a tie
  // there; "linear" extends that segment. Without segments too long that
  // point is the nearest sample.
  void locate_outside(const double* q, Walk& walk, const Slot& slot, const Outside& outside) const {
    if (x_.empty()) return;
    const End end = nearest_end(*q, walk.hint);
    const bool nearest = outside.rule == Outside::Rule::nearest;
    if (end.position == x_.size()) {  // every segment is too long
      if (nearest) nearest_sample(*q, walk.hint, slot);
      return;
    }
    *slot.distance = end.distance;
    const bool within = end.distance <= outside.tolerance;
    if (outside.rule == Outside::Rule::none && !within) return;
    // The first abscissa closes the domain (min x, max x] here.
    *slot.how = end.distance == 0 ? How::inside : within ? How::tolerance : how_of(outside.rule);
    // At the left end of a segment its weights are 1 and 0: the sample's
    // value, and the segment's slope. The first sample of a tie there has no
    // segment: the step beyond it begins at the last.
    const bool begins = end.segment < x_.size() && end.segment == end.position + 1;
    if (end.distance == 0 && begins) {
      on_segment(end.segment, *q, slot);
    } else if (within || end.distance == 0) {
      at_sample(end.position, slot);
    } else if (nearest) {
      nearest_sample(*q, walk.hint, slot);
    } else if (outside.rule == Outside::Rule::linear && end.segment != x_.size()) {
      on_segment(end.segment, *q, slot);
    } else {
      at_sample(end.position, slot);
    }
  }

  static How how_of(Outside::Rule rule) {
    return rule == Outside::Rule::nearest ? How::nearest
           : rule == Outside::Rule::linear ? How::linear : How::boundary;
  }

 private:
  // The nearest point of the domain: the first position of its abscissa,
  // the kept segment it ends (that from k - 1 to k is segment k; x_.size()
  // for none, as on samples at one abscissa) and its distance. Position
  // x_.size() where no segment is kept.
  struct End {
    std::size_t position, segment;
    double distance;
  };

  // For q outside the domain whose lower bound is k: the end of the nearest
  // kept segment below q or above it, the lower where they tie.
  End nearest_end(double q, std::size_t k) const {
    const std::size_t n = x_.size();
    if (affine_dimension() == 0) return {0, n, std::fabs(q - x_.front())};
    const std::size_t below = k > 0 ? segment_at_or_before(k - 1) : n,
                      above = k + 1 < n ? segment_at_or_after(k + 1) : n;
    const double to_below = below < n ? q - x_[below] : HUGE_VAL,
                 to_above = above < n ? x_[above - 1] - q : HUGE_VAL;
    if (below < n && !(to_above < to_below)) return {below, below, to_below};
    if (above < n) return {first_at(above - 1), above, to_above};
    return {n, n, 0};
  }

  // The last kept segment that ends at or before position p, or x_.size().
  std::size_t segment_at_or_before(std::size_t p) const {
    if (max_edge_ != HUGE_VAL) return kept_before_[p];
    const std::size_t k = first_at(p);
    return k > 0 ? k : x_.size();
  }

  // The first kept segment that begins at or after position p - 1, or
  // x_.size().
  std::size_t segment_at_or_after(std::size_t p) const {
    if (max_edge_ != HUGE_VAL) return kept_after_[p];
    return static_cast<std::size_t>(std::upper_bound(x_.begin(), x_.end(), x_[p - 1]) -
                                    x_.begin());
  }

  // The first position of the tie at position p.
  std::size_t first_at(std::size_t p) const { return lower_bound(x_.data(), x_.size(), x_[p]); }

  // Whether segment k, from position k - 1 to k, is too long for the domain.
  bool too_long(std::size_t k) const { return x_[k] - x_[k - 1] > max_edge_; }

  void find_kept_segments() {
    const std::size_t n = x_.size();
    kept_before_.assign(n, n);
    kept_after_.assign(n + 1, n);
    const auto kept = [this](std::size_t k) { return x_[k - 1] < x_[k] && !too_long(k); };
    for (std::size_t k = 1; k < n; ++k) kept_before_[k] = kept(k) ? k : kept_before_[k - 1];
    for (std::size_t k = n; k-- > 1;) kept_after_[k] = kept(k) ? k : kept_after_[k + 1];
  }

  // The nearer of the samples around q, whose lower bound is k, the lower
  // where they tie; the first of a tie.
  void nearest_sample(double q, std::size_t k, const Slot& slot) const {
    const bool lower = k == x_.size() || (k > 0 && !(x_[k] - q < q - x_[k - 1]));
    at_sample(lower ? first_at(k - 1) : k, slot);
  }

  void at_sample(std::size_t position, const Slot& slot) const {
    *slot.corners = 1;
    slot.samples[0] = sample(position);
    slot.weights[0] = 1.0;
  }

  std::ptrdiff_t sample(std::size_t position) const {
    return sample_.empty() ? static_cast<std::ptrdiff_t>(position) : sample_[position];
  }

  double max_edge_;  // HUGE_VAL: every segment is kept
  std::vector<double> x_;
  std::vector<std::ptrdiff_t> sample_;  // empty when x_ is in input order
  // With segments too long: for each position, segment_at_or_before() and
  // segment_at_or_after().
  std::vector<std::size_t> kept_before_, kept_after_;
};

}  // namespace

std::unique_ptr<Sample_structure> build_line(const Samples& samples, Poll& poll) {
  return build_structure<Line>(samples, poll);
}

}  // namespace tavrel
