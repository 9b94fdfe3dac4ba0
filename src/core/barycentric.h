// Barycentric weights of points in a simplex: a floating-point LU solve, and
// exact arithmetic where its pivots say the result cannot be trusted.
#ifndef TAVREL_CORE_BARYCENTRIC_H
#define TAVREL_CORE_BARYCENTRIC_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace tavrel {

// The smallest pivot of a trusted solve, relative to the largest. Below it
// the simplex is so thin that rounding may move the weights by more than
// about 1e-10 (the pivot ratio bounds the condition number from below).
constexpr double min_pivot_ratio = 1e-6;

// A query whose weights in a well-shaped simplex (pivot ratio at least
// clear_pivot_ratio) are all at least clear_margin lies inside it for
// certain: rounding moves such weights by orders of magnitude less.
constexpr double clear_pivot_ratio = 1e-3;
constexpr double clear_margin = 1e-9;

// Simplices of more corners than this are solved by LAPACK, query by query.
constexpr int max_unrolled = 6;

// The last weight of k + 1, 1 - the sum of the first k in order.
inline void finish_weights(int k, double* w) {
  double sum = 0.0;
  for (int j = 0; j < k; ++j) sum += w[j];
  w[k] = 1.0 - sum;
}

namespace lu {

// The steps of solve<K>(), unrolled (the walk solves several times a
// step): row J of the forward substitution from column I on, and the sum of
// row J of the back substitution from column C on.
template <int K, int J, int I>
void substitute_forward(const double* a, double* b) {
  if constexpr (J < K) {
    if constexpr (I < K) {
      b[I] -= a[J * K + I] * b[J];
      substitute_forward<K, J, I + 1>(a, b);
    } else {
      substitute_forward<K, J + 1, J + 2>(a, b);
    }
  }
}

template <int K, int J, int C>
void subtract_back(const double* a, const double* b, double& sum) {
  if constexpr (C < K) {
    sum -= a[C * K + J] * b[C];
    subtract_back<K, J, C + 1>(a, b, sum);
  }
}

template <int K, int J>
void substitute_back(const double* a, const double* reciprocals, double* b) {
  if constexpr (J >= 0) {
    double sum = b[J];
    subtract_back<K, J, J + 1>(a, b, sum);
    b[J] = sum * reciprocals[J];
    substitute_back<K, J - 1>(a, reciprocals, b);
  }
}

// Solves with the K x K factors of an LU with partial pivoting (L below the
// diagonal in the rows' final order, row j swapped with pivots[j]) and the
// reciprocals of its pivots, b in place.
template <int K>
void solve(const double* a, const int* pivots, const double* reciprocals, double* b) {
  // The row swaps first: L is stored in the rows' final order.
  for (int j = 0; j < K; ++j) std::swap(b[j], b[pivots[j]]);
  substitute_forward<K, 0, 1>(a, b);
  substitute_back<K, K - 1>(a, reciprocals, b);
}

}  // namespace lu

// Solves sum_{j<k} w_j (c_j - c_k) = p - c_k, the system of the weights of a
// point p in the k-simplex c_0 .. c_k with c_k as reference, by LAPACK's
// dgesv: `edges` holds the columns c_j - c_k (column-major, k x k) and
// `weights[0 .. k-1]` the right-hand side p - c_k; on return weights[0 .. k]
// are the weights, the last one 1 - sum of the others. Both arrays are
// overwritten. False when a pivot is zero or below min_pivot_ratio of the
// largest: the weights are then not to be used.
bool find_barycentric_coords(int k, double* edges, double* weights, int* pivots);

// Scratch space of nearest_point_weights(), for simplices of up to d corners
// in d coordinates, made once per walk so that it allocates nothing.
struct Nearest_point_workspace {
  explicit Nearest_point_workspace(int d)
      : gram(static_cast<std::size_t>(d) * d), rhs(d), pivots(d), members(d),
        wider_members(d), weights(d), wider_weights(d) {}
  std::vector<double> gram, rhs;
  std::vector<int> pivots, members, wider_members;
  std::vector<double> weights, wider_weights;
};

// The point nearest to `point` of the simplex whose s corners are the rows of
// `corners` (d coordinates each, s <= d), as its weights w[0 .. s-1] and its
// coordinates `nearest`; returns the distance, or -1 when no face could be
// weighed. Every face is tried, 2^s - 1 of them: for the facets of the hull
// that outside queries look at.
double nearest_point_weights(int s, int d, const double* corners, const double* point,
                             double* w, double* nearest, Nearest_point_workspace& workspace);

