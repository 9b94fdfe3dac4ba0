// Samples too few to span their space: n samples span at most n - 1
// dimensions, and CGAL's location within a flat of many dimensions costs
// exact arithmetic on matrices of all of them. The triangulation is built
// in the flat instead, in the coordinates of an orthonormal frame of it; a
// query reaches it only if it lies on the flat, exactly, as CGAL's own
// location in a flat decides. Off the flat a query is outside, or gets the
// nearest sample.
#include "cgal_failure.h"

#include <CGAL/Epick_d.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "sample_vertex.h"
#include "spatial_order.h"
#include "structures.h"

namespace tavrel {

namespace {

// The sign of the orientation of `count` + 1 points of `count` coordinates
// each (row-major), exactly.
int orientation_sign(const std::vector<double>& rows, int count) {
  if (count == 1) return (rows[1] > rows[0]) - (rows[1] < rows[0]);
  if (count == 2) {
    typedef CGAL::Exact_predicates_inexact_constructions_kernel::Point_2 Point_2;
    return CGAL::orientation(Point_2(rows[0], rows[1]), Point_2(rows[2], rows[3]),
                             Point_2(rows[4], rows[5]));
  }
  typedef CGAL::Epick_d<CGAL::Dynamic_dimension_tag> K;
  std::vector<K::Point_d> points;
  points.reserve(count + 1);
  for (int i = 0; i <= count; ++i)
    points.emplace_back(rows.begin() + i * count, rows.begin() + (i + 1) * count);
  return K().orientation_d_object()(points.begin(), points.end());
}

// The affine flat the samples span: k + 1 samples that span it, and k axes
// on which their coordinates alone span it too. A point lies on the flat if,
// for every other axis, it and the k + 1 samples, on those k axes and that
// one, are not in general position.
class Affine_flat {
 public:
  Affine_flat(int d, const double* coordinates) : d_(d), coordinates_(coordinates) {}

  int dimension() const { return static_cast<int>(axes_.size()); }
  const std::vector<std::ptrdiff_t>& basis() const { return basis_; }

  // Adds sample i if it lies off the flat.
  void extend(std::ptrdiff_t i, std::vector<double>& rows) {
    const double* x = coordinates_ + i * d_;
    if (basis_.empty()) {
      basis_.push_back(i);
      return;
    }
    const int axis = leaving_axis(x, rows);
    if (axis < 0) return;
    basis_.push_back(i);
    axes_.push_back(axis);
  }

  // The first axis on which x leaves the flat, or -1 if x lies on it.
  int leaving_axis(const double* x, std::vector<double>& rows) const {
    const int k = dimension();
    rows.resize(static_cast<std::size_t>(k + 2) * (k + 1));
    for (int axis = 0; axis < d_; ++axis) {
      if (std::find(axes_.begin(), axes_.end(), axis) != axes_.end()) continue;
      for (int r = 0; r <= k + 1; ++r) {
        const double* p = r <= k ? coordinates_ + basis_[r] * d_ : x;
        double* row = rows.data() + static_cast<std::size_t>(r) * (k + 1);
        for (int c = 0; c < k; ++c) row[c] = p[axes_[c]];
        row[k] = p[axis];
      }
      if (orientation_sign(rows, k + 1) != 0) return axis;
    }
    return -1;
  }

