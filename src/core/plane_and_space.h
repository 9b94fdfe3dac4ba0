// What the plane and space share: CGAL's 2-D and 3-D Delaunay triangulations,
// whose vertices carry their sample's index, differ only in the spelling that
// each unit's `Types` gives; this turns either into the traits of delaunay.h.
#ifndef TAVREL_CORE_PLANE_AND_SPACE_H
#define TAVREL_CORE_PLANE_AND_SPACE_H

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <cstddef>

#include "delaunay.h"
#include "outside_rules.h"
#include "sample_vertex.h"

namespace tavrel {

typedef CGAL::Exact_predicates_inexact_constructions_kernel K;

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
  static constexpr int fixed_dimension = 0;  // the walk by updates hardly runs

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

}  // namespace tavrel

#endif
