// Samples in the plane: CGAL's 2-D Delaunay triangulation.
#include "cgal_failure.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Triangulation_data_structure_2.h>
#include <CGAL/convex_hull_2.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <vector>

#include "plane_and_space.h"
#include "structures.h"
#include "tiles.h"

namespace tavrel {

namespace {

// CGAL's 2-D package: its types, and its spelling of a simplex of a vertex
// and of a location.
struct Plane_types {
  typedef Sample_vertex_base<K, CGAL::Triangulation_vertex_base_2<K> > Vb;
  typedef CGAL::Triangulation_data_structure_2<Vb, CGAL::Triangulation_face_base_2<K> > Tds;
  typedef CGAL::Delaunay_triangulation_2<K, Tds>                     Triangulation;
  typedef Triangulation::Face_handle                                 Simplex_handle;

  typedef Triangulation::Vertex_handle                               Vertex_handle;

  // CGAL's 2-D package inserts on one thread.
  static constexpr bool inserts_in_parallel = false;

  static Triangulation::Point point(const double* x) { return {x[0], x[1]}; }
  static Simplex_handle simplex_of(Vertex_handle v) { return v->face(); }
  static CGAL::Orientation orientation(const Triangulation& t,
                                       const Triangulation::Point* const* p) {
    return t.geom_traits().orientation_2_object()(*p[0], *p[1], *p[2]);
  }
  // Faces of the current dimension: triangles, or edges in dimension 1,
  // where the face iterator stops at once and an edge (f, 2) is the face f.
  template <class Visit>
  static void for_each_simplex(const Triangulation& t, Visit visit) {
    if (t.dimension() == 1) {
      for (auto e = t.all_edges_begin(); e != t.all_edges_end(); ++e) visit(e->first);
      return;
    }
    for (auto f = t.tds().faces_begin(); f != t.tds().faces_end(); ++f) visit(f);
  }
  static void adjacent_vertices(const Triangulation& t, Vertex_handle v,
                                std::vector<Vertex_handle>& out) {
    out.clear();
    Triangulation::Vertex_circulator c = t.incident_vertices(v), done = c;
    if (c != nullptr) do {
        if (!t.is_infinite(c)) out.push_back(c);
      } while (++c != done);
  }
  static Simplex_handle locate(const Triangulation& t, const Triangulation::Point& p,
                               Simplex_handle hint, Triangulation::Locate_type& type) {
    int li;
    return t.locate(p, type, li, hint);
  }
};

typedef Outside_rules<Delaunay_structure<Fixed_dimension<Plane_types> > > Plane_structure;


// The hull's vertices counterclockwise: those of the hull vertices of runs
// of samples, each found on a thread.
std::vector<K::Point_2> hull_points(const Samples& samples, Poll& poll, int threads) {
  std::vector<K::Point_2> candidates;
  std::mutex mutex;
  in_ranges(samples.count, threads, poll, [&](std::ptrdiff_t begin, std::ptrdiff_t end, Poll&) {
    const std::vector<K::Point_2> points =
        finite_points<K::Point_2>(samples, begin, end, Plane_types::point);
    std::vector<K::Point_2> hull;
    CGAL::convex_hull_2(points.begin(), points.end(), std::back_inserter(hull));
    std::lock_guard<std::mutex> lock(mutex);
    candidates.insert(candidates.end(), hull.begin(), hull.end());
  });
  std::vector<K::Point_2> hull;
  CGAL::convex_hull_2(candidates.begin(), candidates.end(), std::back_inserter(hull));
  return hull;
}

// The hull's edges counterclockwise, the outside on their right.
Hull convex_hull(const Samples& samples, Poll& poll, int threads) {
  const std::vector<K::Point_2> hull = hull_points(samples, poll, threads);
  Hull result;
  // Two points for samples on a line, one for samples at one point.
  result.affine_dimension = std::min<int>(2, static_cast<int>(hull.size()) - 1);
  if (hull.size() < 3) return result;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const K::Point_2& a = hull[i];
    const K::Point_2& b = hull[(i + 1) % hull.size()];
    result.facets.insert(result.facets.end(), {a.x(), a.y(), b.x(), b.y()});
  }
  return result;
}

}  // namespace

std::unique_ptr<Sample_structure> build_plane(const Samples& samples, Poll& poll) {
  return build_structure<Plane_structure>(samples, poll);
}

Tiled locate_plane_in_tiles(const Samples& samples, const Query_points& queries,
                            const Outside& outside, const Run_consumer& consume, Poll& poll,
                            int threads, int tiles, const Region* part) {
  return locate_in_tiles<Plane_structure>(samples, queries, outside, consume, poll, threads,
                                          tiles, convex_hull, part);
}

std::vector<std::ptrdiff_t> plane_hull_vertices(const Samples& samples, Poll& poll, int threads) {
  return samples_at(samples, hull_points(samples, poll, threads), Plane_types::point);
}

}  // namespace tavrel
