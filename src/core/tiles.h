// Queries located in tiles: the queries' box is cut into tiles, and each
// tile triangulates only the samples in it and in a halo around it. A simplex
// of a tile's triangulation is a simplex of the triangulation of all samples
// when its closed circumball lies in the region the tile read, for no other
// sample can lie in that ball (and CGAL's symbolic perturbation settles ties
// alike in any subset). A query whose simplices are all so vouched for, or
// that lies clearly outside every simplex of all samples, gets exactly what
// one triangulation of all samples gives it; weights do not depend on how a
// triangulation stores a simplex. The other queries are done again, in small
// groups that read the balls they failed on or a doubled halo, until the
// region holds every sample.
//
// The samples may be only a part of all: every sample in a box, and others
// beyond it (the vertices of the hull of all, so that the hull is theirs).
// Then a query that needs samples beyond the part is handed back unsettled,
// with the box it wants read.
#ifndef TAVREL_CORE_TILES_H
#define TAVREL_CORE_TILES_H

#include <CGAL/enum.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "certificates.h"
#include "chunks.h"
#include "driver.h"
#include "locations.h"
#include "poll.h"
#include "queries.h"
#include "spatial_order.h"
#include "tiled.h"

namespace tavrel {

// The finite samples' convex hull: its facets, d points of d coordinates
// each, oriented so that the outside is their positive side (see
// certified::scaled_offset()), none where the samples do not span the space;
// and the dimension of their affine hull.
struct Hull {
  std::vector<double> facets;
  int affine_dimension = -1;
};
// Made on up to `threads` threads.
typedef Hull (*Hull_builder)(const Samples& samples, Poll& poll, int threads);

// Calls work(begin, end, poll) for consecutive ranges that cover 0 .. count - 1,
// on up to `threads` threads.
template <class Work>
void in_ranges(std::ptrdiff_t count, int threads, Poll& poll, Work work) {
  const std::ptrdiff_t ranges = std::min<std::ptrdiff_t>(std::max(count, std::ptrdiff_t(1)),
                                                         4 * static_cast<std::ptrdiff_t>(threads));
  Chunk_runner(ranges, poll).run(threads, [&](std::ptrdiff_t r, Poll& range_poll) {
    work(r * count / ranges, (r + 1) * count / ranges, range_poll);
  });
}

// The finite samples begin .. end - 1, as points made by `point` from their
// coordinates.
template <class Point, class Make>
std::vector<Point> finite_points(const Samples& samples, std::ptrdiff_t begin,
                                 std::ptrdiff_t end, Make point) {
  std::vector<Point> points;
  const int d = samples.dimension;
  for (const double* x = samples.coordinates + d * begin; x != samples.coordinates + d * end;
       x += d)
    if (all_finite(x, d)) points.push_back(point(x));
  return points;
}

// The indices of the finite samples at the points, in increasing order: the
// last at each position.
template <class Point, class Make>
std::vector<std::ptrdiff_t> samples_at(const Samples& samples, std::vector<Point> points,
                                       Make point) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::vector<std::ptrdiff_t> last(points.size(), -1);
  const int d = samples.dimension;
  for (std::ptrdiff_t s = 0; s < samples.count; ++s) {
    const double* x = samples.coordinates + d * s;
    if (!all_finite(x, d)) continue;
    const auto at = std::lower_bound(points.begin(), points.end(), point(x));
    if (at != points.end() && *at == point(x)) last[at - points.begin()] = s;
  }
  std::sort(last.begin(), last.end());
  return last;
}

// A group of queries located with one structure: a block of a grid's nodes
// (`first` and `length` per axis), or queries by index; and the box whose
// samples it reads.
struct Tile_job {
  std::vector<std::ptrdiff_t> first, length;
  std::vector<std::ptrdiff_t> queries;
  double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  // With the hull's vertices a region near the hull has the hull of all
  // samples: its queries are inside it, and its flat simplices along the
  // hull can be all samples'.
  bool reads_hull = true;
  bool is_block() const { return !first.empty(); }
};

// A query a tile left, with the circumball that its samples could not vouch
// for (a radius that is not finite where there was none): the next region
// reads it whole.
struct Left_query {
  std::ptrdiff_t query;
  double centre[3];
  double radius;
};