// The length of the vector of d components that component(i) gives. Where
// the sum of their squares overflows or loses digits below the normal
// doubles, from the components divided by the largest.
template <class Component>
double length_of(int d, const Component& component) {
  double sum = 0.0;
  for (int i = 0; i < d; ++i) {
    const double x = component(i);
    sum += x * x;
  }
  if (std::isnan(sum) || (sum >= 0x1p-960 && sum <= 0x1p960)) return std::sqrt(sum);
  double largest = 0.0;
  for (int i = 0; i < d; ++i) largest = std::max(largest, std::fabs(component(i)));
  if (largest == 0.0 || std::isinf(largest)) return largest;
  sum = 0.0;
  for (int i = 0; i < d; ++i) {
    const double x = component(i) / largest;
    sum += x * x;
  }
  return largest * std::sqrt(sum);
}

// The distance between points a and b of d coordinates.
inline double distance_between(int d, const double* a, const double* b) {
  return length_of(d, [a, b](int i) { return a[i] - b[i]; });
}

// |a - q|^2 - |b - q|^2 for points of d coordinates, as
// (b - a) . ((q - a) + (q - b)): its rounding grows with |b - a| |q - a|, not
// with |q - a|^2 as that of the two squares does, so that far from them two
// points close together still compare right.
inline double squared_distance_difference(int d, const double* a, const double* b,
                                          const double* q) {
  double sum = 0.0;
  for (int i = 0; i < d; ++i) sum += (b[i] - a[i]) * ((q[i] - a[i]) + (q[i] - b[i]));
  return sum;
}

// The sign of squared_distance_difference().
inline int compare_distances(int d, const double* a, const double* b, const double* q) {
  const double sum = squared_distance_difference(d, a, b, q);
  return (sum > 0) - (sum < 0);
}

// The weights of points in one simplex at a time, for a space of d
// coordinates. Consecutive queries mostly fall into the same simplex, so its
// factorization is kept until another simplex is loaded; no query allocates.
class Simplex_solver {
 public:
  explicit Simplex_solver(int d);

  // Whether `simplex` (any identity the caller chooses) is the one loaded.
  bool holds(const void* simplex) const { return simplex == simplex_; }

  // Loading a k-simplex: write corner i to corner(i)[0 .. d-1] for
  // i = 0 .. k, then call load().
  double* corner(int i) { return &corners_[static_cast<std::size_t>(i) * d_]; }
  void load(const void* simplex, int k);

  // The weights w[0 .. k] of `point`, which must lie in the affine hull of
  // the loaded simplex. A simplex of fewer than d dimensions is solved on the
  // k coordinates on which it is least flat, so that its weights do not
  // depend on how it lies against the axes. At a corner the weights are
  // exact; thin simplices get exact weights, rounded. Throws
  // Failure("Bad matrix") only when the corners do not span k dimensions,
  // judged exactly.
  void weights(const double* point, double* w);

  // The floating-point weights w[0 .. k] of `point` in the loaded simplex,
  // if it is full-dimensional and well-shaped enough for them to decide
  // where the point lies (see clear_margin); false otherwise. K > 0 is the
  // simplex's dimension, known at compile time, where the walk knows it.
  template <int K = 0>
  bool weights_to_walk(const double* point, double* w) const {
    if (!well_shaped_) return false;
    if constexpr (K > 0 && K <= max_unrolled) {
      const double* reference = &corners_[static_cast<std::size_t>(K) * K];
      for (int i = 0; i < K; ++i) w[i] = point[i] - reference[i];
      lu::solve<K>(lu_.data(), pivots_.data(), reciprocals_.data(), w);
      finish_weights(K, w);
    } else {
      const double* reference = &corners_[static_cast<std::size_t>(k_) * d_];
      for (int i = 0; i < k_; ++i) w[i] = point[i] - reference[i];
      solve_trusted(w);
    }
    return true;
  }

 private:
  void solve_trusted(double* w) const;
  bool solve_in_floating_point(double* w);

  int d_;
  int k_ = -1;
  const void* simplex_ = nullptr;
  bool trusted_ = false;
  bool well_shaped_ = false;
  std::vector<double> corners_;  // (k + 1) x d, row-major
  std::vector<int> axes_;        // the k coordinates solved on
  std::vector<double> lu_;       // k x k, column-major: factored, or the edges for LAPACK
  std::vector<double> reciprocals_;  // of the pivots of a trusted simplex
  std::vector<int> pivots_;
  std::vector<double> scratch_;  // d x d: LAPACK overwrites its matrix
};

}  // namespace tavrel

#endif
