// The one query loop: it visits the queries in an order in which each
// location starts next to the previous one, and hands runs of located
// queries to a consumer. A triangulation plugs in with
//   typename T::Walk         a walk's state, with a member `hint` (where
//                            the next location starts, none to start afresh);
//   T::Walk(const T&)        a fresh walk;
//   t.locate(q, walk, slot)  the simplex holding the finite point q, or none;
//   t.locate_outside(q, walk, slot, outside)
//                            what `outside` gives a finite q outside, right
//                            after locate() found none, with how it was
//                            found and the distance where it is measured;
//   t.sorts_queries()        whether scattered queries are worth sorting;
//   t.locates_concurrently() whether several threads may locate at once;
// and may offer
//   t.unwalked(outside)      a Query_filter of the finite queries that get
//                            nothing without a walk: the sort leaves them
//                            out.
#ifndef TAVREL_CORE_DRIVER_H
#define TAVREL_CORE_DRIVER_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "chunks.h"
#include "locations.h"
#include "poll.h"
#include "queries.h"
#include "query_order.h"

namespace tavrel {

// The walks of a lasting structure, kept from one call to the next: a walk's
// room is made once for each thread that locates at once, not at every call,
// where a call of one query would spend much of its time.
template <class Walk>
class Walk_pool {
 public:
  // A walk that starts afresh: one kept, or a new one.
  template <class Triangulation>
  std::unique_ptr<Walk> take(const Triangulation& triangulation) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!walks_.empty()) {
        std::unique_ptr<Walk> walk = std::move(walks_.back());
        walks_.pop_back();
        walk->hint = decltype(walk->hint)();
        return walk;
      }
    }
    return std::make_unique<Walk>(triangulation);
  }

  // Keeps a walk whose last location ended normally.
  void give(std::unique_ptr<Walk> walk) {
    const std::lock_guard<std::mutex> lock(mutex_);
    walks_.push_back(std::move(walk));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Walk> > walks_;
};

template <class Triangulation>
class Walker {
 public:
  // For at most `count` queries, with `walk`.
  Walker(typename Triangulation::Walk& walk, const Triangulation& triangulation, int dimension,
         const Outside& outside, const Run_consumer& consume, Poll& poll, std::ptrdiff_t count)
      : walk(walk), triangulation_(triangulation),
        run_(dimension + 1,
             static_cast<std::size_t>(std::min<std::ptrdiff_t>(count, Locations::run_length))),
        dimension_(dimension), outside_(outside), consume_(consume), poll_(poll) {}

  // Locates query j at q; every result goes to the query's own place.
  // `finite`: q is known to have finite coordinates.
  void visit(std::ptrdiff_t j, const double* q, bool finite = false) {
    poll_();
    const Slot slot = run_.add(j);
    if (finite || all_finite(q, dimension_)) {
      *slot.corners = 0;
      *slot.how = How::inside;
      *slot.distance = 0;
      triangulation_.locate(q, walk, slot);
      if (*slot.corners == 0) {
        *slot.how = How::outside;
        *slot.distance = std::numeric_limits<double>::quiet_NaN();
        if (outside_.applies()) triangulation_.locate_outside(q, walk, slot, outside_);
      }
    } else {
      *slot.corners = Slot::no_position;
      *slot.how = How::missing;
      *slot.distance = std::numeric_limits<double>::quiet_NaN();
    }
    if (run_.full()) flush();
  }

  void flush() {
    if (run_.size() > 0) consume_(run_);
    run_.clear();
  }

  typename Triangulation::Walk& walk;

 private:
  const Triangulation& triangulation_;
  Locations run_;
  int dimension_;
  Outside outside_;
  const Run_consumer& consume_;
  Poll& poll_;
};

