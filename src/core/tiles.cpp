#include "tiles.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <numeric>
#include <utility>

#include "query_order.h"

namespace tavrel {

namespace {

// Finite samples per cell of the grid that finds a region's samples.
constexpr double samples_per_cell = 32;
// The first halo, in spacings of samples spread evenly over their box.
constexpr double first_halo_spacings = 4;
// Left queries are grouped by cells this many halos wide.
constexpr double group_halos = 2;
// Up to this many first halos a query left with a ball reads only the ball,
// and of it at most this many halos around the query.
constexpr double ball_rounds_halos = 8;
constexpr double ball_halos = 2;
// A ball is vast when its part in the samples' box is more than this share
// of the box.
constexpr double vast_share = 0.01;
// A ball that reaches beyond its tile's region is cleared sample by sample
// only where its part in the samples' box meets at most this many cells, or
// this share of them all: enough for a face of the box at any size, and far
// less work than triangulating those samples again.
constexpr std::ptrdiff_t sphere_test_cells = 4096;
constexpr std::ptrdiff_t sphere_test_share = 16;
// Groups that would together read more than this share of the samples' box
// (overlaps counted each time) read every sample once instead: one
// structure of them all, built on every thread, then costs less than the
// groups side by side.
constexpr double merged_share = 1;
// A left query joins one of at most this many of the latest groups of its
// key.
constexpr std::size_t merged_tries = 4;

// Widens the job's box to hold the other's.
void widen(Tile_job& job, const Tile_job& other) {
  for (int i = 0; i < 3; ++i) {
    job.low[i] = std::min(job.low[i], other.low[i]);
    job.high[i] = std::max(job.high[i], other.high[i]);
  }
}

// Up to this many tiles their counts along the axes are searched for; more
// are cut alike along every axis.
constexpr std::ptrdiff_t searched_tiles = 1 << 16;

// The tiles along each of d axes for about `count` in all, at most most[i]
// along axis i: the count or up to a quarter more (fewer only where the
// axes allow no more), cut where the faces between tiles, whose halos read
// samples twice, have the least area for the box's extents, and then the
// fewest. An exact count lets tiles of a size fill every thread to the end.
void tiles_along(int d, std::ptrdiff_t count, const double* extent, const std::ptrdiff_t* most,
                 std::ptrdiff_t* along) {
  if (count > searched_tiles) {
    const std::ptrdiff_t each = std::lround(std::pow(static_cast<double>(count), 1.0 / d));
    for (int i = 0; i < d; ++i) along[i] = std::max<std::ptrdiff_t>(1, std::min(each, most[i]));
    return;
  }
  const std::ptrdiff_t limit = count + count / 4;
  const auto faces = [&](const std::ptrdiff_t* n) {
    double area = 0;  // per volume of the box
    for (int i = 0; i < d; ++i)
      if (n[i] > 1) area += (n[i] - 1) / extent[i];
    return area;
  };
  std::ptrdiff_t best[3] = {1, 1, 1}, best_total = 1;
  double best_faces = 0;
  std::ptrdiff_t n[3] = {1, 1, 1};
  // The last axis takes what the others leave of the count.
  const auto consider = [&] {
    const std::ptrdiff_t others = d == 3 ? n[0] * n[1] : n[0];
    n[d - 1] = std::min(most[d - 1], std::max<std::ptrdiff_t>(1, (count + others - 1) / others));
    const std::ptrdiff_t total = others * n[d - 1];
    if (total > limit) return;
    const double area = faces(n);
    const std::ptrdiff_t reached = std::min(total, count), best_reached = std::min(best_total, count);
    if (reached > best_reached ||
        (reached == best_reached &&
         (area < best_faces || (area == best_faces && total < best_total)))) {
      std::copy(n, n + d, best);
      best_total = total;
      best_faces = area;
    }
  };
  for (n[0] = 1; n[0] <= std::min(most[0], limit); ++n[0]) {
    if (d == 2) {
      consider();
      continue;
    }
    for (n[1] = 1; n[1] <= std::min(most[1], limit / n[0]); ++n[1]) consider();
  }
  std::copy(best, best + d, along);
}

}  // namespace

// A spacing that is not a number (a volume that overflows times one of no
// extent) is passed over by fmax.
double first_halo(double spacing, double widest) {
  return std::fmax(first_halo_spacings * spacing, std::ldexp(widest, -20));
}

Tiling::Tiling(const Samples& samples, const Query_points& queries, const Outside& outside,
               Hull_builder hull, const Region* part, Poll& poll, int threads)
    : samples_(samples), queries_(queries), d_(samples.dimension) {
  for (int i = 0; i < 3; ++i) {
    low_[i] = query_low_[i] = HUGE_VAL;
    high_[i] = query_high_[i] = -HUGE_VAL;
  }
  const Query_extent of_samples =
      query_extent(Query_points(d_, samples.coordinates, samples.count), threads, poll);
  finite_ = of_samples.finite;
  std::copy(of_samples.low.begin(), of_samples.low.end(), low_);
  std::copy(of_samples.high.begin(), of_samples.high.end(), high_);
  if (queries.is_grid()) {
    for (int i = 0; i < d_; ++i) {
      const double* axis = queries.axis(i);
      query_low_[i] = *std::min_element(axis, axis + queries.axis_length(i));
      query_high_[i] = *std::max_element(axis, axis + queries.axis_length(i));
    }
  } else {
    const Query_extent of_queries = query_extent(queries, threads, poll);
    std::copy(of_queries.low.begin(), of_queries.low.end(), query_low_);
    std::copy(of_queries.high.begin(), of_queries.high.end(), query_high_);
  }
  for (int i = 0; i < 3; ++i) {
    part_.low[i] = -HUGE_VAL;
    part_.high[i] = HUGE_VAL;
    part_.all_low[i] = part ? part->all_low[i] : low_[i];
    part_.all_high[i] = part ? part->all_high[i] : high_[i];
    if (part && i < d_) {
      part_.low[i] = part->low[i];
      part_.high[i] = part->high[i];
    }
  }
  // The spacing is that of the samples in the part, or of all where the
  // part holds no volume of them.
  double volume = 1, all_volume = 1, widest = 0, scale = 0;
  for (int i = 0; i < d_ && finite_ > 0; ++i) {
    volume *= std::max(0.0, std::min(high_[i], part_.high[i]) - std::max(low_[i], part_.low[i]));
    all_volume *= high_[i] - low_[i];
    widest = std::max(widest, part_.all_high[i] - part_.all_low[i]);
    scale = std::max({scale, std::fabs(part_.all_low[i]), std::fabs(part_.all_high[i])});
  }
  if (!(volume > 0)) volume = all_volume;
  const double spacing = std::pow(volume / std::max<std::ptrdiff_t>(finite_, 1), 1.0 / d_);
  // A halo that is not a number would never grow.
  first_halo_ = std::isnormal(widest) ? tavrel::first_halo(spacing, widest) : 1;
  // The boundary's distances are measured from the middle of the box of all
  // samples in a power of two of their units (see delaunay_boundary.h), so
  // their rounding is far below a billionth of its widest extent, and of a
  // few units in the last place of the largest coordinate. (A billionth of
  // the largest coordinate is millimetres in projected coordinates: grid
  // nodes fell that near the domain often, and went on to a structure of
  // all samples.)
  const double extent = std::isfinite(widest) ? widest : scale;
  threshold_ = outside.tolerance < 0 ? 0
                                     : 2 * outside.tolerance + 1e-9 * extent +
                                           64 * std::numeric_limits<double>::epsilon() * scale;
  sort_into_cells(poll, threads);
  hull_ = hull(samples, poll, threads);
  hull_samples_ = samples_at_hull();
}

// A counting sort of the finite samples by cell, in increasing order within
// each: each thread counts and then places the samples of its own range.
void Tiling::sort_into_cells(Poll& poll, int threads) {
  const std::ptrdiff_t per_axis = std::max<std::ptrdiff_t>(
      1, static_cast<std::ptrdiff_t>(std::pow(finite_ / samples_per_cell, 1.0 / d_)));
  std::ptrdiff_t total = 1;
  for (int i = 0; i < d_; ++i) {
    cells_[i] = high_[i] > low_[i] ? per_axis : 1;
    total *= cells_[i];
  }
  const std::ptrdiff_t n = finite_ > 0 ? samples_.count : 0;
  const std::ptrdiff_t ranges = std::max<std::ptrdiff_t>(1, std::min<std::ptrdiff_t>(threads, n));
  // Range r's count of cell c, then where its next sample of cell c goes.
  std::vector<std::ptrdiff_t> place(static_cast<std::size_t>(ranges) * total, 0);
  const auto each_sample = [&](std::ptrdiff_t r, auto visit) {
    for (std::ptrdiff_t s = r * n / ranges; s < (r + 1) * n / ranges; ++s) {
      const double* x = samples_.coordinates + s * d_;
      if (!all_finite(x, d_)) continue;
      visit(s, place[r * total + cell_of(x)]);
    }
  };
  Chunk_runner(ranges, poll).run(threads, [&](std::ptrdiff_t r, Poll&) {
    each_sample(r, [](std::ptrdiff_t, std::ptrdiff_t& count) { ++count; });
  });
  poll();
  places_by_chunk(place, ranges, static_cast<std::size_t>(total), cell_start_);
  by_cell_.resize(finite_);
  Chunk_runner(ranges, poll).run(threads, [&](std::ptrdiff_t r, Poll&) {
    each_sample(r, [this](std::ptrdiff_t s, std::ptrdiff_t& at) { by_cell_[at++] = s; });
  });
}

std::ptrdiff_t Tiling::cell_along(int axis, double x) const {
  if (cells_[axis] == 1) return 0;
  const double at = std::floor((x - low_[axis]) / (high_[axis] - low_[axis]) * cells_[axis]);
  return at < 0 ? 0 : at >= cells_[axis] ? cells_[axis] - 1 : static_cast<std::ptrdiff_t>(at);
}

std::ptrdiff_t Tiling::cell_of(const double* x) const {
  std::ptrdiff_t c = 0;
  for (int i = d_ - 1; i >= 0; --i) c = c * cells_[i] + cell_along(i, x[i]);
  return c;
}

std::vector<std::ptrdiff_t> Tiling::samples_at_hull() const {
  std::vector<std::ptrdiff_t> found;
  const std::vector<double>& corners = hull_.facets;
  for (std::size_t at = 0; at + d_ <= corners.size(); at += d_) {
    const double* corner = &corners[at];
    const std::ptrdiff_t c = cell_of(corner);
    std::ptrdiff_t last = -1;
    for (std::ptrdiff_t n = cell_start_[c]; n < cell_start_[c + 1]; ++n) {
      const double* x = samples_.coordinates + by_cell_[n] * d_;
      if (std::equal(x, x + d_, corner)) last = by_cell_[n];
    }
    if (last >= 0) found.push_back(last);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

void Tiling::query_point(std::ptrdiff_t j, double* q) const {
  if (!queries_.is_grid()) {
    std::copy(queries_.point(j), queries_.point(j) + d_, q);
    return;
  }
  for (int i = 0; i < d_; ++i) {
    q[i] = queries_.axis(i)[j % queries_.axis_length(i)];
    j /= queries_.axis_length(i);
  }
}

std::vector<Tile_job> Tiling::first_jobs(int count) const {
  std::vector<Tile_job> jobs;
  const std::ptrdiff_t m = queries_.count();
  if (m == 0) return jobs;
  // No more tiles than queries, nor along an axis than its nodes, and none
  // across an axis of no extent.
  double extent[3] = {0, 0, 0};
  std::ptrdiff_t most[3] = {1, 1, 1};
  for (int i = 0; i < d_; ++i) {
    extent[i] = query_high_[i] - query_low_[i];
    most[i] = !(extent[i] > 0) ? 1 : queries_.is_grid() ? queries_.axis_length(i) : m;
  }
  std::ptrdiff_t along[3] = {1, 1, 1};
  tiles_along(d_, std::min<std::ptrdiff_t>(std::max(count, 1), m), extent, most, along);
  std::ptrdiff_t total = 1;
  for (int i = 0; i < d_; ++i) total *= along[i];
  if (queries_.is_grid()) {
    for (std::ptrdiff_t t = 0; t < total; ++t) {
      Tile_job job;
      job.reads_hull = first_reads_hull();
      std::ptrdiff_t rest = t;
      for (int i = 0; i < d_; ++i) {
        const std::ptrdiff_t k = rest % along[i], n = queries_.axis_length(i);
        rest /= along[i];
        const std::ptrdiff_t begin = k * n / along[i], end = (k + 1) * n / along[i];
        job.first.push_back(begin);
        job.length.push_back(end - begin);
        const double* axis = queries_.axis(i);
        job.low[i] = *std::min_element(axis + begin, axis + end) - first_halo_;
        job.high[i] = *std::max_element(axis + begin, axis + end) + first_halo_;
      }
      jobs.push_back(std::move(job));
    }
    return jobs;
  }
  // Scattered queries by the tile of their box they fall in; those with a
  // coordinate that is not finite go with the first.
  std::vector<std::vector<std::ptrdiff_t> > members(total);
  for (std::ptrdiff_t j = 0; j < m; ++j) {
    const double* q = queries_.point(j);
    std::ptrdiff_t t = 0;
    if (all_finite(q, d_))
      for (int i = d_ - 1; i >= 0; --i) {
        const double at =
            along[i] == 1 ? 0
                          : std::floor((q[i] - query_low_[i]) / (query_high_[i] - query_low_[i]) *
                                       along[i]);
        t = t * along[i] + std::min<std::ptrdiff_t>(along[i] - 1, static_cast<std::ptrdiff_t>(at));
      }
    members[t].push_back(j);
  }
  for (std::vector<std::ptrdiff_t>& some : members) {
    if (some.empty()) continue;
    Tile_job job;
    job.reads_hull = first_reads_hull();
    job.queries = std::move(some);
    double q[3];
    for (std::ptrdiff_t j : job.queries) {
      query_point(j, q);
      if (!all_finite(q, d_)) continue;
      for (int i = 0; i < d_; ++i) {
        job.low[i] = std::min(job.low[i], q[i] - first_halo_);
        job.high[i] = std::max(job.high[i], q[i] + first_halo_);
      }
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// The box a left query wants read: the halo around it where it has no ball,
// and after a few rounds; the ball, and a little more for the rounding of its
// centre and radius (a ball that still falls short is redone with the halo
// doubled).
void Tiling::wanted_box(const Left_query& one, double halo, double* low, double* high) const {
  double q[3];
  query_point(one.query, q);
  const bool ball = std::isfinite(one.radius);
  for (int i = 0; i < d_; ++i) {
    low[i] = HUGE_VAL;
    high[i] = -HUGE_VAL;
    if (!ball || halo > ball_rounds_halos * first_halo_) {
      low[i] = q[i] - halo;
      high[i] = q[i] + halo;
    }
  }
  if (!ball) return;
  // Only the part of the ball in the samples' box holds samples: along axis
  // i it reaches no farther from the centre than the radius less the gaps to
  // the box along the other axes (a flat cap along a face of the box). A
  // tile's simplex that is not one of all samples' may have a vast ball:
  // what is read of one stays within a few halos of the query.
  double gap2[3], gaps2 = 0;
  for (int j = 0; j < d_; ++j) {
    const double gap = std::max({0.0, low_[j] - one.centre[j], one.centre[j] - high_[j]});
    gap2[j] = gap * gap;
    gaps2 += gap2[j];
  }
  Tile_job ball_box;
  for (int i = 0; i < d_; ++i) {
    const double across = std::sqrt(std::max(0.0, one.radius * one.radius - (gaps2 - gap2[i])));
    const double reach = across + 1e-9 * (std::fabs(one.centre[i]) + one.radius);
    ball_box.low[i] = one.centre[i] - reach;
    ball_box.high[i] = one.centre[i] + reach;
  }
  const bool vast = volume_share(ball_box) > vast_share;
  for (int i = 0; i < d_; ++i) {
    low[i] = std::min(low[i], vast ? std::max(ball_box.low[i], q[i] - ball_halos * halo)
                                   : ball_box.low[i]);
    high[i] = std::max(high[i], vast ? std::min(ball_box.high[i], q[i] + ball_halos * halo)
                                     : ball_box.high[i]);
  }
}

std::vector<Tile_job> Tiling::regrouped(std::vector<Left_query>& left, double halo,
                                        std::vector<Left_query>& stuck) const {
  std::vector<Tile_job> jobs;
  if (left.empty()) return jobs;
  // Queries group by cell, and by the sides of the samples' box their boxes
  // reach beyond: a slab along one face and one along another would
  // together span everything.
  const double width = group_halos * halo;
  std::vector<std::pair<std::uint64_t, std::size_t> > keyed;
  keyed.reserve(left.size());
  // Each query's box: d lower bounds, then d upper ones.
  std::vector<double> boxes(left.size() * 2 * d_);
  double q[3];
  for (std::size_t n = 0; n < left.size(); ++n) {
    query_point(left[n].query, q);
    double* low = &boxes[n * 2 * d_];
    double* high = low + d_;
    wanted_box(left[n], halo, low, high);
    if (beyond_part(low, high)) {
      stuck.push_back(left[n]);
      continue;
    }
    std::uint64_t key = 0;
    for (int i = 0; i < d_; ++i) {
      const double at = std::floor((q[i] - query_low_[i]) / width);
      key = (key << 2) | (low[i] <= low_[i] ? 2u : 0u) | (high[i] >= high_[i] ? 1u : 0u);
      key = (key << 18) | static_cast<std::uint64_t>(std::min(std::max(at, 0.0), 262143.0));
    }
    keyed.emplace_back(key, n);
  }
  std::sort(keyed.begin(), keyed.end());
  Tile_job everything;
  for (std::size_t n = 0; n < keyed.size();) {
    // A query joins one of the last few groups of its key whose box grows
    // by no more than its own: the thin caps of balls along two faces of
    // the box, near the edge between them, would together read a block.
    std::vector<Tile_job> same;
    const std::uint64_t key = keyed[n].first;
    for (; n < keyed.size() && keyed[n].first == key; ++n) {
      const double* box = &boxes[keyed[n].second * 2 * d_];
      Tile_job one;  // its box only
      std::copy(box, box + d_, one.low);
      std::copy(box + d_, box + 2 * d_, one.high);
      Tile_job* into = nullptr;
      for (std::size_t g = same.size(); g > 0 && g + merged_tries > same.size() && !into; --g) {
        Tile_job both = one;
        widen(both, same[g - 1]);
        if (volume_share(both) <= volume_share(same[g - 1]) + volume_share(one))
          into = &same[g - 1];
      }
      if (!into) {
        same.emplace_back();
        into = &same.back();
      }
      widen(*into, one);
      into->queries.push_back(left[keyed[n].second].query);
    }
    for (Tile_job& job : same) {
      if (!reads_part(job)) {
        jobs.push_back(std::move(job));
        continue;
      }
      everything.queries.insert(everything.queries.end(), job.queries.begin(), job.queries.end());
    }
  }
  std::vector<Left_query>().swap(left);
  double share = 0;
  for (const Tile_job& job : jobs) share += volume_share(job);
  if (share > merged_share) {
    for (const Tile_job& job : jobs)
      everything.queries.insert(everything.queries.end(), job.queries.begin(), job.queries.end());
    jobs.clear();
  }
  if (!everything.queries.empty()) {
    for (int i = 0; i < 3; ++i) {
      everything.low[i] = -HUGE_VAL;
      everything.high[i] = HUGE_VAL;
    }
    jobs.insert(jobs.begin(), std::move(everything));
  }
  return jobs;
}

std::vector<std::size_t> Tiling::largest_first(const std::vector<Tile_job>& jobs, int threads,
                                               std::size_t& large) const {
  std::vector<double> shares;
  double total = 0;
  for (const Tile_job& job : jobs) {
    shares.push_back(volume_share(job));
    total += shares.back();
  }
  std::vector<std::size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return shares[a] > shares[b]; });
  large = 0;
  while (large < order.size() && (jobs.size() == 1 || shares[order[large]] * threads > total))
    ++large;
  return order;
}

double Tiling::volume_share(const Tile_job& job) const {
  double share = 1;
  for (int i = 0; i < d_; ++i) {
    const double extent = high_[i] - low_[i];
    if (!(extent > 0)) continue;
    const double read = std::min(job.high[i], high_[i]) - std::max(job.low[i], low_[i]);
    share *= std::max(0.0, std::min(1.0, read / extent));
  }
  return share;
}

// Where the job reads short of the samples' box, its own bound; else the
// part's.
Region Tiling::region(const Tile_job& job) const {
  Region region = part_;
  for (int i = 0; i < d_; ++i) {
    if (job.low[i] > low_[i]) region.low[i] = std::max(job.low[i], part_.low[i]);
    if (job.high[i] < high_[i]) region.high[i] = std::min(job.high[i], part_.high[i]);
  }
  return region;
}

bool Tiling::reads_part(const Tile_job& job) const {
  const Region read = region(job);
  for (int i = 0; i < d_; ++i)
    if (read.low[i] != part_.low[i] || read.high[i] != part_.high[i]) return false;
  return true;
}

bool Tiling::beyond_part(const double* low, const double* high) const {
  for (int i = 0; i < d_; ++i)
    if ((low[i] < part_.low[i] && part_.low[i] > part_.all_low[i]) ||
        (high[i] > part_.high[i] && part_.high[i] < part_.all_high[i]))
      return true;
  return false;
}

void Tiling::give_up(std::vector<Left_query>& stuck, double halo,
                     std::vector<std::ptrdiff_t>& queries, std::vector<double>& boxes) const {
  std::sort(stuck.begin(), stuck.end(),
            [](const Left_query& a, const Left_query& b) { return a.query < b.query; });
  boxes.resize(stuck.size() * 2 * d_);
  for (std::size_t n = 0; n < stuck.size(); ++n) {
    queries.push_back(stuck[n].query);
    wanted_box(stuck[n], halo, &boxes[n * 2 * d_], &boxes[n * 2 * d_ + d_]);
  }
  std::vector<Left_query>().swap(stuck);
}

// Unbounded on every side: an empty box (inverted bounds) holds none.
bool Tiling::holds_every_sample(const Region& region, int d) {
  for (int i = 0; i < d; ++i)
    if (region.low[i] != -HUGE_VAL || region.high[i] != HUGE_VAL) return false;
  return true;
}

std::vector<std::ptrdiff_t> Tiling::samples_in(const Region& region, bool hull) const {
  std::ptrdiff_t first[3] = {0, 0, 0}, last[3] = {0, 0, 0};
  for (int i = 0; i < d_; ++i) {
    first[i] = cell_along(i, std::max(region.low[i], low_[i]));
    last[i] = cell_along(i, std::min(region.high[i], high_[i]));
  }
  std::vector<std::ptrdiff_t> found;
  if (hull) found = hull_samples_;
  bool empty = false;
  for (int i = 0; i < d_; ++i) empty = empty || first[i] > last[i];
  if (!empty)
    for_each_in_cells(first, last, [&](std::ptrdiff_t sample) {
      if (in_box(samples_.coordinates + sample * d_, region.low, region.high))
        found.push_back(sample);
      return true;
    });
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

bool Tiling::in_box(const double* x, const double* low, const double* high) const {
  for (int i = 0; i < d_; ++i)
    if (!(x[i] >= low[i] && x[i] <= high[i])) return false;
  return true;
}

bool Tiling::vouches_for(const double* const* p, const Region& region) const {
  double low[3], high[3];
  {
    CGAL::Protect_FPU_rounding<true> upward;
    certified::Interval centre[3], radius2;
    if (!certified::circumball(d_, p, centre, radius2)) return false;
    if (certified::ball_within(d_, centre, radius2, region)) return true;
    if (!certified::ball_within(d_, centre, radius2, part_) ||
        !certified::ball_in_box(d_, centre, radius2, low_, high_, low, high))
      return false;
  }
  std::ptrdiff_t first[3] = {0, 0, 0}, last[3] = {0, 0, 0}, cells = 1;
  for (int i = 0; i < d_; ++i) {
    if (low[i] > high[i]) return false;
    first[i] = cell_along(i, low[i]);
    last[i] = cell_along(i, high[i]);
    cells *= last[i] - first[i] + 1;
  }
  if (cells > std::max(sphere_test_cells, cells_[0] * cells_[1] * cells_[2] / sphere_test_share))
    return false;
  typedef CGAL::Epick K;  // its predicates are exact
  const auto outside_sphere = [&](const double* x) {
    if (d_ == 2)
      return CGAL::side_of_bounded_circle(K::Point_2(p[0][0], p[0][1]),
                                          K::Point_2(p[1][0], p[1][1]),
                                          K::Point_2(p[2][0], p[2][1]),
                                          K::Point_2(x[0], x[1])) == CGAL::ON_UNBOUNDED_SIDE;
    return CGAL::side_of_bounded_sphere(K::Point_3(p[0][0], p[0][1], p[0][2]),
                                        K::Point_3(p[1][0], p[1][1], p[1][2]),
                                        K::Point_3(p[2][0], p[2][1], p[2][2]),
                                        K::Point_3(p[3][0], p[3][1], p[3][2]),
                                        K::Point_3(x[0], x[1], x[2])) == CGAL::ON_UNBOUNDED_SIDE;
  };
  return for_each_in_cells(first, last, [&](std::ptrdiff_t sample) {
    const double* x = samples_.coordinates + sample * d_;
    // The region's samples are the tile's, which leave the ball empty.
    return in_box(x, region.low, region.high) || !in_box(x, low, high) || outside_sphere(x);
  });
}

bool Tiling::beyond_hull(const double* q) const {
  if (finite_ == 0) return false;
  for (int i = 0; i < d_; ++i)
    if (certified::difference_beyond(low_[i], q[i], threshold_) ||
        certified::difference_beyond(q[i], high_[i], threshold_))
      return true;
  const std::size_t facet_size = static_cast<std::size_t>(d_) * d_;
  const std::vector<double>& facets = hull_.facets;
  for (std::size_t f = 0; f + facet_size <= facets.size(); f += facet_size) {
    const double* facet[3];
    for (int j = 0; j < d_; ++j) facet[j] = &facets[f + j * d_];
    if (certified::beyond_facet(d_, facet, q, threshold_, false)) return true;
  }
  return false;
}

std::ptrdiff_t Tile_runs::query_of(std::ptrdiff_t j) const {
  if (!job_.is_block()) return job_.queries[j];
  const Query_points& queries = tiling_.queries();
  std::ptrdiff_t global = 0, stride = 1;
  for (std::size_t i = 0; i < job_.first.size(); ++i) {
    global += (job_.first[i] + j % job_.length[i]) * stride;
    j /= job_.length[i];
    stride *= queries.axis_length(static_cast<int>(i));
  }
  return global;
}

void Tile_runs::operator()(const Locations& run) {
  const int width = tiling_.samples().dimension + 1;
  std::unique_ptr<Locations> out;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      out = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!out) out.reset(new Locations(width));
  out->clear();
  std::vector<Left_query> unsettled;
  for (std::size_t r = 0; r < run.size(); ++r) {
    const std::ptrdiff_t query = query_of(run.query(r));
    const int corners = run.corners(r);
    if (corners == Slot::unsettled) {
      Left_query one{query, {0, 0, 0}, run.weights(r)[width - 1]};
      std::copy(run.weights(r), run.weights(r) + width - 1, one.centre);
      unsettled.push_back(one);
      continue;
    }
    const Slot slot = out->add(query);
    *slot.corners = corners;
    *slot.how = run.how(r);
    *slot.distance = run.distance(r);
    for (int c = 0; c < corners; ++c) {
      const std::ptrdiff_t sample = run.samples(r)[c];
      slot.samples[c] = samples_.empty() ? sample : samples_[sample];
      slot.weights[c] = run.weights(r)[c];
    }
  }
  if (out->size() > 0) consume_(*out);
  std::lock_guard<std::mutex> lock(mutex_);
  left_.insert(left_.end(), unsettled.begin(), unsettled.end());
  spare_.push_back(std::move(out));
}

Query_points job_queries(const Tiling& tiling, const Tile_job& job, std::vector<double>& copy) {
  const Query_points& queries = tiling.queries();
  const int d = queries.dimension();
  if (job.is_block()) {
    std::vector<const double*> axes;
    for (int i = 0; i < d; ++i) axes.push_back(queries.axis(i) + job.first[i]);
    return Query_points(axes, job.length);
  }
  copy.resize(job.queries.size() * d);
  for (std::size_t n = 0; n < job.queries.size(); ++n)
    tiling.query_point(job.queries[n], &copy[n * d]);
  return Query_points(d, copy.data(), static_cast<std::ptrdiff_t>(job.queries.size()));
}

}  // namespace tavrel