 private:
  int d_;
  const double* coordinates_;
  std::vector<std::ptrdiff_t> basis_;
  std::vector<int> axes_;
};

// The sum of a[c] * (b[c] - shift[c]) * scale over d terms (the scale, a
// power of two, applied first), compensated (Neumaier), so that its error
// does not grow with the dimension.
double shifted_dot(const double* a, const double* b, const double* shift, double scale, int d) {
  double sum = 0, lost = 0;
  for (int c = 0; c < d; ++c) {
    const double term = a[c] * (b[c] * scale - shift[c] * scale);
    const double next = sum + term;
    lost += std::fabs(sum) >= std::fabs(term) ? (sum - next) + term : (term - next) + sum;
    sum = next;
  }
  return sum + lost;
}

// An orthonormal frame of the flat along `directions` (row-major, d each),
// by Gram-Schmidt twice over, which keeps the rows orthogonal to rounding.
std::vector<double> orthonormal_frame(std::vector<double> directions, int k, int d) {
  const std::vector<double> zero(d, 0.0);
  for (int i = 0; i < k; ++i) {
    double* row = directions.data() + static_cast<std::size_t>(i) * d;
    for (int pass = 0; pass < 2; ++pass)
      for (int j = 0; j < i; ++j) {
        const double* other = directions.data() + static_cast<std::size_t>(j) * d;
        const double dot = shifted_dot(row, other, zero.data(), 1.0, d);
        for (int c = 0; c < d; ++c) row[c] -= dot * other[c];
      }
    // Scaled first, so that the squares neither overflow nor underflow.
    const double largest = std::fabs(*std::max_element(row, row + d, [](double a, double b) {
      return std::fabs(a) < std::fabs(b);
    }));
    for (int c = 0; c < d; ++c) row[c] /= largest;
    const double length = std::sqrt(shifted_dot(row, row, zero.data(), 1.0, d));
    for (int c = 0; c < d; ++c) row[c] /= length;
  }
  return directions;
}

// A query's coordinates: a point of the queries, or a node of their grid.
const double* query_point(const Query_points& queries, std::ptrdiff_t j,
                          std::vector<double>& node) {
  if (!queries.is_grid()) return queries.point(j);
  for (int i = 0; i < queries.dimension(); ++i) {
    node[i] = queries.axis(i)[j % queries.axis_length(i)];
    j /= queries.axis_length(i);
  }
  return node.data();
}

class Flat_structure final : public Sample_structure {
 public:
  Flat_structure(const Samples& samples, const std::vector<std::ptrdiff_t>& finite, Poll& poll)
      : d_(samples.dimension), samples_(samples.coordinates,
                                        samples.coordinates + samples.count * samples.dimension),
        finite_(finite), flat_(samples.dimension, samples_.data()) {
    std::vector<double> rows;
    for (std::ptrdiff_t i : finite_) {
      poll(static_cast<unsigned>(std::min(d_, 4096)));
      flat_.extend(i, rows);
    }
    const int k = flat_.dimension();
    inner_dimension_ = std::max(k, 2);
    origin_.assign(point_of(flat_.basis()[0]), point_of(flat_.basis()[0]) + d_);
    for (int c = 0; c < d_; ++c)
      for (std::ptrdiff_t i : finite_)
        if (point_of(i)[c] != origin_[c]) {
          varying_.push_back(c);
          break;
        }
    // A flat along the axes keeps the coordinates that vary, exactly and in
    // their order, so that the triangulation, its degenerate cases included,
    // is the one the samples have in all dimensions.
    if (static_cast<int>(varying_.size()) > k) {
      varying_.clear();
      scale_ = frame_scale();
      std::vector<double> directions;
      for (int i = 1; i <= k; ++i)
        for (int c = 0; c < d_; ++c)
          directions.push_back(point_of(flat_.basis()[i])[c] * scale_ - origin_[c] * scale_);
      frame_ = orthonormal_frame(std::move(directions), k, d_);
    }
    // Samples with a coordinate that is not a finite number stay out of the
    // structure there too.
    std::vector<double> projected(samples.count * inner_dimension_,
                                  std::numeric_limits<double>::quiet_NaN());
    for (std::ptrdiff_t i : finite_) project(point_of(i), &projected[i * inner_dimension_]);
    Samples in_flat = samples;
    in_flat.dimension = inner_dimension_;
    in_flat.coordinates = projected.data();
    in_flat.max_edge = samples.max_edge * scale_;
    inner_ = build_any_dimension(in_flat, poll);
    faithful_ = frame_.empty() || (inner_->affine_dimension() == k && apart(projected));
  }

