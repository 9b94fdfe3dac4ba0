#include "cgal_failure.h"

#include "exact_weights.h"

#include <CGAL/Gmpq.h>
#include <CGAL/Interval_nt.h>

#include <algorithm>
#include <bitset>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "failure.h"

namespace tavrel {

namespace {

typedef CGAL::Gmpq Rational;

// Row-reduces the d x k system `edges` w = `rhs` (one row per coordinate),
// taking as pivot the first row with a nonzero entry, and solves it on the k
// pivot rows; the other rows are consistent because the point lies in the
// simplex's affine hull.
std::vector<Rational> solve_exactly(int k, int d, std::vector<std::vector<Rational>>& edges,
                                    std::vector<Rational>& rhs) {
  for (int j = 0; j < k; ++j) {
    int row = j;
    while (row < d && CGAL::is_zero(edges[row][j])) ++row;
    if (row == d) throw Failure("Bad matrix");
    std::swap(edges[row], edges[j]);
    std::swap(rhs[row], rhs[j]);
    for (int r = j + 1; r < d; ++r) {
      if (CGAL::is_zero(edges[r][j])) continue;
      const Rational factor = edges[r][j] / edges[j][j];
      for (int c = j; c < k; ++c) edges[r][c] -= factor * edges[j][c];
      rhs[r] -= factor * rhs[j];
    }
  }
  std::vector<Rational> x(k);
  for (int j = k - 1; j >= 0; --j) {
    Rational sum = rhs[j];
    for (int c = j + 1; c < k; ++c) sum -= edges[j][c] * x[c];
    x[j] = sum / edges[j][j];
  }
  return x;
}

// The squared distance from q to the flat through the m points `corners`
// (rows of d coordinates): from the projection, whose weights solve the
// normal equations of the edges from the last point.
Rational squared_distance_to_flat(int d, int m, const double* corners, const double* q) {
  const int k = m - 1;
  const double* reference = corners + static_cast<std::ptrdiff_t>(k) * d;
  std::vector<std::vector<Rational>> edges(k, std::vector<Rational>(d));
  std::vector<Rational> offset(d);
  for (int i = 0; i < d; ++i) {
    offset[i] = Rational(q[i]) - Rational(reference[i]);
    for (int j = 0; j < k; ++j) edges[j][i] = Rational(corners[j * d + i]) - Rational(reference[i]);
  }
  std::vector<std::vector<Rational>> gram(k, std::vector<Rational>(k));
  std::vector<Rational> rhs(k);
  for (int a = 0; a < k; ++a) {
    for (int b = 0; b < k; ++b)
      for (int i = 0; i < d; ++i) gram[a][b] += edges[a][i] * edges[b][i];
    for (int i = 0; i < d; ++i) rhs[a] += edges[a][i] * offset[i];
  }
  const std::vector<Rational> w = k > 0 ? solve_exactly(k, k, gram, rhs) : std::vector<Rational>();
  Rational sum = 0;
  for (int i = 0; i < d; ++i) {
    Rational gap = offset[i];
    for (int j = 0; j < k; ++j) gap -= w[j] * edges[j][i];
    sum += gap * gap;
  }
  return sum;
}

}  // namespace

void exact_simplex_weights(int k, int d, const double* point,
                           const double* corners, double* w) {
  const double* reference = corners + static_cast<std::ptrdiff_t>(k) * d;
  std::vector<std::vector<Rational>> edges(d, std::vector<Rational>(k));
  std::vector<Rational> rhs(d);
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < k; ++j)
      edges[i][j] = Rational(corners[j * d + i]) - Rational(reference[i]);
    rhs[i] = Rational(point[i]) - Rational(reference[i]);
  }
  const std::vector<Rational> x = solve_exactly(k, d, edges, rhs);
  Rational last(1);
  for (int j = 0; j < k; ++j) {
    w[j] = CGAL::to_double(x[j]);
    last -= x[j];
  }
  w[k] = CGAL::to_double(last);
}

int compare_squared_distances(int d, const double* a, const double* b, const double* q) {
  Rational difference = 0;
  for (int i = 0; i < d; ++i) {
    const Rational to_a = Rational(a[i]) - Rational(q[i]), to_b = Rational(b[i]) - Rational(q[i]);
    difference += to_a * to_a - to_b * to_b;
  }
  return CGAL::sign(difference);
}

int compare_flat_distances(int d, int m, const double* a, int n, const double* b,
                           const double* q) {
  return CGAL::sign(squared_distance_to_flat(d, m, a, q) - squared_distance_to_flat(d, n, b, q));
}

bool beyond_hyperplane(int d, const double* facet, const double* inner, const double* q,
                       double distance, double* room) {
  if (d > max_hyperplane_dimension) return false;
  // In units of the largest coordinate difference (a power of two, which
  // changes no digit), products of d of them cannot overflow.
  double largest = 0;
  for (int i = 0; i < d; ++i) {
    largest = std::max({largest, std::fabs(q[i] - facet[i]), std::fabs(inner[i] - facet[i])});
    for (int j = 1; j < d; ++j)
      largest = std::max(largest, std::fabs(facet[j * d + i] - facet[i]));
  }
  if (!(largest > 0 && largest <= DBL_MAX)) return false;
  typedef CGAL::Interval_nt<false> Interval;
  CGAL::Protect_FPU_rounding<true> upward;
  const Interval unit(std::ldexp(1.0, std::min(-std::ilogb(largest), 1023)));
  const auto gap = [facet, &unit](const double* x, int i) {
    return (Interval(x[i]) - Interval(facet[i])) * unit;
  };
  Interval edges[max_hyperplane_dimension - 1][max_hyperplane_dimension];
  for (int j = 1; j < d; ++j)
    for (int i = 0; i < d; ++i) edges[j - 1][i] = gap(facet + j * d, i);
  // The minors of the edges from the first corner: that of the set of
  // coordinates s (a bit each) is the determinant of the first |s| edges on
  // them, expanded along the last of those edges. The cofactors of the full
  // set make the hyperplane's normal.
  const auto minor = [room](unsigned s) { return Interval(room[2 * s], room[2 * s + 1]); };
  const unsigned full = (1u << d) - 1;
  room[0] = room[1] = 1;
  for (unsigned s = 1; s < full; ++s) {
    const Interval* edge = edges[std::bitset<32>(s).count() - 1];
    Interval sum(0);
    for (int i = 0, position = 0; i < d; ++i) {
      if (!(s & (1u << i))) continue;
      const Interval term = edge[i] * minor(s ^ (1u << i));
      sum += position++ % 2 == 0 ? term : -term;
    }
    room[2 * s] = sum.inf();
    room[2 * s + 1] = sum.sup();
  }
  Interval normal2(0), to_q(0), to_inner(0);
  for (int i = 0; i < d; ++i) {
    const Interval normal = i % 2 == 0 ? minor(full ^ (1u << i)) : -minor(full ^ (1u << i));
    normal2 += CGAL::square(normal);
    to_q += normal * gap(q, i);
    to_inner += normal * gap(inner, i);
  }
  if (to_inner.inf() > 0) to_q = -to_q;  // beyond is where the inner point is not
  else if (!(to_inner.sup() < 0)) return false;
  const Interval reach = Interval(distance) * unit;
  return to_q.inf() > 0 && CGAL::square(to_q).inf() > (CGAL::square(reach) * normal2).sup();
}

}  // namespace tavrel
