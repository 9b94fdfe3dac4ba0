// The visiting order of scattered queries, compiled once for every structure.
#include "query_order.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "chunks.h"

namespace tavrel {

namespace {

// The visiting positions begin .. end - 1, in order already, as parts of a
// chunk (the last one shorter).
void add_sorted_parts(std::size_t begin, std::size_t end, Visit_order& visit) {
  for (std::size_t p = begin; p < end; p += chunk_length)
    visit.parts.push_back({p, std::min<std::size_t>(end, p + chunk_length), 0, 0});
}

// On a line, queries with a non-finite abscissa first, then the others in
// increasing order of abscissa: one radix sort costs less than keys and
// buckets.
Visit_order line_order(const Query_points& queries) {
  const std::ptrdiff_t m = queries.count();
  Visit_order visit(m, 1);
  std::ptrdiff_t p = 0;
  for (std::ptrdiff_t j = 0; j < m; ++j)
    if (!std::isfinite(*queries.point(j))) visit.order[p++].index = j;
  for (std::ptrdiff_t j : sorted_order(queries.coordinates(), m)) visit.order[p++].index = j;
  for (p = 0; p < m; ++p) visit.coordinates[p] = *queries.point(visit.order[p].index);
  add_sorted_parts(0, m, visit);
  return visit;
}

// The d coordinates of a point from `from` to `to`: a call of memmove for
// two numbers would cost more than the copy.
inline void copy_point(const double* from, int d, double* to) {
  switch (d) {
    case 2: to[0] = from[0], to[1] = from[1]; return;
    case 3: to[0] = from[0], to[1] = from[1], to[2] = from[2]; return;
    default: std::copy(from, from + d, to);
  }
}

}  // namespace

void transpose(const double* from, std::ptrdiff_t points, int coordinates, bool from_points,
               double* to, int threads, Poll& poll) {
  threads = light_pass_threads(points, threads);
  Chunk_runner(chunk_count(points), poll).run(threads, [&](std::ptrdiff_t chunk, Poll&) {
    const std::ptrdiff_t begin = chunk * chunk_length, end = std::min(points, begin + chunk_length);
    for (int i = 0; i < coordinates; ++i)
      for (std::ptrdiff_t j = begin; j < end; ++j) {
        const std::ptrdiff_t by_point = j * coordinates + i, by_coordinate = i * points + j;
        to[from_points ? by_coordinate : by_point] = from[from_points ? by_point : by_coordinate];
      }
  });
}

Query_points Query_points::from_columns(int dimension, const double* columns,
                                        std::ptrdiff_t count, int threads, Poll& poll) {
  // Left uninitialized: the threads that fill it take its pages.
  Large_array<double> copy = large_array<double>(static_cast<std::size_t>(count) * dimension);
  transpose(columns, count, dimension, false, copy.get(), threads, poll);
  Query_points points(dimension, copy.get(), count);
  points.copy_ = std::shared_ptr<const double[]>(copy.release(), Free_large());
  return points;
}

namespace {

// The extent of the queries begin .. end - 1 into `part`, whose box is
// empty; D > 0 fixes the dimension at compile time. Summed in locals, which
// the compiler keeps in registers, and written once: the parts of chunks lie
// side by side, and threads writing next to each other at every query would
// take turns at the cache line.
template <int D>
void chunk_extent(const Query_points& queries, std::ptrdiff_t begin, std::ptrdiff_t end,
                  Query_extent& part) {
  const int d = D > 0 ? D : queries.dimension();
  std::vector<double> box(D > 0 ? 0 : 2 * d);
  double fixed_box[2 * (D > 0 ? D : 1)];
  double* low = D > 0 ? fixed_box : box.data();
  double* high = low + d;
  std::copy(part.low.begin(), part.low.end(), low);
  std::copy(part.high.begin(), part.high.end(), high);
  std::ptrdiff_t finite = 0;
  double path = 0;
  const double* previous = nullptr;
  for (std::ptrdiff_t j = begin; j < end; ++j) {
    const double* q = queries.point(j);
    if (!all_finite(q, d)) continue;
    ++finite;
    for (int i = 0; i < d; ++i) {
      low[i] = std::min(low[i], q[i]);
      high[i] = std::max(high[i], q[i]);
      if (previous != nullptr) path += std::fabs(q[i] - previous[i]);
    }
    previous = q;
  }
  part.finite = finite;
  part.path = path;
  std::copy(low, low + d, part.low.begin());
  std::copy(high, high + d, part.high.begin());
}

}  // namespace

Query_extent query_extent(const Query_points& queries, int threads, Poll& poll) {
  const int d = queries.dimension();
  const std::ptrdiff_t m = queries.count(), chunks = chunk_count(m);
  std::vector<Query_extent> parts(chunks, Query_extent(0, d));
  Chunk_runner(chunks, poll).run(light_pass_threads(m, threads), [&](std::ptrdiff_t c, Poll&) {
    const std::ptrdiff_t begin = c * chunk_length, end = std::min(m, begin + chunk_length);
    switch (d) {
      case 2: return chunk_extent<2>(queries, begin, end, parts[c]);
      case 3: return chunk_extent<3>(queries, begin, end, parts[c]);
      default: return chunk_extent<0>(queries, begin, end, parts[c]);
    }
  });
  Query_extent extent(m, d);
  for (const Query_extent& part : parts) {
    extent.finite += part.finite;
    extent.path += part.path;
    for (int i = 0; i < d; ++i) {
      extent.low[i] = std::min(extent.low[i], part.low[i]);
      extent.high[i] = std::max(extent.high[i], part.high[i]);
    }
  }
  return extent;
}

namespace {

// Sorts entries by the low `bits` bits of their keys, those of equal keys in
// the order they come, and their points (d coordinates each, at `points`)
// with them. A radix sort, whose digits take about as many values as there
// are entries, so that counting costs no more than moving, of the keys with
// their places; the entries and points then move once.
void sort_entries(Keyed* begin, Keyed* end, double* points, int d, int bits) {
  const std::size_t size = end - begin;
  if (size < 2 || bits == 0) return;
  int width = 1;
  while (width < 11 && std::size_t(2) << width <= size) ++width;
  const int passes = (bits + width - 1) / width;
  width = (bits + passes - 1) / passes;
  const std::uint64_t mask = (std::uint64_t(1) << width) - 1;
  std::vector<Keyed> places(size), scratch(size);
  for (std::size_t r = 0; r < size; ++r) places[r] = Keyed{begin[r].key, std::ptrdiff_t(r)};
  std::vector<std::size_t> place(std::size_t(1) << width);
  Keyed *from = places.data(), *to = scratch.data();
  for (int shift = 0; shift < passes * width; shift += width) {
    std::fill(place.begin(), place.end(), 0);
    for (const Keyed* e = from; e != from + size; ++e) ++place[(e->key >> shift) & mask];
    std::size_t next = 0;
    for (std::size_t& p : place) next += std::exchange(p, next);
    for (const Keyed* e = from; e != from + size; ++e) to[place[(e->key >> shift) & mask]++] = *e;
    std::swap(from, to);
  }
  const std::vector<Keyed> entries(begin, end);
  const std::vector<double> coordinates(points, points + size * d);
  for (std::size_t r = 0; r < size; ++r) {
    begin[r] = entries[from[r].index];
    copy_point(&coordinates[from[r].index * d], d, points + r * d);
  }
}

// Cuts the buckets of `visit` into parts: runs of buckets of at least a
// chunk, each sorting its own, and the chunks of the buckets larger than one,
// which are sorted first, on the threads, so that their walks too can go to
// any thread. Bucket 0 is in position order already, and so is each bucket
// within a key.
void split_into_parts(Visit_order& visit, int threads, Poll& poll) {
  const std::vector<std::size_t>& start = visit.bucket_start;
  const std::size_t buckets = start.size() - 1;
  const auto large = [&](std::size_t b) {
    return b > 0 && b < buckets && start[b + 1] - start[b] > std::size_t(chunk_length);
  };
  std::vector<std::size_t> sorted_first;
  for (std::size_t b = 0; b < buckets; ++b)
    if (large(b)) sorted_first.push_back(b);
  Chunk_runner(static_cast<std::ptrdiff_t>(sorted_first.size()), poll)
      .run(threads, [&](std::ptrdiff_t k, Poll&) { visit.sort_bucket(sorted_first[k]); });
  std::size_t first = 1;  // of the run of small buckets so far
  for (std::size_t b = 1; b <= buckets; ++b) {
    const bool run_ends =
        b == buckets || large(b) || start[b] - start[first] >= std::size_t(chunk_length);
    if (start[b] > start[first] && run_ends) {
      visit.parts.push_back({start[first], start[b], first, b});
      first = b;
    }
    if (large(b)) first = b + 1;
  }
  add_sorted_parts(start[0], start[1], visit);
  for (std::size_t b : sorted_first) add_sorted_parts(start[b], start[b + 1], visit);
}

// The positions of the queries (in .index) in visiting order, off the line:
// a sort by the key's top bits, whose counts and moves are done chunk by
// chunk, then a sort of each bucket by the other bits (see
// split_into_parts()). Arrays are left uninitialized, so that the threads
// that fill them also take their pages.
Visit_order hilbert_order(const Query_points& queries, const Query_extent& extent, int threads,
                          Poll& poll, const Query_filter& unwalked) {
  const int d = queries.dimension();
  const std::ptrdiff_t m = queries.count(), chunks = chunk_count(m);
  const Hilbert_cells cells(extent.low, extent.high, extent.finite);
  const int top = std::min(cells.key_bits(), 10), shift = cells.key_bits() - top;
  // Bucket 0: not finite, or not walked.
  const std::size_t buckets = (std::size_t(1) << top) + 1;
  threads = light_pass_threads(m, threads);
  Large_array<std::uint64_t> keys = large_array<std::uint64_t>(m);
  Large_array<std::uint16_t> bucket = large_array<std::uint16_t>(m);
  std::vector<std::size_t> start(chunks * buckets, 0);  // counts first
  Chunk_runner(chunks, poll).run(threads, [&](std::ptrdiff_t c, Poll&) {
    std::vector<std::uint32_t> cell(d);
    const std::ptrdiff_t end = std::min(m, (c + 1) * chunk_length);
    for (std::ptrdiff_t j = c * chunk_length; j < end; ++j) {
      const double* q = queries.point(j);
      const bool walked = all_finite(q, d) && !(unwalked && unwalked(q));
      keys[j] = walked ? cells.key(q, cell.data()) : 0;
      bucket[j] = static_cast<std::uint16_t>(walked ? 1 + (keys[j] >> shift) : 0);
      ++start[c * buckets + bucket[j]];
    }
  });
  std::vector<std::size_t> bucket_start;
  places_by_chunk(start, chunks, buckets, bucket_start);
  // Each chunk's entries of a bucket go one after another: the writes of a
  // chunk go to a few places at a time, whatever the order they make.
  Visit_order visit(m, d);
  Chunk_runner(chunks, poll).run(threads, [&](std::ptrdiff_t c, Poll&) {
    const std::ptrdiff_t end = std::min(m, (c + 1) * chunk_length);
    for (std::ptrdiff_t j = c * chunk_length; j < end; ++j) {
      const std::size_t p = start[c * buckets + bucket[j]]++;
      visit.order[p] = Keyed{keys[j], j};
      copy_point(queries.point(j), d, &visit.coordinates[p * d]);
    }
  });
  visit.bits = shift;
  visit.bucket_start = std::move(bucket_start);
  split_into_parts(visit, threads, poll);
  return visit;
}

}  // namespace

void Visit_order::sort(std::size_t k) {
  for (std::size_t b = parts[k].first_bucket; b < parts[k].end_bucket; ++b) sort_bucket(b);
}

void Visit_order::sort_bucket(std::size_t b) {
  sort_entries(order.get() + bucket_start[b], order.get() + bucket_start[b + 1],
               coordinates.get() + bucket_start[b] * dimension, dimension, bits);
}

Visit_order visit_order(const Query_points& queries, const Query_extent& extent, int threads,
                        Poll& poll, const Query_filter& unwalked) {
  return queries.dimension() == 1 ? line_order(queries)
                                  : hilbert_order(queries, extent, threads, poll, unwalked);
}

}  // namespace tavrel
