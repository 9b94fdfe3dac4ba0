// Barycentric weights of a point in a simplex: a floating-point LU solve, and
// exact arithmetic where its pivots say the result cannot be trusted.
#ifndef TAVREL_CORE_BARYCENTRIC_H
#define TAVREL_CORE_BARYCENTRIC_H

#include <cstddef>
#include <vector>

namespace tavrel {

// The smallest pivot of a trusted solve, relative to the largest. Below it
// the simplex is so thin that rounding may move the weights by more than
// about 1e-10 (the pivot ratio bounds the condition number from below).
constexpr double min_pivot_ratio = 1e-6;

// Solves sum_{j<k} w_j (c_j - c_k) = p - c_k, the system of the weights of a
// point p in the k-simplex c_0 .. c_k with c_k as reference: `edges` holds
// the columns c_j - c_k (column-major, k x k) and `weights[0 .. k-1]` the
// right-hand side p - c_k; on return weights[0 .. k] are the weights, the
// last one 1 - sum of the others. Both arrays are overwritten. False when a
// pivot is zero or below min_pivot_ratio of the largest: the weights are then
// not to be used.
bool find_barycentric_coords(int k, double* edges, double* weights, int* pivots);

// Scratch space of simplex_weights for simplices of up to d dimensions in a
// space of d coordinates, made once per walk so that no query allocates.
class Weights_workspace {
 public:
  explicit Weights_workspace(int d);

 private:
  friend void simplex_weights(int, int, const double*, const double*, double*,
                              Weights_workspace&);
  std::vector<double> edges_;     // k x k, column-major
  std::vector<double> rows_;      // d x k, row-major: the edges on every coordinate
  std::vector<int> pivots_;
  std::vector<int> axes_;
};

// The weights w[0 .. k] of `point` in the k-simplex whose corners are the
// k + 1 rows of `corners` (d coordinates each, row-major); `point` must lie in
// the simplex's affine hull. A simplex of fewer than d dimensions is solved
// on the k coordinates on which it is least flat, so that its weights do not
// depend on how it lies against the axes. Thin simplices get exact weights,
// rounded; throws Failure("Bad matrix") only when the corners do not span k
// dimensions exactly.
void simplex_weights(int k, int d, const double* point, const double* corners,
                     double* w, Weights_workspace& workspace);

}  // namespace tavrel

#endif