// What every tile of a call shares: the samples by cell, their box and
// hull, the queries and their box, the first halo, and the distance beyond
// which a query is clearly outside.
class Tiling {
 public:
  // On up to `threads` threads.
  // `part`, if not null, bounds the box whose samples are all given (an
  // infinite bound where it is not bounded) within the box of all samples.
  Tiling(const Samples& samples, const Query_points& queries, const Outside& outside,
         Hull_builder hull, const Region* part, Poll& poll, int threads);

  // The first tiles: the queries' box cut into about `count`, each reading
  // its box and the first halo.
  std::vector<Tile_job> first_jobs(int count) const;
  // The queries left, grouped by cells a few halos wide, each group reading
  // the halo around its queries and the balls they were left for; those
  // whose region would hold every sample in one group.
  // Queries that want samples beyond the part go to `stuck` instead.
  std::vector<Tile_job> regrouped(std::vector<Left_query>& left, double halo,
                                  std::vector<Left_query>& stuck) const;
  // The queries no more of the part can settle, in increasing order, and the
  // box each wants read: d lower bounds, then d upper ones.
  void give_up(std::vector<Left_query>& stuck, double halo, std::vector<std::ptrdiff_t>& queries,
               std::vector<double>& boxes) const;

  double first_halo() const { return first_halo_; }
  // The region a job reads: its box, unbounded where no sample lies beyond.
  Region region(const Tile_job& job) const;
  static bool holds_every_sample(const Region& region, int d);
  // The jobs by the share of the samples' box they read, the largest first;
  // the first `large` read more than a thread's share of what all of them
  // read (or are alone).
  std::vector<std::size_t> largest_first(const std::vector<Tile_job>& jobs, int threads,
                                         std::size_t& large) const;
  // Whether the job reads every sample of the part.
  bool reads_part(const Tile_job& job) const;
  // The finite samples in the region, and with `hull` the vertices of the
  // samples' hull too, in increasing order.
  std::vector<std::ptrdiff_t> samples_in(const Region& region, bool hull) const;

  // Whether the simplex p[0 .. d] of a tile that read the region is one of
  // all samples': its closed circumball meets no part of the samples' box
  // beyond the region, or else every sample the region leaves out lies
  // strictly outside its circumsphere. Never for a flat simplex, which has
  // no ball that can be enclosed, nor where the ball reaches beyond the
  // part or would test too many samples.
  bool vouches_for(const double* const* p, const Region& region) const;
  // Whether q lies farther than the threshold beyond the samples' hull.
  bool beyond_hull(const double* q) const;
  // Queries nearer the domain than this are never vouched for as outside:
  // within the tolerance they get the boundary, and the boundary's distance
  // as computed carries rounding.
  double threshold() const { return threshold_; }

  const Samples& samples() const { return samples_; }
  const Query_points& queries() const { return queries_; }
  int affine_dimension() const { return hull_.affine_dimension; }
  void query_point(std::ptrdiff_t j, double* q) const;

 private:
  std::ptrdiff_t cell_along(int axis, double x) const;
  void wanted_box(const Left_query& one, double halo, double* low, double* high) const;
  bool beyond_part(const double* low, const double* high) const;
  // The share of the samples' box that a job reads.
  double volume_share(const Tile_job& job) const;
  void sort_into_cells(Poll& poll, int threads);
  std::ptrdiff_t cell_of(const double* x) const;
  // Whether the first tiles read the hull's vertices. Measured: in space
  // they settle most queries near the hull in the first round, and in the
  // plane they slow the first tiles more than they save later.
  bool first_reads_hull() const { return d_ == 3; }
  // The last sample at each corner of the hull's facets, in increasing order.
  std::vector<std::ptrdiff_t> samples_at_hull() const;
  // Whether x lies in the closed box.
  bool in_box(const double* x, const double* low, const double* high) const;
  // Visits the samples of the cells `first` to `last` (per axis, none
  // empty) while `visit` returns true; whether it did to the end.
  template <class Visit>
  bool for_each_in_cells(const std::ptrdiff_t* first, const std::ptrdiff_t* last,
                         Visit visit) const {
    std::ptrdiff_t index[3] = {first[0], first[1], first[2]};
    while (true) {
      std::ptrdiff_t c = 0;
      for (int i = d_ - 1; i >= 0; --i) c = c * cells_[i] + index[i];
      for (std::ptrdiff_t n = cell_start_[c]; n < cell_start_[c + 1]; ++n)
        if (!visit(by_cell_[n])) return false;
      int i = 0;
      while (i < d_ && index[i] == last[i]) {
        index[i] = first[i];
        ++i;
      }
      if (i == d_) return true;
      ++index[i];
    }
  }

