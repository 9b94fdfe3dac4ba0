// The order in which scattered queries are visited: along a Hilbert curve,
// so that each walk starts next to its goal, and computed on the threads of
// the call. Every step is split into fixed chunks whose results do not
// depend on the thread that makes them: the order is the same for any
// number of threads.
#ifndef TAVREL_CORE_QUERY_ORDER_H
#define TAVREL_CORE_QUERY_ORDER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "chunks.h"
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

// The positions of `queries` (in .index): those with a non-finite
// coordinate first (they are outside), then the others in increasing order
// of Hilbert key, in position order within a key. A sort by the key's top
// bits, whose counts and moves are done chunk by chunk, then a sort of each
// bucket. Arrays are left uninitialized, so that the threads that fill them
// also take their pages.
inline std::unique_ptr<Keyed[]> visit_order(const Query_points& queries, int threads,
                                            Poll& poll) {
  const int d = queries.dimension();
  const std::ptrdiff_t m = queries.count(), chunks = chunk_count(m);
  const Hilbert_cells cells(queries.coordinates(), m, d);
  const int top = std::min(cells.key_bits(), 10), shift = cells.key_bits() - top;
  const std::size_t buckets = (std::size_t(1) << top) + 1;  // bucket 0: not finite
  std::unique_ptr<std::uint64_t[]> keys(new std::uint64_t[m]);
  std::vector<std::size_t> start(chunks * buckets, 0);  // counts first
  auto bucket = [&](std::ptrdiff_t j) -> std::size_t {
    return all_finite(queries.point(j), d) ? 1 + (keys[j] >> shift) : 0;
  };
  Chunk_runner(chunks, poll).run(threads, [&](std::ptrdiff_t c, Poll&) {
    std::vector<std::uint32_t> cell(d);
    const std::ptrdiff_t end = std::min(m, (c + 1) * chunk_length);
    for (std::ptrdiff_t j = c * chunk_length; j < end; ++j) {
      const double* q = queries.point(j);
      keys[j] = all_finite(q, d) ? cells.key(q, cell.data()) : 0;
      ++start[c * buckets + bucket(j)];
    }
  });
  std::vector<std::size_t> bucket_start(buckets + 1);
  std::size_t position = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    bucket_start[b] = position;
    for (std::ptrdiff_t c = 0; c < chunks; ++c) {
      const std::size_t count = start[c * buckets + b];
      start[c * buckets + b] = position;
      position += count;
    }
  }
  bucket_start[buckets] = position;
  std::unique_ptr<Keyed[]> entries(new Keyed[m]);
  Chunk_runner(chunks, poll).run(threads, [&](std::ptrdiff_t c, Poll&) {
    const std::ptrdiff_t end = std::min(m, (c + 1) * chunk_length);
    for (std::ptrdiff_t j = c * chunk_length; j < end; ++j)
      entries[start[c * buckets + bucket(j)]++] = Keyed{keys[j], j};
  });
  // Bucket 0 is in position order already.
  Chunk_runner(static_cast<std::ptrdiff_t>(buckets) - 1, poll).run(threads, [&](std::ptrdiff_t b, Poll&) {
    std::sort(entries.get() + bucket_start[b + 1], entries.get() + bucket_start[b + 2],
              [](const Keyed& x, const Keyed& y) {
                return x.key < y.key || (x.key == y.key && x.index < y.index);
              });
  });
  return entries;
}

}  // namespace tavrel

#endif
