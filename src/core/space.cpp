// Samples in space: CGAL's 3-D Delaunay triangulation.
#include "cgal_failure.h"

#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Triangulation_data_structure_3.h>

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef TAVREL_PARALLEL_BUILD
#include <tbb/global_control.h>
#include <tbb/parallel_sort.h>
#endif

#include "plane_and_space.h"
#include "structures.h"

namespace tavrel {

namespace {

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
  typedef CGAL::Delaunay_triangulation_3<K, Tds>                     Triangulation;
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
  // The points with their samples, inserted on up to `threads` threads; the
  // locks are a grid over their box (low to high).
  static void insert_all(Triangulation& t, std::vector<std::pair<Point, std::ptrdiff_t> >& points,
                         const double* low, const double* high, int threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    Triangulation::Lock_data_structure locks(
        CGAL::Bbox_3(low[0], low[1], low[2], high[0], high[1], high[2]), 50);
    t.set_lock_data_structure(&locks);
    t.insert(points.begin(), points.end());
    t.set_lock_data_structure(nullptr);
  }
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
  static void adjacent_vertices(const Triangulation& t, Vertex_handle v,
                                std::vector<Vertex_handle>& out) {
    out.clear();
    t.finite_adjacent_vertices(v, std::back_inserter(out));
  }
  static Simplex_handle locate(const Triangulation& t, const Triangulation::Point& p,
                               Simplex_handle hint, Triangulation::Locate_type& type) {
    int li, lj;
    return t.locate(p, type, li, lj, hint);
  }
};

}  // namespace

std::unique_ptr<Sample_structure> build_space(const Samples& samples, Poll& poll) {
  return build_structure<Delaunay_structure<Fixed_dimension<Space_types> > >(samples, poll);
}

}  // namespace tavrel
