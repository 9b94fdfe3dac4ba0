#include "barycentric.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "exact_weights.h"
#include "lapack.h"

namespace tavrel {

namespace {

// LU with partial pivoting, unrolled by the compiler for small K: the same
// elimination as LAPACK's, without the call.
template <int K>
bool solve_fixed(double* a, double* b) {
  for (int j = 0; j < K; ++j) {
    int p = j;
    for (int i = j + 1; i < K; ++i)
      if (std::fabs(a[j * K + i]) > std::fabs(a[j * K + p])) p = i;
    if (p != j) {
      for (int c = 0; c < K; ++c) std::swap(a[c * K + j], a[c * K + p]);
      std::swap(b[j], b[p]);
    }
    const double pivot = a[j * K + j];
    if (pivot == 0.0) return false;
    for (int i = j + 1; i < K; ++i) {
      const double factor = a[j * K + i] / pivot;
      for (int c = j + 1; c < K; ++c) a[c * K + i] -= factor * a[c * K + j];
      b[i] -= factor * b[j];
    }
  }
  for (int j = K - 1; j >= 0; --j) {
    double sum = b[j];
    for (int c = j + 1; c < K; ++c) sum -= a[c * K + j] * b[c];
    b[j] = sum / a[j * K + j];
  }
  return true;
}

bool solve(int k, double* a, double* b, int* pivots) {
  switch (k) {
    case 1: return solve_fixed<1>(a, b);
    case 2: return solve_fixed<2>(a, b);
    case 3: return solve_fixed<3>(a, b);
    case 4: return solve_fixed<4>(a, b);
    case 5: return solve_fixed<5>(a, b);
    case 6: return solve_fixed<6>(a, b);
    default: return lapack_solve(k, a, b, pivots);
  }
}

// Whether the pivots of U, on the diagonal of the factored `a`, are all far
// enough from zero.
bool pivots_trusted(int k, const double* a) {
  double smallest = std::fabs(a[0]), largest = smallest;
  for (int j = 1; j < k; ++j) {
    const double pivot = std::fabs(a[j * k + j]);
    smallest = std::min(smallest, pivot);
    largest = std::max(largest, pivot);
  }
  return smallest >= min_pivot_ratio * largest;
}

bool same_point(int d, const double* a, const double* b) {
  for (int i = 0; i < d; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The k coordinates of d on which the k-simplex is least flat: the pivot rows
// of a row-pivoted elimination of its edges, given row-major in `rows` (which
// it overwrites). Written to axes[0 .. k-1].
void spanning_coordinates(int k, int d, double* rows, int* axes) {
  for (int i = 0; i < d; ++i) axes[i] = i;
  for (int j = 0; j < k; ++j) {
    int best = j;
    for (int r = j + 1; r < d; ++r)
      if (std::fabs(rows[axes[r] * k + j]) > std::fabs(rows[axes[best] * k + j])) best = r;
    std::swap(axes[j], axes[best]);
    const double pivot = rows[axes[j] * k + j];
    if (pivot == 0.0) continue;  // degenerate: the solve will say so
    for (int r = j + 1; r < d; ++r) {
      const double factor = rows[axes[r] * k + j] / pivot;
      for (int c = j; c < k; ++c) rows[axes[r] * k + c] -= factor * rows[axes[j] * k + c];
    }
  }
}

}  // namespace

bool find_barycentric_coords(int k, double* edges, double* weights, int* pivots) {
  if (!solve(k, edges, weights, pivots) || !pivots_trusted(k, edges)) return false;
  double sum = 0.0;
  for (int j = 0; j < k; ++j) sum += weights[j];
  weights[k] = 1.0 - sum;
  return true;
}

Weights_workspace::Weights_workspace(int d)
    : edges_(static_cast<std::size_t>(d) * d), rows_(static_cast<std::size_t>(d) * d),
      pivots_(d), axes_(d) {}

void simplex_weights(int k, int d, const double* point, const double* corners,
                     double* w, Weights_workspace& workspace) {
  if (k == 0) {  // a single point: LAPACK takes no system of order 0
    w[0] = 1.0;
    return;
  }
  // At a corner the weights are exact, however thin the simplex.
  for (int j = 0; j <= k; ++j)
    if (same_point(d, point, corners + j * d)) {
      std::fill(w, w + k + 1, 0.0);
      w[j] = 1.0;
      return;
    }
  const double* reference = corners + k * d;
  int* axes = workspace.axes_.data();
  if (k == d) {
    for (int i = 0; i < d; ++i) axes[i] = i;
  } else {
    double* rows = workspace.rows_.data();
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < k; ++j) rows[i * k + j] = corners[j * d + i] - reference[i];
    spanning_coordinates(k, d, rows, axes);
  }
  double* edges = workspace.edges_.data();
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) edges[j * k + i] = corners[j * d + axes[i]] - reference[axes[i]];
  for (int i = 0; i < k; ++i) w[i] = point[axes[i]] - reference[axes[i]];
  if (!find_barycentric_coords(k, edges, w, workspace.pivots_.data()))
    exact_simplex_weights(k, d, point, corners, w);
}

}  // namespace tavrel