  // Whether the frame keeps the samples as they are: rounding in it can
  // flatten samples whose coordinates lie hundreds of orders of magnitude
  // apart, or make two of them one.
  bool faithful() const { return faithful_; }

  void locate(const Query_points& queries, const Outside& outside, const Run_consumer& consume,
              Poll& poll, int threads) const override {
    const bool nearest = outside.rule == Outside::Rule::nearest;
    std::vector<std::ptrdiff_t> in_flat_queries;
    std::vector<double> projected, node(d_), rows;
    Locations off_flat(1);
    for (std::ptrdiff_t j = 0; j < queries.count(); ++j) {
      poll(static_cast<unsigned>(std::min(d_, 4096)));
      const double* q = query_point(queries, j, node);
      if (all_finite(q, d_) && on_flat(q, rows)) {
        projected.resize(projected.size() + inner_dimension_);
        double* in_flat = &projected[projected.size() - inner_dimension_];
        project(q, in_flat);
        // Its coordinates there overflow only far beyond the samples'.
        if (all_finite(in_flat, inner_dimension_)) {
          in_flat_queries.push_back(j);
          continue;
        }
        projected.resize(projected.size() - inner_dimension_);
      }
      const Slot slot = off_flat.add(j);
      settle_off_flat(q, nearest, slot);
      if (off_flat.full()) {
        consume(off_flat);
        off_flat.clear();
      }
    }
    if (off_flat.size() > 0) consume(off_flat);
    // Within the flat the samples' own rules hold: beyond their hull there
    // is no boundary to measure or to extend in the space, only the nearest
    // sample.
    Outside in_flat;
    in_flat.rule = nearest ? Outside::Rule::nearest : Outside::Rule::none;
    const Query_points inner_queries(inner_dimension_, projected.data(),
                                     static_cast<std::ptrdiff_t>(in_flat_queries.size()));
    inner_->locate(inner_queries, in_flat, [&](const Locations& run) {
      consume(renumbered(run, in_flat_queries));
    }, poll, threads);
  }

  int affine_dimension() const override { return inner_->affine_dimension(); }
  std::ptrdiff_t vertex_count() const override { return inner_->vertex_count(); }
  std::ptrdiff_t dropped_count() const override { return inner_->dropped_count(); }
  void simplices(std::vector<std::ptrdiff_t>& corners, bool dropped) const override {
    inner_->simplices(corners, dropped);
  }

 private:
  const double* point_of(std::ptrdiff_t i) const { return samples_.data() + i * d_; }

  bool along_axes() const { return frame_.empty(); }

  // The frame measures the flat in units of 1 / scale_: a power of two
  // that keeps the samples' differences and coordinates in the flat within
  // the doubles (the distance between two of them can pass the largest).
  double frame_scale() const {
    double largest = 0;
    for (std::ptrdiff_t i : finite_)
      for (int c = 0; c < d_; ++c) largest = std::max(largest, std::fabs(point_of(i)[c]));
    return largest > 0x1p1000 ? 0x1p-24 : 1.0;
  }

  bool on_flat(const double* x, std::vector<double>& rows) const {
    if (!along_axes()) return flat_.leaving_axis(x, rows) < 0;
    for (int c = 0, v = 0; c < d_; ++c) {
      if (v < static_cast<int>(varying_.size()) && varying_[v] == c) ++v;
      else if (x[c] != origin_[c]) return false;
    }
    return true;
  }

  // x's coordinates in the flat, padded with zeros to the inner dimension.
  void project(const double* x, double* out) const {
    const int k = flat_.dimension();
    std::fill(out, out + inner_dimension_, 0.0);
    for (int i = 0; i < k; ++i)
      out[i] = along_axes() ? x[varying_[i]]
                            : shifted_dot(frame_.data() + static_cast<std::size_t>(i) * d_, x,
                                          origin_.data(), scale_, d_);
  }

