// Samples in the plane and in space: CGAL's 2-D and 3-D Delaunay
// triangulations, whose vertices carry their sample's index.
#include "cgal_failure.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_data_structure_2.h>
#include <CGAL/Triangulation_data_structure_3.h>

#include <iterator>
#include <vector>

#include "delaunay.h"
#include "structures.h"

namespace tavrel {

namespace {

typedef CGAL::Exact_predicates_inexact_constructions_kernel K;

// Where CGAL's 2-D and 3-D packages differ: the types, and the spelling of a
// simplex of a vertex and of a location.
struct Plane_types {
  typedef My_vertex_base<K, CGAL::Triangulation_vertex_base_2<K> >  Vb;
  typedef CGAL::Triangulation_data_structure_2<Vb, CGAL::Triangulation_face_base_2<K> > Tds;
  typedef CGAL::Delaunay_triangulation_2<K, Tds>                     Triangulation;
  typedef Triangulation::Face_handle                                 Simplex_handle;

  typedef Triangulation::Vertex_handle                               Vertex_handle;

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

// The traits of delaunay.h for either.
template <class Types>
struct Fixed_dimension : Types {
  typedef typename Types::Triangulation  Triangulation;
  typedef typename Types::Simplex_handle Simplex_handle;
  typedef typename Triangulation::Point  Point;

  struct Scratch {
    explicit Scratch(int) {}
  };
  // CGAL's own walk here costs less than a factorization per step.
  static constexpr int walk_steps = 1;

  static Triangulation make(int) { return Triangulation(); }
  // Their locations keep no state in the triangulation.
  static bool locates_concurrently(const Triangulation&) { return true; }
  // The orientation of the simplex c with p in place of its corner i:
  // negative when p lies beyond the facet opposite i.
  static CGAL::Orientation orientation_with(const Triangulation& t, Simplex_handle c, int i,
                                            const Point& p, Scratch&) {
    const Point* corners[4];
    for (int j = 0; j <= t.dimension(); ++j) corners[j] = j == i ? &p : &c->vertex(j)->point();
    return Types::orientation(t, corners);
  }
  static int dimension(const Triangulation& t) { return t.dimension(); }
  static Point point(const double* x, int) { return Types::point(x); }
  static std::ptrdiff_t& sample(typename Triangulation::Vertex_handle v) { return v->sample; }

  static Simplex_handle locate(const Triangulation& t, const Point& p, Simplex_handle hint,
                               Scratch&, bool& outside) {
    typename Triangulation::Locate_type type;
    const Simplex_handle s = Types::locate(t, p, hint, type);
    outside = type == Triangulation::OUTSIDE_CONVEX_HULL ||
              type == Triangulation::OUTSIDE_AFFINE_HULL;
    return s;
  }
};

}  // namespace

std::unique_ptr<Sample_structure> build_plane(const Samples& samples, Poll& poll) {
  return std::unique_ptr<Sample_structure>(
      new Structure<Delaunay_structure<Fixed_dimension<Plane_types> > >(samples, poll));
}

std::unique_ptr<Sample_structure> build_space(const Samples& samples, Poll& poll) {
  return std::unique_ptr<Sample_structure>(
      new Structure<Delaunay_structure<Fixed_dimension<Space_types> > >(samples, poll));
}

}  // namespace tavrel
