// Samples in a space of any dimension: CGAL's d-dimensional Delaunay
// triangulation, over a kernel of fixed dimension where one is compiled in.
#ifndef TAVREL_CORE_TAVREL_D_H
#define TAVREL_CORE_TAVREL_D_H

#include <CGAL/Delaunay_triangulation.h>
#include <CGAL/Epick_d.h>
#include <CGAL/Triangulation_data_structure.h>

#include <cstddef>
#include <iterator>
#include <vector>

#include "delaunay.h"

namespace tavrel {

template <class Dimension>
struct Any_dimension {
  typedef CGAL::Epick_d<Dimension>                                  K;
  typedef CGAL::Triangulation_vertex<K, std::ptrdiff_t>             Vb;
  typedef CGAL::Triangulation_full_cell<K>                          Cb;
  typedef CGAL::Triangulation_data_structure<typename K::Dimension, Vb, Cb> Tds;
  typedef CGAL::Delaunay_triangulation<K, Tds>                      Triangulation;
  typedef typename Triangulation::Full_cell_handle                  Simplex_handle;
  typedef typename Triangulation::Vertex_handle                     Vertex_handle;
  typedef typename Triangulation::Point                             Point;

  // The face that a location reports, made once per walk.
  struct Scratch {
    explicit Scratch(int d) : face(d) {}
    typename Triangulation::Face face;
    typename Triangulation::Facet facet;
  };

  // Its orientation predicates cost far more than a small factorization.
  static constexpr int walk_steps = 64;

  static Triangulation make(int d) { return Triangulation(d); }
  static int dimension(const Triangulation& t) { return t.current_dimension(); }
  static Point point(const double* x, int d) { return Point(x, x + d); }
  static std::ptrdiff_t& sample(Vertex_handle v) { return v->data(); }
  static Simplex_handle simplex_of(Vertex_handle v) { return v->full_cell(); }
  // The const iterators of CGAL's d-D package give const handles, which the
  // rest of its interface does not take; nothing is changed through these.
  template <class Visit>
  static void for_each_simplex(const Triangulation& t, Visit visit) {
    Triangulation& cells = const_cast<Triangulation&>(t);
    for (auto c = cells.full_cells_begin(); c != cells.full_cells_end(); ++c) visit(c);
  }
  static void adjacent_vertices(const Triangulation& t, Vertex_handle v,
                                std::vector<Vertex_handle>& out) {
    std::vector<Simplex_handle> cells;
    t.incident_full_cells(v, std::back_inserter(cells));
    out.clear();
    for (Simplex_handle c : cells)
      for (int i = 0; i <= t.current_dimension(); ++i) {
        const Vertex_handle u = c->vertex(i);
        if (u != v && !t.is_infinite(u)) out.push_back(u);
      }
  }

  static Simplex_handle locate(const Triangulation& t, const Point& p, Simplex_handle hint,
                               Scratch& scratch, bool& outside) {
    typename Triangulation::Locate_type type;
    const Simplex_handle s = t.locate(p, type, scratch.face, scratch.facet, hint);
    outside = type == Triangulation::OUTSIDE_CONVEX_HULL ||
              type == Triangulation::OUTSIDE_AFFINE_HULL;
    return s;
  }
};

// The d-dimensional interpolation structure, of fixed or run-time dimension.
template <class Dimension>
using Tavrel_d = Delaunay_structure<Any_dimension<Dimension> >;

}  // namespace tavrel

#endif
