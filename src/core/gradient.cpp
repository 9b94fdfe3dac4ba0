// The gradient of the linear function over a location's corners.
#include "gradient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "query_order.h"

namespace tavrel {

namespace {

void cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// For a full simplex of up to three dimensions M = E^-T, the inverse's rows
// being cross products of the edges over the determinant: as exact as the
// factorization below, and cheaper (queries meet new simplices often).
bool inverse_transpose(int d, const double* corners, double* m) {
  double e[9];
  for (int j = 0; j < d; ++j)
    for (int i = 0; i < d; ++i) e[j * 3 + i] = corners[(j + 1) * d + i] - corners[i];
  if (d == 1) {
    // An edge beyond the largest double is measured in halves.
    m[0] = std::isinf(e[0]) ? 0.5 / (corners[1] / 2 - corners[0] / 2) : 1 / e[0];
    return e[0] != 0 && std::isfinite(m[0]);
  }
  if (d == 2) {
    const double det = e[0] * e[4] - e[1] * e[3];
    m[0] = e[4] / det;
    m[1] = -e[3] / det;
    m[2] = -e[1] / det;
    m[3] = e[0] / det;
    return det != 0 && std::isfinite(m[0] + m[1] + m[2] + m[3]);
  }
  const double* a = e;
  const double* b = e + 3;
  const double* c = e + 6;
  double bc[3], ca[3], ab[3];
  cross(b, c, bc);
  cross(c, a, ca);
  cross(a, b, ab);
  const double det = a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2];
  bool finite = det != 0;
  for (int i = 0; i < 3; ++i) {
    m[i] = bc[i] / det;
    m[3 + i] = ca[i] / det;
    m[6 + i] = ab[i] / det;
    finite = finite && std::isfinite(m[i] + m[3 + i] + m[6 + i]);
  }
  return finite;
}

// Sorts a few sample indices in place.
void sort_few(std::ptrdiff_t* x, int count) {
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && x[j] < x[j - 1]; --j) std::swap(x[j], x[j - 1]);
}