  const Samples& samples_;
  const Query_points& queries_;
  int d_;
  double low_[3], high_[3];  // the finite samples' box
  Region part_;  // all_low and all_high: the box of all samples
  double query_low_[3], query_high_[3];
  std::ptrdiff_t finite_ = 0;
  double first_halo_ = 1, threshold_ = 0;
  // The finite samples by cell: cell c's are by_cell_[cell_start_[c] ..
  // cell_start_[c + 1]), in increasing order.
  std::ptrdiff_t cells_[3] = {1, 1, 1};
  std::vector<std::ptrdiff_t> cell_start_, by_cell_;
  Hull hull_;
  std::vector<std::ptrdiff_t> hull_samples_;
};

// A structure of a tile's samples as the query driver sees it: its locations
// where the tile vouches for them, else Slot::unsettled.
template <class Structure>
class Tile {
 public:
  typedef typename Structure::Triangulation::Point Point;

  struct Walk : Structure::Walk {
    explicit Walk(const Tile& tile) : Structure::Walk(tile.structure_) {}
    // The last simplex whose circumball was tested, and the outcome; the
    // ball of the last one that failed for this query.
    decltype(Structure::Walk::hint) tested;
    bool vouched = false;
    double failed_centre[3] = {0, 0, 0};
    double failed_radius = 0;
  };

  Tile(const Structure& structure, const Region& region, bool complete,
       const double* coordinates, const Tiling& tiling)
      : structure_(structure), region_(region), complete_(complete),
        coordinates_(coordinates), tiling_(tiling), d_(structure.dimension()),
        spans_(structure.affine_dimension() == d_) {}

  bool sorts_queries() const { return true; }
  bool locates_concurrently() const { return structure_.locates_concurrently(); }

  // An unsettled query's weights hold the centre and radius of the ball it
  // was left for.
  void locate(const double* q, Walk& walk, const Slot& slot) const {
    structure_.locate(q, walk, slot);
    if (complete_) return;
    walk.failed_radius = std::numeric_limits<double>::quiet_NaN();  // none yet
    const bool settled =
        spans_ && (*slot.corners > 0 ? inside_vouched(q, walk) : clearly_outside(q, walk));
    if (settled) return;
    *slot.corners = Slot::unsettled;
    std::copy(walk.failed_centre, walk.failed_centre + d_, slot.weights);
    slot.weights[d_] = walk.failed_radius;
  }

  // Only the nearest sample, of the rules beyond the boundary, is vouched
  // for: the others need the boundary of all samples.
  void locate_outside(const double* q, Walk& walk, const Slot& slot,
                      const Outside& outside) const {
    if (complete_) {
      structure_.locate_outside(q, walk, slot, outside);
      return;
    }
    if (outside.distance || outside.rule == Outside::Rule::boundary ||
        outside.rule == Outside::Rule::linear) {
      *slot.corners = Slot::unsettled;
      return;
    }
    if (outside.rule != Outside::Rule::nearest) return;  // clearly outside: nothing within reach
    structure_.locate_outside(q, walk, slot, outside);
    if (*slot.how == How::nearest && *slot.corners == 1 &&
        certified::ball_about_within(d_, q, coordinates_ + slot.samples[0] * d_, region_))
      return;
    double radius2 = std::numeric_limits<double>::quiet_NaN();
    if (*slot.corners == 1) {
      const double* nearest = coordinates_ + slot.samples[0] * d_;
      radius2 = 0;
      for (int i = 0; i < d_; ++i) radius2 += (nearest[i] - q[i]) * (nearest[i] - q[i]);
    }
    *slot.corners = Slot::unsettled;
    std::copy(q, q + d_, slot.weights);
    slot.weights[d_] = std::sqrt(radius2);
  }

