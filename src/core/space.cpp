// Samples in space: CGAL's 3-D Delaunay triangulation.
#include "cgal_failure.h"

#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_data_structure_3.h>

#include "delaunay.h"
#include "structures.h"

namespace tavrel {

namespace {

struct Space {
  typedef CGAL::Exact_predicates_inexact_constructions_kernel        K;
  typedef My_vertex_base<K, CGAL::Triangulation_vertex_base_3<K> >  Vb;
  typedef CGAL::Triangulation_cell_base_3<K>                         Cb;
  typedef CGAL::Triangulation_data_structure_3<Vb, Cb>               Tds;
  typedef CGAL::Delaunay_triangulation_3<K, Tds>                     Triangulation;
  typedef Triangulation::Cell_handle                                 Simplex_handle;
  typedef Triangulation::Vertex_handle                               Vertex_handle;
  typedef Triangulation::Point                                       Point;

  struct Scratch {
    explicit Scratch(int) {}
  };
  static constexpr int walk_steps = 1;  // CGAL's own walk in space costs less than a factorization per step

  static Triangulation make(int) { return Triangulation(); }
  static int dimension(const Triangulation& t) { return t.dimension(); }
  static Point point(const double* x, int) { return Point(x[0], x[1], x[2]); }
  static std::ptrdiff_t& sample(Vertex_handle v) { return v->sample; }
  static Simplex_handle simplex_of(Vertex_handle v) { return v->cell(); }

  static Simplex_handle locate(const Triangulation& t, const Point& p, Simplex_handle hint,
                               Scratch&, bool& outside) {
    Triangulation::Locate_type type;
    int li, lj;
    const Simplex_handle s = t.locate(p, type, li, lj, hint);
    outside = type == Triangulation::OUTSIDE_CONVEX_HULL ||
              type == Triangulation::OUTSIDE_AFFINE_HULL;
    return s;
  }
};

}  // namespace

std::unique_ptr<Sample_structure> build_space(const Samples& samples, Poll& poll) {
  return std::unique_ptr<Sample_structure>(
      new Structure<Delaunay_structure<Space> >(samples, poll));
}

}  // namespace tavrel
