// Samples in space: CGAL's 3-D Delaunay triangulation.
#include "cgal_failure.h"

#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Triangulation_data_structure_3.h>

#include <iterator>
#include <vector>

#include "plane_and_space.h"
#include "structures.h"

namespace tavrel {

namespace {

// CGAL's 3-D package: its types, and its spelling of a simplex of a vertex
// and of a location.
struct Space_types {
  typedef My_vertex_base<K, CGAL::Triangulation_vertex_base_3<K> >  Vb;
  typedef CGAL::Triangulation_data_structure_3<Vb, CGAL::Triangulation_cell_base_3<K> > Tds;
  typedef CGAL::Delaunay_triangulation_3<K, Tds>                     Triangulation;
  typedef Triangulation::Cell_handle                                 Simplex_handle;

  typedef Triangulation::Vertex_handle                               Vertex_handle;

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