 private:
  typedef decltype(Structure::Walk::hint) Simplex_handle;

  // Every finite simplex whose closure holds q is one of all samples', and q
  // lies on no facet of the tile's hull.
  bool inside_vouched(const double* q, Walk& walk) const {
    if (!walk.on_face) return vouched(walk.held, walk);
    const Point p = structure_.point(q);
    for (const Simplex_handle c : walk.around) {
      if (!vouched(c, walk)) return false;
      for (int i = 0; i <= d_; ++i)
        if (structure_.triangulation().is_infinite(c->neighbor(i)) &&
            structure_.orientation_with(c, i, p, walk) == CGAL::ZERO)
          return false;
    }
    return true;
  }

  // Beyond the hull of all samples, or deep inside a simplex of theirs
  // outside the domain, by more than the threshold. Near one facet of that
  // simplex it is as clear when the simplex across the facet is left out too
  // and q lies deep within its other facets: the ball of the threshold about
  // q then lies in the two. (Where the threshold is wide, far from the
  // origin, queries fall that near such a facet often, and no halo would
  // settle them: the rounds would end in a structure of all samples.)
  bool clearly_outside(const double* q, Walk& walk) const {
    if (walk.held == Simplex_handle()) return tiling_.beyond_hull(q);
    if (walk.on_face || !vouched(walk.held, walk)) return false;
    const Simplex_handle held = walk.held;
    const int near = facet_near(held, q, -1);
    if (near == no_facet) return true;
    if (near == several_facets) return false;
    const Simplex_handle across = held->neighbor(near);
    if (structure_.triangulation().is_infinite(across) || structure_.kept(across, walk) ||
        !vouched(across, walk))
      return false;
    return facet_near(across, q, across->index(held)) == no_facet;
  }

  static constexpr int no_facet = -1, several_facets = -2;
  // The facet of the simplex c (but the one opposite corner `skip`) that q
  // lies within the threshold of, or no_facet, or several_facets.
  int facet_near(Simplex_handle c, const double* q, int skip) const {
    double points[4][3];
    corners(c, points);
    const double* facet[3];
    int near = no_facet;
    for (int i = 0; i <= d_; ++i) {
      if (i == skip) continue;
      for (int j = 0, n = 0; j <= d_; ++j)
        if (j != i) facet[n++] = points[j];
      if (certified::beyond_facet(d_, facet, q, tiling_.threshold(), true)) continue;
      if (near != no_facet) return several_facets;
      near = i;
    }
    return near;
  }

  bool vouched(Simplex_handle c, Walk& walk) const {
    if (c == walk.tested && walk.vouched) return true;
    double points[4][3];
    const double* simplex[4] = {points[0], points[1], points[2], points[3]};
    corners(c, points);
    if (c != walk.tested) {
      walk.tested = c;
      walk.vouched = tiling_.vouches_for(simplex, region_);
    }
    if (!walk.vouched) walk.failed_radius = rough_circumball(d_, simplex, walk.failed_centre);
    return walk.vouched;
  }

  void corners(Simplex_handle c, double (*points)[3]) const {
    for (int j = 0; j <= d_; ++j)
      for (int i = 0; i < d_; ++i) points[j][i] = c->vertex(j)->point()[i];
  }

  const Structure& structure_;
  Region region_;
  bool complete_;
  const double* coordinates_;  // the tile's samples, point-major
  const Tiling& tiling_;
  int d_;
  bool spans_;
};

// Hands on a tile's runs with the indices of all queries and samples, and
// keeps the queries it left unsettled.
class Tile_runs {
 public:
  Tile_runs(const Tiling& tiling, const Tile_job& job, const std::vector<std::ptrdiff_t>& samples,
            const Run_consumer& consume)
      : tiling_(tiling), job_(job), samples_(samples), consume_(consume) {}

  void operator()(const Locations& run);
  std::vector<Left_query>& left() { return left_; }

 private:
  std::ptrdiff_t query_of(std::ptrdiff_t j) const;