// Grid nodes begin .. end - 1 in their own order, first axis fastest.
// Consecutive nodes are neighbours, and the first node of a row (plane, ...)
// starts from the first node of the row before it. `finite`: every axis
// coordinate is finite, and so every node.
template <class Triangulation>
void walk_grid(const Query_points& grid, std::ptrdiff_t begin, std::ptrdiff_t end, bool finite,
               Walker<Triangulation>& walker) {
  const int d = grid.dimension();
  std::vector<std::ptrdiff_t> index(d);
  std::vector<double> q(d);
  std::ptrdiff_t rest = begin;
  for (int i = 0; i < d; ++i) {
    index[i] = rest % grid.axis_length(i);
    rest /= grid.axis_length(i);
    q[i] = grid.axis(i)[index[i]];
  }
  std::vector<decltype(walker.walk.hint)> starts(d, walker.walk.hint);
  const double* first_axis = grid.axis(0);
  const std::ptrdiff_t row_length = grid.axis_length(0);
  int level = d - 1;  // the highest axis whose index just changed
  for (std::ptrdiff_t j = begin; j < end;) {
    if (level > 0) walker.walk.hint = starts[level];
    walker.visit(j, q.data(), finite);
    for (int i = 1; i <= level; ++i) starts[i] = walker.walk.hint;
    // The rest of the row, where only the first coordinate changes.
    const std::ptrdiff_t row_end = std::min(end, j + row_length - index[0]);
    for (std::ptrdiff_t i = index[0] + 1; ++j < row_end; ++i) {
      q[0] = first_axis[i];
      walker.visit(j, q.data(), finite);
    }
    if (j == end) return;
    index[0] = 0;
    q[0] = first_axis[0];
    level = 1;
    while (level < d && ++index[level] == grid.axis_length(level)) {
      index[level] = 0;
      q[level] = grid.axis(level)[0];
      ++level;
    }
    if (level == d) return;
    q[level] = grid.axis(level)[index[level]];
  }
}

// Whether every coordinate of every axis of the grid is finite: then its
// nodes need no check each.
inline bool finite_axes(const Query_points& grid) {
  for (int i = 0; i < grid.dimension(); ++i) {
    const double* axis = grid.axis(i);
    if (!std::all_of(axis, axis + grid.axis_length(i), [](double x) { return std::isfinite(x); }))
      return false;
  }
  return true;
}

// The finite queries that `triangulation` gives nothing without a walk, where
// it can tell.
template <class Triangulation, class = void>
struct Unwalked {
  static Query_filter of(const Triangulation&, const Outside&) { return Query_filter(); }
};

template <class Triangulation>
struct Unwalked<Triangulation, std::void_t<decltype(std::declval<const Triangulation&>().unwalked(
                                   std::declval<const Outside&>()))> > {
  static Query_filter of(const Triangulation& triangulation, const Outside& outside) {
    return triangulation.unwalked(outside);
  }
};

// Locates every query in `triangulation` on up to `threads` threads (one
// where the triangulation cannot be read from several at once), and hands
// the runs to `consume`, which may then be called from several threads at
// once. The walks come from `walks` where given, and go back there.
template <class Triangulation>
void locate_all(const Triangulation& triangulation, const Query_points& queries,
                const Outside& outside, const Run_consumer& consume, Poll& poll,
                int threads, Walk_pool<typename Triangulation::Walk>* walks = nullptr) {
  const std::ptrdiff_t m = queries.count();
  if (!triangulation.locates_concurrently()) threads = 1;
  Visit_order visit;
  // A single query has no order to find.
  if (m > 1 && !queries.is_grid() && triangulation.sorts_queries() &&
      Hilbert_cells::orders(queries.dimension())) {
    const Query_extent extent = query_extent(queries, threads, poll);
    if (!extent.coherent())
      visit = visit_order(queries, extent, threads, poll,
                          Unwalked<Triangulation>::of(triangulation, outside));
  }
  // No queries at all may have no coordinates, and so look like a grid
  // without axes.
  const bool finite = m > 0 && queries.is_grid() && finite_axes(queries);
  // Each chunk, or part of the visit order, starts a walk of its own, so that
  // they can go to any thread.
  const std::ptrdiff_t parts = visit.order ? static_cast<std::ptrdiff_t>(visit.parts.size())
                                           : chunk_count(m);
  Chunk_runner(parts, poll).run(threads, [&](std::ptrdiff_t k, Poll& chunk_poll) {
    std::ptrdiff_t begin = k * chunk_length, end = std::min(m, begin + chunk_length);
    if (visit.order) {
      visit.sort(k);
      begin = visit.parts[k].begin;
      end = visit.parts[k].end;
    }
    typedef typename Triangulation::Walk Walk;
    std::unique_ptr<Walk> walk =
        walks ? walks->take(triangulation) : std::make_unique<Walk>(triangulation);
    Walker<Triangulation> walker(*walk, triangulation, queries.dimension(), outside, consume,
                                 chunk_poll, end - begin);
    if (queries.is_grid()) {
      walk_grid(queries, begin, end, finite, walker);
    } else if (visit.order) {
      const int d = queries.dimension();
      for (std::ptrdiff_t p = begin; p < end; ++p)
        walker.visit(visit.order[p].index, &visit.coordinates[p * d]);
    } else {
      for (std::ptrdiff_t p = begin; p < end; ++p) walker.visit(p, queries.point(p));
    }
    walker.flush();
    if (walks) walks->give(std::move(walk));
  });
}

}  // namespace tavrel

#endif
