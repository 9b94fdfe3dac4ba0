// Samples in the plane: CGAL's 2-D Delaunay triangulation.
#include "cgal_failure.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Triangulation_data_structure_2.h>

#include <vector>

#include "plane_and_space.h"
#include "structures.h"

namespace tavrel {

namespace {

// CGAL's 2-D package: its types, and its spelling of a simplex of a vertex
// and of a location.
struct Plane_types {
  typedef My_vertex_base<K, CGAL::Triangulation_vertex_base_2<K> >  Vb;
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
  // Faces of the current dimension: triangles, or edges in dimension 1.
  template <class Visit>
  static void for_each_simplex(const Triangulation& t, Visit visit) {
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

}  // namespace

std::unique_ptr<Sample_structure> build_plane(const Samples& samples, Poll& poll) {
  return build_structure<Delaunay_structure<Fixed_dimension<Plane_types> > >(samples, poll);
}

}  // namespace tavrel
