// Samples in space: CGAL's 3-D Delaunay triangulation.
#include "cgal_failure.h"

#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Triangulation_data_structure_3.h>
#include <CGAL/convex_hull_3.h>

#include <algorithm>
#include <cmath>

#include <cstddef>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef TAVREL_PARALLEL_BUILD
#include <CGAL/Spatial_lock_grid_3.h>

#include <chrono>
#include <limits>
#include <thread>

#include "chunks.h"
#endif

#include "plane_and_space.h"
#include "structures.h"
#include "tiles.h"

namespace tavrel {

namespace {

#ifdef TAVREL_PARALLEL_BUILD
// CGAL's grid of locks, which can also keep a thread's cells locked for good.
// An insertion that failed part way (out of memory) leaves its cells in no
// state to walk through: no other thread may enter them, and none may wait
// for them either, since a thread waits for a lock held by a thread of lower
// priority. Sealed cells have the highest priority, so every thread gives way.
class Lock_grid : public CGAL::Spatial_lock_grid_3<CGAL::Tag_priority_blocking> {
 public:
  using Spatial_lock_grid_3::Spatial_lock_grid_3;

  void seal_this_threads_cells() {
    const bool* owned = get_thread_local_grid();
    for (int cell : m_tls_locked_cells.local())
      if (owned[cell]) m_grid[cell] = std::numeric_limits<unsigned int>::max();
    m_tls_locked_cells.local().clear();
  }
};
#else
typedef CGAL::Default Lock_grid;
#endif

// CGAL's 3-D package: its types, and its spelling of a simplex of a vertex
// and of a location. With TBB its data structure takes concurrent
// insertions, which cost the same on one thread.
struct Space_types {
#ifdef TAVREL_PARALLEL_BUILD
  typedef CGAL::Parallel_tag Concurrency;
#else
  typedef CGAL::Sequential_tag Concurrency;
#endif
  typedef Sample_vertex_base<K, CGAL::Triangulation_vertex_base_3<K> > Vb;
  typedef CGAL::Triangulation_data_structure_3<Vb, CGAL::Triangulation_cell_base_3<K>,
                                               Concurrency>          Tds;
  typedef CGAL::Delaunay_triangulation_3<K, Tds, CGAL::Default, Lock_grid> Triangulation;
  typedef Triangulation::Cell_handle                                 Simplex_handle;

  typedef Triangulation::Vertex_handle                               Vertex_handle;
  typedef Triangulation::Point                                       Point;

  static constexpr bool inserts_in_parallel =
      std::is_same<Concurrency, CGAL::Parallel_tag>::value;
#ifdef TAVREL_PARALLEL_BUILD
  // The finite points of x given by `order` (spatial), inserted with their
  // samples on `threads` threads as CGAL's parallel insertion does: the first
  // few on this thread, the rest by threads that take runs of them, each
  // taking the locks of the zone it changes from a grid over the box of the
  // points (low to high). See Parallel_insertion for how it stops. Only
  // threads of our own: a thread pool that fails to start a thread (out of
  // memory) on a thread of its own would end the process.
  static void insert_all(Triangulation& t, const double* x,
                         const std::vector<std::ptrdiff_t>& order, const double* low,
                         const double* high, int threads, Poll& poll) {
    Vertex_handle hint;
    std::size_t first = 0;
    for (; first < order.size() && (first < 100 || t.dimension() < 3); ++first) {
      poll(insertion_weight);
      hint = t.insert(point(x + 3 * order[first]), hint);
      take_sample(hint, order[first]);
    }
    if (first == order.size()) return;
    Lock_grid locks(CGAL::Bbox_3(low[0], low[1], low[2], high[0], high[1], high[2]), 50);
    Parallel_insertion insertion(t, locks, x, order, first, hint, threads);
    // CGAL keeps scratch of an insertion for each thread, which one that
    // failed part way leaves in no state for the next: the threads that
    // insert end with the build.
    Chunk_runner(threads, poll, Chunk_runner::caller_waits)
        .run(threads, [&insertion](std::ptrdiff_t stripe, Poll& p) {
          insertion.insert_stripe(stripe, p);
        });
  }

  // About one poll of 4096 units every millisecond.
  static constexpr unsigned insertion_weight = 16;

  // The last sample at a position stands for it.
  static void take_sample(Vertex_handle v, std::ptrdiff_t i) {
    if (v->sample < i) v->sample = i;
  }

