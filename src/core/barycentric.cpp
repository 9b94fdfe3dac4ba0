#include "barycentric.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "exact_weights.h"
#include "lapack.h"

namespace tavrel {

namespace {

// LU with partial pivoting of the K x K column-major `a`, unrolled by the
// compiler for small K; row j was swapped with pivots[j]. False at a zero
// pivot.
template <int K>
bool factor(double* a, int* pivots) {
  for (int j = 0; j < K; ++j) {
    int p = j;
    for (int i = j + 1; i < K; ++i)
      if (std::fabs(a[j * K + i]) > std::fabs(a[j * K + p])) p = i;
    pivots[j] = p;
    if (p != j)
      for (int c = 0; c < K; ++c) std::swap(a[c * K + j], a[c * K + p]);
    const double pivot = a[j * K + j];
    if (pivot == 0.0) return false;
    for (int i = j + 1; i < K; ++i) {
      a[j * K + i] /= pivot;
      for (int c = j + 1; c < K; ++c) a[c * K + i] -= a[j * K + i] * a[c * K + j];
    }
  }
  return true;
}

bool factor(int k, double* a, int* pivots) {
  switch (k) {
    case 1: return factor<1>(a, pivots);
    case 2: return factor<2>(a, pivots);
    case 3: return factor<3>(a, pivots);
    case 4: return factor<4>(a, pivots);
    case 5: return factor<5>(a, pivots);
    default: return factor<max_unrolled>(a, pivots);
  }
}

void solve(int k, const double* a, const int* pivots, const double* reciprocals, double* b) {
  switch (k) {
    case 1: return lu::solve<1>(a, pivots, reciprocals, b);
    case 2: return lu::solve<2>(a, pivots, reciprocals, b);
    case 3: return lu::solve<3>(a, pivots, reciprocals, b);
    case 4: return lu::solve<4>(a, pivots, reciprocals, b);
    case 5: return lu::solve<5>(a, pivots, reciprocals, b);
    default: return lu::solve<max_unrolled>(a, pivots, reciprocals, b);
  }
}

// The smallest pivot of U, on the diagonal of the factored `a`, over the
// largest.
double pivot_ratio(int k, const double* a) {
  double smallest = std::fabs(a[0]), largest = smallest;
  for (int j = 1; j < k; ++j) {
    const double pivot = std::fabs(a[j * k + j]);
    smallest = std::min(smallest, pivot);
    largest = std::max(largest, pivot);
  }
  return largest > 0 ? smallest / largest : 0.0;
}

// Pivots below the normal doubles have lost digits, and their reciprocals
// overflow.
static bool normal_pivots(int k, const double* a) {
  for (int j = 0; j < k; ++j)
    if (!std::isnormal(a[j * k + j])) return false;
  return true;
}

bool pivots_trusted(int k, const double* a) {
  return pivot_ratio(k, a) >= min_pivot_ratio && normal_pivots(k, a);
}

bool same_point(int d, const double* a, const double* b) {
  for (int i = 0; i < d; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The k coordinates of d on which the k-simplex is least flat: the pivot rows
// of a row-pivoted elimination of its edges c_j - c_k, written to
// axes[0 .. k-1].
// `rows` has room for d x k.
void spanning_coordinates(int k, int d, const double* corners, double* rows, int* axes) {
  const double* reference = corners + static_cast<std::ptrdiff_t>(k) * d;
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < k; ++j) rows[i * k + j] = corners[j * d + i] - reference[i];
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

// Solves the k x k column-major system in place; false when singular.
bool solve_dense(int k, double* a, double* b, int* pivots) {
  if (k > max_unrolled) return lapack_solve(k, a, b, pivots);
  if (!factor(k, a, pivots)) return false;
  double reciprocals[max_unrolled];
  for (int j = 0; j < k; ++j) reciprocals[j] = 1.0 / a[j * k + j];
  solve(k, a, pivots, reciprocals, b);
  return true;
}

// The orthogonal projection of `point` onto the affine hull of the m corners
// listed in `members`, as weights w[0 .. m-1] of those corners, by the normal
// equations of the least-squares problem; false when the corners are
// affinely dependent.
bool project_on_flat(int m, const int* members, int d, const double* corners,
                     const double* point, double* w, Nearest_point_workspace& workspace) {
  const double* reference = corners + static_cast<std::ptrdiff_t>(members[m - 1]) * d;
  const int k = m - 1;
  double* gram = workspace.gram.data();
  double* rhs = workspace.rhs.data();
  for (int a = 0; a < k; ++a) {
    const double* ca = corners + static_cast<std::ptrdiff_t>(members[a]) * d;
    for (int b = 0; b < k; ++b) {
      const double* cb = corners + static_cast<std::ptrdiff_t>(members[b]) * d;
      double sum = 0.0;
      for (int i = 0; i < d; ++i) sum += (ca[i] - reference[i]) * (cb[i] - reference[i]);
      gram[b * k + a] = sum;
    }
    double sum = 0.0;
    for (int i = 0; i < d; ++i) sum += (ca[i] - reference[i]) * (point[i] - reference[i]);
    rhs[a] = sum;
  }
  if (k > 0 && !solve_dense(k, gram, rhs, workspace.pivots.data())) return false;
  for (int j = 0; j < k; ++j) w[j] = rhs[j];
  finish_weights(k, w);
  return true;
}

// Whether every weight of the face `mask` (m corners, listed in
// workspace.members, weights in workspace.weights), none negative, and,
// negated, the weight of every other corner in the projection onto the flat
// of the face and that corner exceed `bar`; if so `score` is the least of
// them.
bool scores_above(unsigned mask, int m, int s, int d, const double* corners,
                  const double* point, double bar, double& score,
                  Nearest_point_workspace& workspace) {
  score = HUGE_VAL;
  for (int j = 0; j < m; ++j) {
    const double weight = workspace.weights[j];
    if (!(weight >= 0 && weight > bar)) return false;
    score = std::min(score, weight);
  }
  int* wider = workspace.wider_members.data();
  for (int v = 0; v < s; ++v) {
    if (mask & (1u << v)) continue;
    // The face's corners and v, in the order of the corners, as the face of
    // both is weighed on its own.
    int n = 0, at = 0;
    for (int j = 0; j < s; ++j)
      if ((mask | (1u << v)) & (1u << j)) {
        if (j == v) at = n;
        wider[n++] = j;
      }
    // A corner that adds no dimension in floating point bounds nothing.
    if (!project_on_flat(n, wider, d, corners, point, workspace.wider_weights.data(), workspace))
      continue;
    const double beyond = -workspace.wider_weights[at];
    if (!(beyond > bar)) return false;
    score = std::min(score, beyond);
  }
  return true;
}

}  // namespace

// The nearest point lies in the relative interior of one face: where the
// projection onto the face's flat has positive weights, and the projection
// onto the flat of the face and any other corner gives that corner a weight
// of no positive sign (moving towards it comes no nearer). A face scores the
// least of its weights and of those other weights negated: exactly, the
// nearest point's face scores at least 0, every other face at most 0. Both
// weights are of the first order in how far the point lies from the edge of
// a face, so the face of the highest score is right, or as good to rounding,
// even beside a corner, where the distances to the points of faces about the
// corner differ by squares of tiny weights, below their rounding. Faces with
// a weight of negative sign in floating point are not taken: a corner has
// none.
double nearest_point_weights(int s, int d, const double* corners, const double* point,
                             double* w, double* nearest, Nearest_point_workspace& workspace) {
  double* face_weights = workspace.weights.data();
  const int* members = workspace.members.data();
  double best_score = -HUGE_VAL;
  for (unsigned mask = 1; mask < (1u << s); ++mask) {
    int m = 0;
    for (int j = 0; j < s; ++j)
      if (mask & (1u << j)) workspace.members[m++] = j;
    double score;
    if (!project_on_flat(m, members, d, corners, point, face_weights, workspace) ||
        !scores_above(mask, m, s, d, corners, point, best_score, score, workspace))
      continue;
    best_score = score;
    std::fill(w, w + s, 0.0);
    for (int j = 0; j < m; ++j) w[members[j]] = face_weights[j];
    for (int i = 0; i < d; ++i) {
      nearest[i] = 0.0;
      for (int j = 0; j < m; ++j)
        nearest[i] += face_weights[j] * corners[static_cast<std::ptrdiff_t>(members[j]) * d + i];
    }
  }
  return best_score > -HUGE_VAL ? distance_between(d, nearest, point) : -1;
}

bool find_barycentric_coords(int k, double* edges, double* weights, int* pivots) {
  if (!lapack_solve(k, edges, weights, pivots) || !pivots_trusted(k, edges)) return false;
  finish_weights(k, weights);
  return true;
}

Simplex_solver::Simplex_solver(int d)
    : d_(d), corners_(static_cast<std::size_t>(d + 1) * d), axes_(d),
      lu_(static_cast<std::size_t>(d) * d), reciprocals_(d), pivots_(d),
      scratch_(lu_.size()) {}

void Simplex_solver::load(const void* simplex, int k) {
  simplex_ = simplex;
  k_ = k;
  if (k == 0) return;
  if (k == d_) {
    for (int i = 0; i < d_; ++i) axes_[i] = i;
  } else {
    spanning_coordinates(k, d_, corners_.data(), scratch_.data(), axes_.data());
  }
  const double* reference = corner(k);
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) lu_[j * k + i] = corner(j)[axes_[i]] - reference[axes_[i]];
  well_shaped_ = false;
  if (k <= max_unrolled) {
    const double ratio = factor(k, lu_.data(), pivots_.data()) ? pivot_ratio(k, lu_.data()) : 0.0;
    trusted_ = ratio >= min_pivot_ratio && normal_pivots(k, lu_.data());
    well_shaped_ = trusted_ && k == d_ && ratio >= clear_pivot_ratio;
    // Multiplications instead of divisions in every solve with this simplex.
    if (trusted_)
      for (int j = 0; j < k; ++j) reciprocals_[j] = 1.0 / lu_[j * k + j];
  }
}

bool Simplex_solver::solve_in_floating_point(double* w) {
  const int k = k_;
  if (k <= max_unrolled) {
    if (!trusted_) return false;
    solve_trusted(w);
    return true;
  }
  std::copy(lu_.begin(), lu_.begin() + k * k, scratch_.begin());
  return find_barycentric_coords(k, scratch_.data(), w, pivots_.data());
}

// w[0 .. k] from the right-hand side in w[0 .. k-1].
void Simplex_solver::solve_trusted(double* w) const {
  solve(k_, lu_.data(), pivots_.data(), reciprocals_.data(), w);
  finish_weights(k_, w);
}

void Simplex_solver::weights(const double* point, double* w) {
  const int k = k_;
  if (k == 0) {  // a single point: LAPACK takes no system of order 0
    w[0] = 1.0;
    return;
  }
  for (int j = 0; j <= k; ++j)
    if (same_point(d_, point, corner(j))) {
      std::fill(w, w + k + 1, 0.0);
      w[j] = 1.0;
      return;
    }
  const double* reference = corner(k);
  for (int i = 0; i < k; ++i) w[i] = point[axes_[i]] - reference[axes_[i]];
  if (!solve_in_floating_point(w)) exact_simplex_weights(k, d_, point, corners_.data(), w);
}

}  // namespace tavrel
