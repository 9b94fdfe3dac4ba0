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
// 2004), then its bits interleaved, most significant first.
inline std::uint64_t hilbert_key(const std::uint32_t* cell, int d, int bits) {
  std::uint32_t x[64];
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

// The cell's coordinates of up to 32 bits (D = 2) or 21 (D = 3) with their
// bits interleaved, the first coordinate's highest at each level.
template <int D>
std::uint64_t interleaved(const std::uint32_t* cell);

template <>
inline std::uint64_t interleaved<2>(const std::uint32_t* cell) {
  auto spread = [](std::uint64_t x) {
    x = (x | x << 16) & 0x0000ffff0000ffffULL;
    x = (x | x << 8) & 0x00ff00ff00ff00ffULL;
    x = (x | x << 4) & 0x0f0f0f0f0f0f0f0fULL;
    x = (x | x << 2) & 0x3333333333333333ULL;
    return (x | x << 1) & 0x5555555555555555ULL;
  };
  return spread(cell[0]) << 1 | spread(cell[1]);
}

template <>
inline std::uint64_t interleaved<3>(const std::uint32_t* cell) {
  auto spread = [](std::uint64_t x) {
    x = (x | x << 32) & 0x001f00000000ffffULL;
    x = (x | x << 16) & 0x001f0000ff0000ffULL;
    x = (x | x << 8) & 0x100f00f00f00f00fULL;
    x = (x | x << 4) & 0x10c30c30c30c30c3ULL;
    return (x | x << 2) & 0x1249249249249249ULL;
  };
  return spread(cell[0]) << 2 | spread(cell[1]) << 1 | spread(cell[2]);
}

// The same keys in the plane and in space, several levels at a time. Read
// from the top, the transform gives a level's bits of the key from the cell's
// bits there and a state that the levels above leave, one of few (8 and 48):
// a table gives, for a state and the cell's interleaved bits at some levels,
// the key's bits there and the state below. At most 4 and 2 levels a step,
// in tables of 4 and 6 kB.
constexpr int hilbert_levels(int d) { return d == 2 ? 4 : 2; }

class Hilbert_table {
 public:
  // The table of d = 2 or 3 dimensions, made once.
  static const Hilbert_table& of(int d);

  // The key of the cell whose `bits` bits per axis are `interleaved`.
  template <int D>
  std::uint64_t key(std::uint64_t interleaved, int bits) const {
    constexpr int levels = hilbert_levels(D), width = D * levels;
    constexpr unsigned mask = (1u << width) - 1;
    // The first step takes the levels left over, the others `levels` each.
    const int first = (bits - 1) % levels + 1;
    int left = bits - first;
    unsigned entry = entries_[first][interleaved >> (D * left)];
    std::uint64_t key = entry & ((1u << (D * first)) - 1);
    unsigned state = entry >> (D * first);
    while (left > 0) {
      left -= levels;
      entry = entries_[levels][state << width | ((interleaved >> (D * left)) & mask)];
      key = key << width | (entry & mask);
      state = entry >> width;
    }
    return key;
  }

 private:
  explicit Hilbert_table(int d);

  // entries_[k]: for k levels, the state times 2^(d k) plus the cell's bits
  // there give the key's bits there plus the state below times 2^(d k).
  std::vector<std::uint16_t> entries_[hilbert_levels(2) + 1];
};

// Cells of the bounding box of points, a few times finer than the points'
// spacing, and their keys along a Hilbert curve.
class Hilbert_cells {
 public:
  // `finite` points in the box from `low` to `high`.
  Hilbert_cells(const std::vector<double>& low, const std::vector<double>& high,
                std::ptrdiff_t finite)
      : d_(static_cast<int>(low.size())),
        table_(d_ == 2 || d_ == 3 ? &Hilbert_table::of(d_) : nullptr), low_(low),
        scale_(low.size()) {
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
    switch (d_) {
      case 2: return table_->key<2>(interleaved<2>(cell_of<2>(q, cell)), bits_);
      case 3: return table_->key<3>(interleaved<3>(cell_of<3>(q, cell)), bits_);
      default: return hilbert_key(cell_of<0>(q, cell), d_, bits_);
    }
  }

 private:
  // The cell of q, in `cell`; D > 0 fixes d at compile time.
  template <int D>
  const std::uint32_t* cell_of(const double* q, std::uint32_t* cell) const {
    const int d = D > 0 ? D : d_;
    for (int i = 0; i < d; ++i)
      cell[i] = static_cast<std::uint32_t>(std::min(cells_, (q[i] - low_[i]) * scale_[i]));
    return cell;
  }

  int d_;
  const Hilbert_table* table_;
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