  const Tiling& tiling_;
  const Tile_job& job_;
  const std::vector<std::ptrdiff_t>& samples_;  // empty: all, as they are
  const Run_consumer& consume_;
  std::mutex mutex_;
  std::vector<Left_query> left_;
  std::vector<std::unique_ptr<Locations> > spare_;
};

// The queries of a job, as the driver takes them.
Query_points job_queries(const Tiling& tiling, const Tile_job& job, std::vector<double>& copy);

// Locates the job's queries with the samples of its region; the ones it
// cannot vouch for are added to `left`.
template <class Structure>
void run_tile(const Tiling& tiling, const Tile_job& job, const Outside& outside,
              const Run_consumer& consume, Poll& poll, int threads,
              std::vector<Left_query>& left) {
  const Samples& all = tiling.samples();
  const int d = all.dimension;
  const Region region = tiling.region(job);
  const bool complete = Tiling::holds_every_sample(region, d);
  std::vector<std::ptrdiff_t> ids;
  std::vector<double> coordinates;
  Samples samples = all;
  samples.threads = threads;
  if (!complete) {
    ids = tiling.samples_in(region, job.reads_hull);
    coordinates.resize(ids.size() * d);
    for (std::size_t i = 0; i < ids.size(); ++i)
      std::copy(all.coordinates + ids[i] * d, all.coordinates + (ids[i] + 1) * d,
                coordinates.begin() + i * d);
    samples.count = static_cast<std::ptrdiff_t>(ids.size());
    samples.coordinates = coordinates.data();
  }
  poll();
  const Structure structure(samples, poll);
  const Tile<Structure> tile(structure, region, complete, samples.coordinates, tiling);
  std::vector<double> copy;
  const Query_points points = job_queries(tiling, job, copy);
  Tile_runs runs(tiling, job, ids, consume);
  locate_all(tile, points, outside, Run_consumer(std::ref(runs)), poll, threads);
  left.insert(left.end(), runs.left().begin(), runs.left().end());
}

// Locates every query as one structure of all samples would, in tiles of
// their box (about `count`) on up to `threads` threads, one tile on each.
// For a part of the samples (see Tiling), the queries it cannot settle are
// left unconsumed and listed in the result.
template <class Structure>
Tiled locate_in_tiles(const Samples& samples, const Query_points& queries,
                      const Outside& outside, const Run_consumer& consume, Poll& poll,
                      int threads, int count, Hull_builder hull, const Region* part) {
  const Tiling tiling(samples, queries, outside, hull, part, poll, threads);
  std::vector<Tile_job> jobs = tiling.first_jobs(count);
  Tiled tiled;
  tiled.affine_dimension = tiling.affine_dimension();
  std::vector<Left_query> stuck;
  double halo = tiling.first_halo();
  for (; !jobs.empty(); halo *= 2) {
    std::vector<std::vector<Left_query> > left(jobs.size());
    const auto run = [&](std::size_t c, Poll& job_poll, int job_threads) {
      run_tile<Structure>(tiling, jobs[c], outside, consume, job_poll, job_threads, left[c]);
    };
    // A large job would hold up the round on one thread: it has every
    // thread, before the others run side by side on one each, the largest
    // first.
    std::size_t large = 0;
    const std::vector<std::size_t> order = tiling.largest_first(jobs, threads, large);
    for (std::size_t n = 0; n < large; ++n) run(order[n], poll, threads);
    Chunk_runner(static_cast<std::ptrdiff_t>(order.size() - large), poll)
        .run(threads, [&](std::ptrdiff_t n, Poll& job_poll) { run(order[large + n], job_poll, 1); });
    std::vector<Left_query> all_left;
    for (std::size_t c = 0; c < jobs.size(); ++c) {
      std::vector<Left_query>& to = tiling.reads_part(jobs[c]) ? stuck : all_left;
      to.insert(to.end(), left[c].begin(), left[c].end());
      std::vector<Left_query>().swap(left[c]);
    }
    if (!all_left.empty()) tiled.redone.push_back(static_cast<std::ptrdiff_t>(all_left.size()));
    jobs = tiling.regrouped(all_left, 2 * halo, stuck);
  }
  tiling.give_up(stuck, halo, tiled.unsettled, tiled.wanted);
  return tiled;
}

}  // namespace tavrel

#endif
