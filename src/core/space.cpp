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
#include <CGAL/Spatial_sort_traits_adapter_3.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <atomic>
#include <exception>
#include <limits>
#include <thread>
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
  typedef My_vertex_base<K, CGAL::Triangulation_vertex_base_3<K> >  Vb;
  typedef CGAL::Triangulation_data_structure_3<Vb, CGAL::Triangulation_cell_base_3<K>,
                                               Concurrency>          Tds;
  typedef CGAL::Delaunay_triangulation_3<K, Tds, CGAL::Default, Lock_grid> Triangulation;
  typedef Triangulation::Cell_handle                                 Simplex_handle;

  typedef Triangulation::Vertex_handle                               Vertex_handle;
  typedef Triangulation::Point                                       Point;

  static constexpr bool inserts_in_parallel =
      std::is_same<Concurrency, CGAL::Parallel_tag>::value;
#ifdef TAVREL_PARALLEL_BUILD
  template <class Less>
  static void sort(std::vector<std::ptrdiff_t>& x, Less less, int threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    tbb::parallel_sort(x.begin(), x.end(), less);
  }
  // The points with their samples, inserted on up to `threads` threads as
  // CGAL's parallel insertion does (in spatial order, the first few on this
  // thread), but so that it can stop: see Parallel_insertion. The locks are a
  // grid over the points' box (low to high).
  static void insert_all(Triangulation& t, std::vector<std::pair<Point, std::ptrdiff_t> >& points,
                         const double* low, const double* high, int threads, Poll& poll) {
    typedef std::pair<Point, std::ptrdiff_t> Pair;
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    CGAL::spatial_sort<CGAL::Parallel_tag>(
        points.begin(), points.end(),
        CGAL::Spatial_sort_traits_adapter_3<K, CGAL::First_of_pair_property_map<Pair> >());
    poll.now();
    Vertex_handle hint;
    std::size_t first = 0;
    for (; first < points.size() && (first < 100 || t.dimension() < 3); ++first) {
      poll(insertion_weight);
      hint = t.insert(points[first].first, hint);
      hint->sample = points[first].second;
    }
    Lock_grid locks(CGAL::Bbox_3(low[0], low[1], low[2], high[0], high[1], high[2]), 50);
    Parallel_insertion insertion(t, locks, points, hint, poll);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(first, points.size(), 256),
                      [&insertion](const tbb::blocked_range<std::size_t>& range) {
                        insertion.insert(range);
                      }, tbb::simple_partitioner());
    insertion.rethrow();
  }

  // Costs a poll of 4096 units every few milliseconds.
  static constexpr unsigned insertion_weight = 16;

  // What the threads of the parallel insertion share, with the locks set in
  // the triangulation while it lives. A thread that fails (out of memory)
  // seals its locked cells and tells the others to stop at their next point;
  // the calling thread polls the caller between its points; the first failure
  // or interrupt is thrown once every thread is done.
  class Parallel_insertion {
   public:
    Parallel_insertion(Triangulation& t, Lock_grid& locks,
                       const std::vector<std::pair<Point, std::ptrdiff_t> >& points,
                       Vertex_handle hint, Poll& poll)
        : t_(t), locks_(locks), points_(points), hints_(hint), poll_(poll),
          caller_(std::this_thread::get_id()) {
      t_.set_lock_data_structure(&locks_);
    }
    ~Parallel_insertion() { t_.set_lock_data_structure(nullptr); }

    void insert(const tbb::blocked_range<std::size_t>& range) {
      Vertex_handle& hint = hints_.local();
      for (std::size_t i = range.begin(); i != range.end(); ++i)
        if (!insert(points_[i], hint)) return;
    }

    void rethrow() const {
      if (failure_) std::rethrow_exception(failure_);
    }

   private:
    // Whether the point went in; false once the work stops.
    bool insert(const std::pair<Point, std::ptrdiff_t>& point, Vertex_handle& hint) {
      for (;;) {
        if (stop_.load(std::memory_order_relaxed) || !poll_if_caller()) return false;
        bool zone_locked = false;
        try {
          if (t_.try_lock_vertex(hint) && t_.try_lock_point(point.first)) {
            const Vertex_handle v = t_.insert(point.first, hint, &zone_locked);
            if (zone_locked) {
              v->sample = point.second;
              hint = v;
            }
          }
        } catch (...) {
          locks_.seal_this_threads_cells();
          fail(std::current_exception());
          return false;
        }
        t_.unlock_all_elements();
        if (zone_locked) return true;
      }
    }

    bool poll_if_caller() {
      if (std::this_thread::get_id() != caller_) return true;
      try {
        poll_(insertion_weight);
      } catch (...) {
        fail(std::current_exception());
        return false;
      }
      return true;
    }

    void fail(std::exception_ptr failure) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = failure;
      stop_ = true;
    }

    Triangulation& t_;
    Lock_grid& locks_;
    const std::vector<std::pair<Point, std::ptrdiff_t> >& points_;
    tbb::enumerable_thread_specific<Vertex_handle> hints_;
    Poll& poll_;
    const std::thread::id caller_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::exception_ptr failure_;
  };
#endif

  static Triangulation::Point point(const double* x) { return {x[0], x[1], x[2]}; }
  static Simplex_handle simplex_of(Vertex_handle v) { return v->cell(); }
  static CGAL::Orientation orientation(const Triangulation& t,
                                       const Triangulation::Point* const* p) {
    return t.geom_traits().orientation_3_object()(*p[0], *p[1], *p[2], *p[3]);
  }
  // Cells of the current dimension: tetrahedra, or triangles and edges below.
  template <class Visit>
  static void for_each_simplex(const Triangulation& t, Visit visit) {
    for (auto c = t.tds().cells_begin(); c != t.tds().cells_end(); ++c) visit(c);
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

typedef Delaunay_structure<Fixed_dimension<Space_types> > Space_structure;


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
