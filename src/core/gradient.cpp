// The gradient of the linear function over a location's corners.
#include "gradient.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

bool gradient_operator(int k, int d, const double* corners, double* m,
                       std::vector<double>& scratch) {
  scratch.assign(static_cast<std::size_t>(d) * k + static_cast<std::size_t>(k) * k, 0.0);
  double* q = scratch.data();  // d x k: the edges, then their orthonormal basis
  double* r = q + static_cast<std::size_t>(d) * k;  // k x k, upper triangular
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < d; ++i) q[j * d + i] = corners[(j + 1) * d + i] - corners[i];
  for (int j = 0; j < k; ++j) {
    double* column = q + j * d;
    for (int pass = 0; pass < 2; ++pass)
      for (int l = 0; l < j; ++l) {
        const double* basis = q + l * d;
        double dot = 0;
        for (int i = 0; i < d; ++i) dot += basis[i] * column[i];
        r[l + j * k] += dot;
        for (int i = 0; i < d; ++i) column[i] -= dot * basis[i];
      }
    double norm = 0;
    for (int i = 0; i < d; ++i) norm += column[i] * column[i];
    norm = std::sqrt(norm);
    if (!(norm > 0) || !std::isfinite(norm)) return false;
    r[j + j * k] = norm;
    for (int i = 0; i < d; ++i) column[i] /= norm;
  }
  // M = Q R^-T: column c of M is Q z, with R^T z the unit vector e_c.
  std::vector<double> z(k);
  for (int c = 0; c < k; ++c) {
    for (int i = 0; i < k; ++i) {
      double sum = i == c ? 1.0 : 0.0;
      for (int l = 0; l < i; ++l) sum -= r[l + i * k] * z[l];
      z[i] = sum / r[i + i * k];
    }
    for (int x = 0; x < d; ++x) {
      double sum = 0;
      for (int i = 0; i < k; ++i) sum += q[i * d + x] * z[i];
      m[c * d + x] = sum;
    }
  }
  return true;
}

void Gradient::operator()(const Locations& run) const {
  const int d = d_;
  // The corners of the last location, as sample indices in increasing order
  // (so that the bits do not depend on the order a triangulation keeps
  // them in), and its operator: queries in one simplex share it.
  std::vector<std::ptrdiff_t> corners, last;
  std::vector<double> points(static_cast<std::size_t>(d + 1) * d),
      op(static_cast<std::size_t>(d) * d), scratch;
  bool spans = false;
  for (std::size_t r = 0; r < run.size(); ++r) {
    const std::ptrdiff_t j = run.query(r);
    const int count = run.corners(r);
    if (count > 0) {
      corners.assign(run.samples(r), run.samples(r) + count);
      std::sort(corners.begin(), corners.end());
      if (corners != last) {
        for (int c = 0; c < count; ++c)
          std::copy(coordinates_ + corners[c] * d, coordinates_ + (corners[c] + 1) * d,
                    &points[static_cast<std::size_t>(c) * d]);
        spans = gradient_operator(count - 1, d, points.data(), op.data(), scratch);
        last = corners;
      }
    }
    for (std::ptrdiff_t set = 0; set < columns_; ++set) {
      const double* v = values_ + set * n_;
      double* g = out_ + set * d * m_ + j;  // component i at g[i * m_]
      bool known = count > 0 && spans;
      for (int c = 0; c < count && known; ++c) known = !std::isnan(v[corners[c]]);
      for (int i = 0; i < d; ++i) {
        double sum = 0;
        for (int c = 1; c < count && known; ++c)
          sum += op[static_cast<std::size_t>(c - 1) * d + i] * (v[corners[c]] - v[corners[0]]);
        g[i * m_] = known ? sum : missing_;
      }
    }
  }
}

}  // namespace tavrel
