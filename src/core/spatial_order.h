// Orders points so that neighbours in space are mostly neighbours in the
// list: walks and insertions in this order start near their goal.
#ifndef TAVREL_CORE_SPATIAL_ORDER_H
#define TAVREL_CORE_SPATIAL_ORDER_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "poll.h"

namespace tavrel {

inline bool all_finite(const double* x, int dimension) {
  for (int i = 0; i < dimension; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

// An unsigned key that orders as the double x does, -0 and 0 alike.
inline std::uint64_t order_key(double x) {
  x += 0.0;  // -0 becomes 0
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits >> 63 ? ~bits : bits | (std::uint64_t(1) << 63);
}

// A key and the index of what it orders.
struct Keyed {
  std::uint64_t key;
  std::ptrdiff_t index;
};

// Indices of the finite numbers in x[0 .. count-1], in increasing order of x
// and in index order within a tie: the spatial order on a line.
std::vector<std::ptrdiff_t> sorted_order(const double* x, std::ptrdiff_t count);

// The position along a Hilbert curve of the cell (d coordinates of `bits`
// bits each): J. Skilling's transform ("Programming the Hilbert curve",
// 2004), then its bits interleaved, most significant first. D > 0 fixes d at
// compile time, so that the cell stays in registers.
template <int D>
inline std::uint64_t hilbert_key(const std::uint32_t* cell, int d, int bits) {
  if (D > 0) d = D;
  std::uint32_t x[D > 0 ? D : 64];
  std::copy(cell, cell + d, x);
  const std::uint32_t top = std::uint32_t(1) << (bits - 1);
  for (std::uint32_t q = top; q > 1; q >>= 1) {
    const std::uint32_t p = q - 1;
#pragma GCC unroll 4
    for (int i = 0; i < d; ++i) {  // where bit q of x[i] is set, invert; else exchange
      const std::uint32_t set = -static_cast<std::uint32_t>((x[i] & q) != 0);
      const std::uint32_t t = (x[0] ^ x[i]) & p & ~set;
      x[0] ^= (p & set) | t;
      x[i] ^= t;
    }
  }
  for (int i = 1; i < d; ++i) x[i] ^= x[i - 1];
  std::uint32_t t = 0;
  for (std::uint32_t q = top; q > 1; q >>= 1)
    if (x[d - 1] & q) t ^= q - 1;
  std::uint64_t key = 0;
  for (int b = bits - 1; b >= 0; --b)
#pragma GCC unroll 4
    for (int i = 0; i < d; ++i) key = key << 1 | (((x[i] ^ t) >> b) & 1);
  return key;
}

// Cells of the bounding box of points, a few times finer than the points'
// spacing, and their keys along a Hilbert curve.
class Hilbert_cells {
 public:
  // `finite` points in the box from `low` to `high`.
  Hilbert_cells(const std::vector<double>& low, const std::vector<double>& high,
                std::ptrdiff_t finite)
      : d_(static_cast<int>(low.size())), low_(low), scale_(low.size()) {
    const int d = d_;
    const int fine = static_cast<int>(std::ceil(std::log2(finite + 1.0) / d)) + 2;
    bits_ = std::max(1, std::min({fine, 32, 64 / d}));
    cells_ = std::ldexp(1.0, bits_) - 1;
    for (int i = 0; i < d; ++i) scale_[i] = high[i] > low[i] ? cells_ / (high[i] - low[i]) : 0;
  }

  // Whether points of d coordinates have keys: one bit per axis at least,
  // 64 bits in all at most.
  static bool orders(int d) { return d <= 64; }

  // The bits of a key: d * bits per axis, at most 64.
  int key_bits() const { return d_ * bits_; }

  // The key of the finite point q; `cell` holds d numbers of scratch.
  std::uint64_t key(const double* q, std::uint32_t* cell) const {
    for (int i = 0; i < d_; ++i)
      cell[i] = static_cast<std::uint32_t>(std::min(cells_, (q[i] - low_[i]) * scale_[i]));
    switch (d_) {
      case 2: return hilbert_key<2>(cell, 2, bits_);
      case 3: return hilbert_key<3>(cell, 3, bits_);
      default: return hilbert_key<0>(cell, d_, bits_);
    }
  }

 private:
  int d_;
  int bits_;
  double cells_;
  std::vector<double> low_, scale_;
};

// Indices of the points whose coordinates are all finite, in spatial order;
// `poll`, if given, is polled as the sort goes.
std::vector<std::ptrdiff_t> spatial_order(const double* coordinates, std::ptrdiff_t count,
                                          int dimension, Poll* poll = nullptr);

}  // namespace tavrel

#endif