  // The points after the first few, in runs, cut into one stripe of runs
  // per thread, so that the threads work far apart. A thread takes the runs
  // of its stripe in order, then those left at the end of the fullest other
  // stripe. A thread that fails inside an insertion (out of memory) leaves
  // its zone half changed: it seals the zone's cells, so that no thread
  // enters or waits for them, and the others stop at their next point.
  class Parallel_insertion {
   public:
    Parallel_insertion(Triangulation& t, Lock_grid& locks, const double* x,
                       const std::vector<std::ptrdiff_t>& order, std::size_t first,
                       Vertex_handle hint, int threads)
        : t_(t), locks_(locks), x_(x), order_(order), first_(first), hint_(hint) {
      const std::size_t runs = (order.size() - first + run_length - 1) / run_length;
      for (std::size_t s = 0; s < static_cast<std::size_t>(threads); ++s)
        stripes_.push_back(Stripe{s * runs / threads, (s + 1) * runs / threads});
      t_.set_lock_data_structure(&locks_);
    }
    ~Parallel_insertion() { t_.set_lock_data_structure(nullptr); }

    void insert_stripe(std::ptrdiff_t stripe, Poll& poll) {
      Vertex_handle hint = hint_;
      std::size_t begin, end;
      while (take_run(stripe, begin, end))
        for (std::size_t i = begin; i < end; ++i) insert(order_[i], hint, poll);
    }

   private:
    static constexpr std::size_t run_length = 256;

    // The wait between tries for a zone. A thread that runs holds its zone
    // for microseconds, but one that a busy machine has paused holds it for
    // milliseconds, and a thread retrying at once would only take the core
    // it needs: after a few quick tries, sleeps that double up to a
    // millisecond, each followed by a poll, so that a stop is still seen.
    class Backoff {
     public:
      void wait(Poll& poll) {
        if (++tries_ <= 4) return;
        if (tries_ <= 8) {
          std::this_thread::yield();
          return;
        }
        std::this_thread::sleep_for(pause_);
        pause_ = std::min(2 * pause_, std::chrono::microseconds(1000));
        poll.now();
      }

     private:
      int tries_ = 0;
      std::chrono::microseconds pause_{20};
    };

    struct Stripe {
      std::size_t front, back;  // the runs left
    };

    // The points [begin, end) of the next run for the thread of `stripe`;
    // false when none is left.
    bool take_run(std::ptrdiff_t stripe, std::size_t& begin, std::size_t& end) {
      std::lock_guard<std::mutex> lock(mutex_);
      Stripe* own = &stripes_[stripe];
      std::size_t run;
      if (own->front < own->back) {
        run = own->front++;
      } else {
        Stripe& fullest = *std::max_element(
            stripes_.begin(), stripes_.end(),
            [](const Stripe& a, const Stripe& b) { return a.back - a.front < b.back - b.front; });
        if (fullest.front == fullest.back) return false;
        run = --fullest.back;
      }
      begin = first_ + run * run_length;
      end = std::min(order_.size(), begin + run_length);
      return true;
    }

    // Polls (which may stop the work) only while it holds no lock.
    void insert(std::ptrdiff_t i, Vertex_handle& hint, Poll& poll) {
      const Point p = point(x_ + 3 * i);
      for (Backoff backoff;; backoff.wait(poll)) {
        poll(insertion_weight);
        bool zone_locked = false;
        try {
          if (t_.try_lock_vertex(hint) && t_.try_lock_point(p)) {
            const Vertex_handle v = t_.insert(p, hint, &zone_locked);
            if (zone_locked) {
              take_sample(v, i);
              hint = v;
            }
          }
        } catch (...) {
          locks_.seal_this_threads_cells();
          throw;
        }
        t_.unlock_all_elements();
        if (zone_locked) return;
      }
    }

    Triangulation& t_;
    Lock_grid& locks_;
    const double* x_;
    const std::vector<std::ptrdiff_t>& order_;
    const std::size_t first_;
    const Vertex_handle hint_;  // where every thread starts
    std::mutex mutex_;
    std::vector<Stripe> stripes_;
  };
#endif

