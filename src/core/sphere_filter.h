// CGAL's kernel of fixed dimension D with a floating-point filter in front of
// its in-sphere test, whose own filter is interval arithmetic: most tests of a
// build are decided by a determinant in doubles and its error bound, and
// only the uncertain ones reach CGAL's (interval, then exact). The signs are
// CGAL's, so the triangulation is the same.
#ifndef TAVREL_CORE_SPHERE_FILTER_H
#define TAVREL_CORE_SPHERE_FILTER_H

#include <CGAL/Epick_d.h>
#include <CGAL/enum.h>

#include <cmath>
#include <utility>

namespace tavrel {

// The sign of the determinant of the N x N matrix a (row-major) of an
// in-sphere test, rows (x_i - p, |x_i - p|^2), or 0 when rounding may have
// decided it: by expansion in minors, column after column, the minors of the
// first k columns on every set of k rows (a bit mask) from those of k - 1.
// Each starts at 0, which adds no rounding.
//
// Error bound. Each term of the expanded determinant, a product of one entry
// per column, goes through k roundings at the level of minors of size k (a
// product and k - 1 sums), N(N + 1)/2 - 1 in all, after those of its entries:
// one for a coordinate difference, N + 1 for a squared length (the
// difference counts twice; its terms have one sign, so the bound is
// relative). The computed determinant is then sum_terms term (1 + t) with
// |t| <= gamma_K, K = 2N + N(N + 1)/2 - 1, gamma_K = K u / (1 - K u),
// u = 2^-53, and its error at most gamma_K times the permanent of |a|, itself
// at most the product of the column sums of |a|. (K + 2) u times that
// product, as computed, covers gamma_K and the rounding of the sums and the
// product. Underflow adds at most 2^-1075 a product, times the entries it is
// multiplied by after: with column sums within 2^-56 .. 2^56 (2^-112 ..
// 2^112 for the squared lengths) that stays below 2^-100 of the bound, and
// no partial product comes near overflow. Outside these, 0.
// One product of the expansion: minor[target] += +-entry * minor[source].
struct Minor_step {
  unsigned char target, entry, source;
  bool negative;
};

// The steps for N x N, minors of more rows after those they are made of (a
// set of rows as a number is larger than its subsets).
template <int N>
struct Minor_steps {
  static constexpr int count() {
    int n = 0;
    for (int k = 2, ways = N * (N - 1) / 2; k <= N; ways = ways * (N - k) / (k + 1), ++k)
      n += ways * k;
    return n;
  }
  Minor_step step[count()];

  constexpr Minor_steps() : step() {
    int n = 0;
    for (unsigned mask = 1; mask < (1u << N); ++mask) {
      int k = 0;
      for (unsigned rest = mask; rest; rest &= rest - 1) ++k;
      if (k < 2) continue;
      // Along column k - 1, where the row at position p of the set has the
      // sign (-1)^(p + k - 1).
      int p = 0;
      for (int i = 0; i < N; ++i) {
        if (!(mask & (1u << i))) continue;
        step[n++] = Minor_step{static_cast<unsigned char>(mask),
                               static_cast<unsigned char>(i * N + k - 1),
                               static_cast<unsigned char>(mask ^ (1u << i)), (p + k - 1) % 2 != 0};
        ++p;
      }
    }
  }
};

// The steps unrolled, their indices constants: the minors of one set of rows
// wait for their own sums only. Blocks of at most 128 steps keep each fold
// within the compilers' nesting limits (256 in clang).
template <int N, int First, int... I>
void expand_minor_block(const double* a, double* minor, std::integer_sequence<int, I...>) {
  static constexpr Minor_steps<N> steps;
  ((minor[steps.step[First + I].target] +=
    steps.step[First + I].negative
        ? -(a[steps.step[First + I].entry] * minor[steps.step[First + I].source])
        : a[steps.step[First + I].entry] * minor[steps.step[First + I].source]),
   ...);
}

template <int N, int First = 0>
void expand_minors(const double* a, double* minor) {
  constexpr int count = Minor_steps<N>::count();
  if constexpr (First < count) {
    constexpr int size = count - First < 128 ? count - First : 128;
    expand_minor_block<N, First>(a, minor, std::make_integer_sequence<int, size>());
    expand_minors<N, First + size>(a, minor);
  }
}

template <int N>
int filtered_sphere_determinant_sign(const double* a) {
  static_assert(N <= 7, "minors are numbered by sets of rows in one byte");
  double product = 1.0;
  for (int j = 0; j < N; ++j) {
    double sum = 0.0;
    for (int i = 0; i < N; ++i) sum += std::fabs(a[i * N + j]);
    const double range = j < N - 1 ? 0x1p56 : 0x1p112;
    if (!(sum >= 1 / range && sum <= range)) return 0;  // NaN fails too
    product *= sum;
  }
  double minor[1u << N] = {};
  for (int i = 0; i < N; ++i) minor[1u << i] = a[i * N];
  expand_minors<N>(a, minor);
  const double determinant = minor[(1u << N) - 1];
  const int roundings = 2 * N + N * (N + 1) / 2 - 1;
  const double bound = (roundings + 2) * 0x1p-53 * product;
  return (determinant > bound) - (determinant < -bound);
}

template <int D>
struct Filtered_kernel_d : CGAL::Epick_d<CGAL::Dimension_tag<D> > {
  typedef CGAL::Epick_d<CGAL::Dimension_tag<D> > Base;
  typedef typename Base::Point_d Point_d;

  // CGAL's in-sphere test (Delaunay_triangulation's conflict test): the side
  // of p against the sphere through the D + 1 points of [first, last), the
  // sign of the determinant of the rows (x_i - p, |x_i - p|^2), negated for
  // odd D.
  class Side_of_oriented_sphere_d {
   public:
    explicit Side_of_oriented_sphere_d(const Base& kernel)
        : exact_(kernel.side_of_oriented_sphere_d_object()) {}

    template <class Iterator>
    CGAL::Oriented_side operator()(Iterator first, Iterator last, const Point_d& p) const {
      constexpr int N = D + 1;
      double a[N * N];
      int i = 0;
      for (Iterator x = first; x != last; ++x, ++i) {
        const Point_d& corner = *x;
        double squares = 0.0;
        for (int j = 0; j < D; ++j) {
          const double gap = corner[j] - p[j];
          a[i * N + j] = gap;
          squares += gap * gap;
        }
        a[i * N + D] = squares;
      }
      const int sign = filtered_sphere_determinant_sign<N>(a);
      if (sign != 0) return CGAL::Oriented_side(D % 2 ? -sign : sign);
      return exact_(first, last, p);
    }

   private:
    typename Base::Side_of_oriented_sphere_d exact_;
  };

  Side_of_oriented_sphere_d side_of_oriented_sphere_d_object() const {
    return Side_of_oriented_sphere_d(*this);
  }
};

}  // namespace tavrel

#endif
