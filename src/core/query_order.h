// The order in which scattered queries are visited: along a Hilbert curve,
// so that each walk starts next to its goal, and computed on the threads of
// the call. Every step is split into fixed chunks whose results do not
// depend on the thread that makes them: the order is the same for any
// number of threads.
#ifndef TAVREL_CORE_QUERY_ORDER_H
#define TAVREL_CORE_QUERY_ORDER_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "large_array.h"
#include "poll.h"
#include "queries.h"
#include "spatial_order.h"

namespace tavrel {

// The unit of work of a call: enough queries for a thread to take at a time,
// few enough for a fair share among threads.
constexpr std::ptrdiff_t chunk_length = 16384;

inline std::ptrdiff_t chunk_count(std::ptrdiff_t m) {
  return (m + chunk_length - 1) / chunk_length;
}

// The threads for a pass over m points that costs little a point (a copy,
// keys, a sort): one for every few chunks. A thread that a busy machine is
// slow to run would hold up a short pass longer than it saves.
inline int light_pass_threads(std::ptrdiff_t m, int threads) {
  return static_cast<int>(std::min<std::ptrdiff_t>(threads, 1 + m / (8 * chunk_length)));
}

// `points` points of `coordinates` coordinates each, from point-major
// (`from_points`) to coordinate-major (R's matrix) or back, on up to
// `threads` threads, each taking chunks of points.
void transpose(const double* from, std::ptrdiff_t points, int coordinates, bool from_points,
               double* to, int threads, Poll& poll);

// The bounding box of the finite queries, and the length of the path
// through them in their own order (within each chunk).
struct Query_extent {
  Query_extent(std::ptrdiff_t m, int d) : count(m), low(d, HUGE_VAL), high(d, -HUGE_VAL) {}

  // Whether the queries come in an order that walks well as it is (the
  // nodes of a grid, points along a path): consecutive ones, on average, at
  // most twice as far apart as neighbours in a spatial order. Those lie in
  // neighbouring boxes of side s, that of a box of the hull's volume over m,
  // some (k + 2) s / 3 apart along the k axes spanned. Queries in no order
  // lie k / 3 of the hull's width apart: in many dimensions, a few s only.
  bool coherent() const {
    const int d = static_cast<int>(low.size());
    double volume = 1;
    int spanned = 0;
    for (int i = 0; i < d; ++i)
      if (high[i] > low[i]) {
        volume *= high[i] - low[i];
        ++spanned;
      }
    if (spanned == 0 || count < 2) return true;
    const double spacing = std::pow(volume / static_cast<double>(count), 1.0 / spanned);
    return path / static_cast<double>(count) <= 2 * (spanned + 2) * spacing / 3;
  }

  std::ptrdiff_t count, finite = 0;
  std::vector<double> low, high;
  double path = 0;
};

// The extent of `queries`, found chunk by chunk and summed in chunk order.
Query_extent query_extent(const Query_points& queries, int threads, Poll& poll);

// The order in which queries are visited, and their coordinates in that
// order (point-major): read one after another, they cost a walk no wait for
// memory. The order comes in parts, each walked on its own, which may still
// have buckets to sort: a part sorts them right before its walks, which then
// find its entries in the cache.
struct Visit_order {
  struct Part {
    std::size_t begin, end;  // its visiting positions
    std::size_t first_bucket, end_bucket;  // the buckets it sorts
  };

  Visit_order() = default;
  // Room for m queries of d coordinates, left uninitialized.
  Visit_order(std::ptrdiff_t m, int d)
      : order(large_array<Keyed>(m)),
        coordinates(large_array<double>(static_cast<std::size_t>(m) * d)), dimension(d) {}

  // Puts part k, or bucket b, in visiting order.
  void sort(std::size_t k);
  void sort_bucket(std::size_t b);

  Large_array<Keyed> order;
  Large_array<double> coordinates;
  std::vector<Part> parts;
  int dimension = 0;
  // Bucket b, sorted by the low `bits` bits of the keys: the visiting
  // positions bucket_start[b] .. bucket_start[b + 1] - 1.
  std::vector<std::size_t> bucket_start;
  int bits = 0;
};

// Whether a finite query needs no walk (see driver.h); it may be called on
// several threads at once.
typedef std::function<bool(const double*)> Query_filter;

// The positions of `queries` (in .index): those with a non-finite
// coordinate (and off the line those that `unwalked`, if given, names)
// first, in position order; then the others in increasing order of Hilbert
// key (on a line, of abscissa), in position order within a key.
Visit_order visit_order(const Query_points& queries, const Query_extent& extent, int threads,
                        Poll& poll, const Query_filter& unwalked);

}  // namespace tavrel

#endif