// Whether a few sample indices are those of `b`, in order; loops, as calls
// of memcmp or memmove cost more than a handful of indices.
bool same(const std::ptrdiff_t* a, const std::ptrdiff_t* b, int count) {
  for (int i = 0; i < count; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

void copy_few(const std::ptrdiff_t* from, int count, std::ptrdiff_t* to) {
  for (int i = 0; i < count; ++i) to[i] = from[i];
}

}  // namespace

bool gradient_operator(int k, int d, const double* corners, double* m,
                       std::vector<double>& scratch) {
  if (k == d && d <= 3) return inverse_transpose(d, corners, m);
  const std::size_t basis_size = static_cast<std::size_t>(d) * k;
  const std::size_t r_size = static_cast<std::size_t>(k) * k;
  if (scratch.size() < basis_size + r_size + k) scratch.resize(basis_size + r_size + k);
  double* q = scratch.data();  // d x k: the edges, then their orthonormal basis
  double* r = q + basis_size;  // k x k, upper triangular
  double* z = r + r_size;
  std::fill(r, r + r_size, 0.0);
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
  // The corners of the last location, as the structure gave them and as
  // sample indices in increasing order (so that the bits do not depend on
  // the order a triangulation keeps them in), its operator and its gradients
  // (`columns` times d): queries in one simplex share them.
  std::vector<std::ptrdiff_t> given(d + 1, -1), corners(d + 1), last(d + 1, -1);
  int given_count = -1, last_count = -1;
  std::vector<double> points(static_cast<std::size_t>(d + 1) * d),
      op(static_cast<std::size_t>(d) * d), scratch, shared(static_cast<std::size_t>(columns_) * d);
  bool spans = false;
  const std::ptrdiff_t step = places_.step();
  for (std::size_t r = 0; r < run.size(); ++r) {
    const std::ptrdiff_t j = run.query(r);
    const int count = run.corners(r);
    bool fresh = false;  // a location other than the last one's
    if (count > 0 && (count != given_count || !same(run.samples(r), given.data(), count))) {
      copy_few(run.samples(r), count, given.data());
      given_count = count;
      copy_few(run.samples(r), count, corners.data());
      sort_few(corners.data(), count);
      if (count != last_count || !same(corners.data(), last.data(), count)) {
        for (int c = 0; c < count; ++c)
          for (int i = 0; i < d; ++i)
            points[static_cast<std::size_t>(c) * d + i] = coordinates_[corners[c] * d + i];
        spans = gradient_operator(count - 1, d, points.data(), op.data(), scratch);
        copy_few(corners.data(), count, last.data());
        last_count = count;
        fresh = true;
      }
    }
    for (std::ptrdiff_t set = 0; set < columns_; ++set) {
      double* g = places_.at(set, j);
      double* kept = &shared[static_cast<std::size_t>(set) * d];
      if (count > 0 && !fresh) {
        for (int i = 0; i < d; ++i) g[i * step] = kept[i];
        continue;
      }
      const double* v = values_ + set * n_;
      bool known = count > 0 && spans;
      for (int c = 0; c < count && known; ++c) known = !std::isnan(v[corners[c]]);
      for (int i = 0; i < d; ++i) {
        double sum = 0;
        for (int c = 1; c < count && known; ++c)
          sum += op[static_cast<std::size_t>(c - 1) * d + i] * (v[corners[c]] - v[corners[0]]);
        g[i * step] = known ? sum : missing_;
        if (count > 0) kept[i] = g[i * step];
      }
    }
  }
}

void Gradient_units::operator()(const Locations& run) const {
  const std::ptrdiff_t step = places_.step();
  for (std::ptrdiff_t set = 0; set < columns_; ++set)
    for (std::size_t r = 0; r < run.size(); ++r) {
      double* g = places_.at(set, run.query(r));
      for (int i = 0; i < d_; ++i) g[i * step] /= units_[i];
    }
}

namespace {

// Whether a number is `missing`: NaN with its low word, as R tells its NA
// from other NaNs.
bool is_missing(double x, double missing) {
  std::uint64_t bits, missing_bits;
  std::memcpy(&bits, &x, sizeof bits);
  std::memcpy(&missing_bits, &missing, sizeof missing_bits);
  return std::isnan(x) &&
         static_cast<std::uint32_t>(bits) == static_cast<std::uint32_t>(missing_bits);
}

// x modulo 360 in [0, 360), in extended precision and in the steps R's %%
// takes, so that the aspect keeps the bits it has when R computes it.
double modulo_360(double x) {
  const double q = x / 360;
  const long double rest = static_cast<long double>(x) - std::floor(q) * 360.0L;
  return static_cast<double>(rest - std::floor(rest / 360.0L) * 360.0L);
}

}  // namespace

void slope_and_aspect(double dx, double dy, double missing, double* slope, double* aspect) {
  // Radians to degrees as (x * 180) / pi, not x * (180 / pi): the bits
  // stay those the layers had when computed in R.
  const double half_turn = 180, pi = 3.14159265358979323846;
  *slope = std::atan(std::sqrt(dx * dx + dy * dy)) * half_turn / pi;
  if (std::isnan(dx) || std::isnan(dy)) {
    *aspect = is_missing(dx, missing) || is_missing(dy, missing)
                  ? missing
                  : std::numeric_limits<double>::quiet_NaN();
    return;
  }
  *aspect = dx == 0 && dy == 0 ? 90 : modulo_360(std::atan2(-dx, -dy) * half_turn / pi);
}

void Terrain::operator()(const Locations& run) const {
  const std::ptrdiff_t from = gradients_.step(), to = terrain_.step();
  for (std::ptrdiff_t set = 0; set < columns_; ++set) {
    // Queries in one simplex share its gradient, to the bit, and so its
    // slope and aspect: those of the last query serve while it repeats.
    double last[2] = {0, 0}, slope, aspect;
    slope_and_aspect(last[0], last[1], missing_, &slope, &aspect);
    for (std::size_t r = 0; r < run.size(); ++r) {
      const std::ptrdiff_t j = run.query(r);
      const double* g = gradients_.at(set, j);
      const double gradient[2] = {g[0], g[from]};
      if (std::memcmp(gradient, last, sizeof last) != 0) {
        slope_and_aspect(gradient[0], gradient[1], missing_, &slope, &aspect);
        std::memcpy(last, gradient, sizeof last);
      }
      double* out = terrain_.at(set, j);
      out[0] = slope;
      out[to] = aspect;
    }
  }
}

void components_apart(const double* by_query, std::ptrdiff_t m, int d, std::ptrdiff_t columns,
                      double* array, std::ptrdiff_t set_step, int threads, Poll& poll) {
  for (std::ptrdiff_t set = 0; set < columns; ++set)
    transpose(by_query + set * m * d, m, d, true, array + set * set_step, threads, poll);
}

}  // namespace tavrel