  static Triangulation::Point point(const double* x) { return {x[0], x[1], x[2]}; }
  static Simplex_handle simplex_of(Vertex_handle v) { return v->cell(); }
  static CGAL::Orientation orientation(const Triangulation& t,
                                       const Triangulation::Point* const* p) {
    return t.geom_traits().orientation_3_object()(*p[0], *p[1], *p[2], *p[3]);
  }
  // Cells of the current dimension: tetrahedra, or triangles and edges
  // below, where the cell iterator stops at once and a facet (c, 3) or an
  // edge (c, 0, 1) is the cell c.
  template <class Visit>
  static void for_each_simplex(const Triangulation& t, Visit visit) {
    if (t.dimension() == 2) {
      for (auto f = t.all_facets_begin(); f != t.all_facets_end(); ++f) visit(f->first);
    } else if (t.dimension() == 1) {
      for (auto e = t.all_edges_begin(); e != t.all_edges_end(); ++e) visit(e->first);
    } else {
      for (auto c = t.tds().cells_begin(); c != t.tds().cells_end(); ++c) visit(c);
    }
  }
  // CGAL's plain adjacency marks the cells it visits, which threads
  // locating at once must not do.
  static void adjacent_vertices(const Triangulation& t, Vertex_handle v,
                                std::vector<Vertex_handle>& out) {
    out.clear();
    t.tds().adjacent_vertices_threadsafe(v, std::back_inserter(out));
    out.erase(std::remove(out.begin(), out.end(), t.infinite_vertex()), out.end());
  }
  static Simplex_handle locate(const Triangulation& t, const Triangulation::Point& p,
                               Simplex_handle hint, Triangulation::Locate_type& type) {
    int li, lj;
    return t.locate(p, type, li, lj, hint);
  }
};

typedef Outside_rules<Delaunay_structure<Fixed_dimension<Space_types> > > Space_structure;


int affine_dimension(const std::vector<K::Point_3>& points) {
  if (points.empty()) return -1;
  const K::Point_3& a = points[0];
  const auto b = std::find_if(points.begin(), points.end(),
                              [&](const K::Point_3& p) { return p != a; });
  if (b == points.end()) return 0;
  const auto c = std::find_if(points.begin(), points.end(),
                              [&](const K::Point_3& p) { return !CGAL::collinear(a, *b, p); });
  if (c == points.end()) return 1;
  const bool flat = std::all_of(points.begin(), points.end(), [&](const K::Point_3& p) {
    return CGAL::orientation(a, *b, *c, p) == CGAL::COPLANAR;
  });
  return flat ? 2 : 3;
}

// The vertices of the points' hull, or all of them where they span no space.
std::vector<K::Point_3> hull_vertices(const std::vector<K::Point_3>& points) {
  if (affine_dimension(points) < 3) return points;
  CGAL::Surface_mesh<K::Point_3> hull;
  CGAL::convex_hull_3(points.begin(), points.end(), hull);
  std::vector<K::Point_3> vertices;
  for (const auto vertex : hull.vertices()) vertices.push_back(hull.point(vertex));
  return vertices;
}

// The hull vertices of runs of samples, each found on a thread: the
// samples' hull is theirs.
std::vector<K::Point_3> hull_candidates(const Samples& samples, Poll& poll, int threads) {
  std::vector<K::Point_3> candidates;
  std::mutex mutex;
  in_ranges(samples.count, threads, poll, [&](std::ptrdiff_t begin, std::ptrdiff_t end, Poll&) {
    const std::vector<K::Point_3> vertices =
        hull_vertices(finite_points<K::Point_3>(samples, begin, end, Space_types::point));
    std::lock_guard<std::mutex> lock(mutex);
    candidates.insert(candidates.end(), vertices.begin(), vertices.end());
  });
  return candidates;
}

std::vector<K::Point_3> hull_points(const Samples& samples, Poll& poll, int threads) {
  return hull_vertices(hull_candidates(samples, poll, threads));
}

// The hull's triangles, counterclockwise as seen from outside.
Hull convex_hull(const Samples& samples, Poll& poll, int threads) {
  const std::vector<K::Point_3> candidates = hull_candidates(samples, poll, threads);
  Hull result;
  result.affine_dimension = affine_dimension(candidates);
  if (result.affine_dimension < 3) return result;
  CGAL::Surface_mesh<K::Point_3> hull;
  CGAL::convex_hull_3(candidates.begin(), candidates.end(), hull);
  for (const auto face : hull.faces())
    for (const auto vertex : CGAL::vertices_around_face(hull.halfedge(face), hull)) {
      const K::Point_3& p = hull.point(vertex);
      result.facets.insert(result.facets.end(), {p.x(), p.y(), p.z()});
    }
  return result;
}

}  // namespace

std::unique_ptr<Sample_structure> build_space(const Samples& samples, Poll& poll) {
  return build_structure<Space_structure>(samples, poll);
}

Tiled locate_space_in_tiles(const Samples& samples, const Query_points& queries,
                            const Outside& outside, const Run_consumer& consume, Poll& poll,
                            int threads, int tiles, const Region* part) {
  return locate_in_tiles<Space_structure>(samples, queries, outside, consume, poll, threads,
                                          tiles, convex_hull, part);
}

std::vector<std::ptrdiff_t> space_hull_vertices(const Samples& samples, Poll& poll, int threads) {
  return samples_at(samples, hull_points(samples, poll, threads), Space_types::point);
}

}  // namespace tavrel