  // A query off the flat or with a coordinate that is not a finite number.
  void settle_off_flat(const double* q, bool nearest, const Slot& slot) const {
    *slot.distance = std::numeric_limits<double>::quiet_NaN();
    if (!all_finite(q, d_)) {
      *slot.corners = Slot::no_position;
      *slot.how = How::missing;
    } else if (nearest) {
      nearest_sample(q, slot);
    } else {
      *slot.corners = 0;
      *slot.how = How::outside;
    }
  }

  // The nearest of the samples, as the walk among neighbours finds it: of
  // samples at one position, the last, which its vertex stands for (they
  // come in the order of their numbers there).
  void nearest_sample(const double* q, const Slot& slot) const {
    std::ptrdiff_t best = finite_[0];
    for (std::ptrdiff_t i : finite_)
      if (nearer_or_first(d_, point_of(i), point_of(best), q) ||
          std::equal(point_of(i), point_of(i) + d_, point_of(best)))
        best = i;
    *slot.corners = 1;
    slot.samples[0] = best;
    slot.weights[0] = 1.0;
    *slot.how = How::nearest;
  }

  // A run of the flat's queries under the numbers they have among all.
  Locations renumbered(const Locations& run, const std::vector<std::ptrdiff_t>& numbers) const {
    Locations out(inner_dimension_ + 1);
    for (std::size_t r = 0; r < run.size(); ++r) {
      const Slot slot = out.add(numbers[run.query(r)]);
      *slot.corners = run.corners(r);
      *slot.how = run.how(r);
      *slot.distance = run.distance(r);
      std::copy(run.samples(r), run.samples(r) + std::max(run.corners(r), 0), slot.samples);
      std::copy(run.weights(r), run.weights(r) + std::max(run.corners(r), 0), slot.weights);
    }
    return out;
  }

  int d_, inner_dimension_ = 2;
  std::vector<double> samples_;
  std::vector<std::ptrdiff_t> finite_;
  Affine_flat flat_;
  // The first sample; the axes along which the samples vary, for a flat
  // along the axes, else an orthonormal frame of the flat (row-major).
  std::vector<double> origin_;
  std::vector<int> varying_;
  std::vector<double> frame_;
  double scale_ = 1.0;
  std::unique_ptr<Sample_structure> inner_;
  bool faithful_ = true;

  // Whether samples at different positions have different positions in the
  // frame too.
  bool apart(const std::vector<double>& projected) const {
    const int k = inner_dimension_;
    for (std::size_t a = 0; a < finite_.size(); ++a)
      for (std::size_t b = a + 1; b < finite_.size(); ++b) {
        const double* x = &projected[finite_[a] * k];
        const double* y = &projected[finite_[b] * k];
        if (std::equal(x, x + k, y) && !std::equal(point_of(finite_[a]), point_of(finite_[a]) + d_,
                                                   point_of(finite_[b])))
          return false;
      }
    return true;
  }
};

}  // namespace

std::unique_ptr<Sample_structure> build_in_flat(const Samples& samples, Poll& poll) {
  std::vector<std::ptrdiff_t> finite;
  for (std::ptrdiff_t i = 0; i < samples.count; ++i)
    if (all_finite(samples.coordinates + i * samples.dimension, samples.dimension))
      finite.push_back(i);
  if (finite.empty() || static_cast<std::ptrdiff_t>(finite.size()) > samples.dimension)
    return nullptr;
  // The frame follows the samples in an order of their own, so that it does
  // not depend on the order they come in.
  const int d = samples.dimension;
  std::sort(finite.begin(), finite.end(), [&](std::ptrdiff_t a, std::ptrdiff_t b) {
    const double* x = samples.coordinates + a * d;
    const double* y = samples.coordinates + b * d;
    return std::lexicographical_compare(x, x + d, y, y + d) ||
           (std::equal(x, x + d, y) && a < b);
  });
  std::unique_ptr<Flat_structure> flat(new Flat_structure(samples, finite, poll));
  // Where the frame's rounding loses them, the samples are triangulated in
  // all dimensions instead.
  if (!flat->faithful()) return nullptr;
  return flat;
}

}  // namespace tavrel
