// Samples on the sphere, given as longitude and latitude in degrees: CGAL's
// Delaunay triangulation on the sphere of their directions, located by a walk
// of our own that only reads it.
//
// CGAL's triangulation on the sphere rather than the 3-D convex hull of the
// unit vectors (the same triangulation): 1e5 random directions take 0.08 s
// to insert in spatial order, against 0.95 s for convex_hull_3. And a rounded
// unit vector may fall inside the hull of its neighbours and vanish without a
// word, where the projection traits put every point on the sphere and refuse
// openly only a point within 2^-23 (some 0.8 m on the Earth) of a vertex,
// the distance below which rounding could hide one. Such a sample has no
// vertex of its own; the interpolant passes through the vertex's.
//
// A query on an edge or vertex gets the face whose corners come first in
// lexicographic order of their points, as delaunay.h does, so that its
// location depends on the query alone.
//
// Samples on one small circle (any three, a ring of stations at one
// latitude) span a cap, but CGAL's triangulation of them has no faces: they
// lie in one plane. A vertex of no sample beyond that plane, on the
// centre's side, makes it triangulate the cap (CGAL fans it out from its
// smallest vertex); the faces at that vertex lie outside the domain, as
// ghost faces do.
//
// Samples that do not span the sphere (fewer than 3 directions, or all on
// one great circle: CGAL's dimension below 2) make arcs, the shorter
// great-circle arcs between neighbours on that circle, as the planar code
// makes segments: a query exactly on an arc gets its value there, any other
// none; the nearest sample is found by a scan. Neither scales, nor needs to.
#include "cgal_failure.h"

#include <CGAL/Delaunay_triangulation_on_sphere_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Projection_on_sphere_traits_3.h>
#include <CGAL/Triangulation_data_structure_2.h>
#include <CGAL/Triangulation_on_sphere_face_base_2.h>
#include <CGAL/Triangulation_on_sphere_vertex_base_2.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "barycentric.h"
#include "exact_weights.h"
#include "failure.h"
#include "gradient.h"
#include "locations.h"
#include "outside_rules.h"
#include "sample_vertex.h"
#include "spatial_order.h"
#include "structures.h"

namespace tavrel {

namespace {

typedef CGAL::Exact_predicates_inexact_constructions_kernel K;
typedef K::Point_3                                           Point_3;
// Exact predicates on the points projected onto the unit sphere: any
// direction is on the sphere, whatever the rounding of its vector.
typedef CGAL::Projection_on_sphere_traits_3<K>               Traits;
typedef Traits::Point_on_sphere_2                            Sphere_point;
typedef Sample_vertex_base<Traits, CGAL::Triangulation_on_sphere_vertex_base_2<Traits> > Vb;
typedef CGAL::Triangulation_data_structure_2<Vb, CGAL::Triangulation_on_sphere_face_base_2<Traits> >
    Tds;
typedef CGAL::Delaunay_triangulation_on_sphere_2<Traits, Tds> Triangulation;
typedef Triangulation::Face_handle                            Face_handle;
typedef Triangulation::Vertex_handle                          Vertex_handle;

constexpr double radians_per_degree = 3.14159265358979323846 / 180;

// sin and cos of x degrees, exact at multiples of 90: x is reduced, exactly,
// to within 45 degrees of a multiple of 90 before it is rounded to radians.
void sin_cos_degrees(double x, double& s, double& c) {
  const double r = std::remainder(x, 360.0);  // exact, in [-180, 180]
  const double quadrant = std::nearbyint(r / 90);
  const double t = (r - quadrant * 90) * radians_per_degree;  // the difference is exact
  const double sin_t = std::sin(t), cos_t = std::cos(t);
  switch (static_cast<int>(quadrant) & 3) {  // -1 is the third quadrant, -2 the second
    case 0: s = sin_t; c = cos_t; break;
    case 1: s = cos_t; c = -sin_t; break;
    case 2: s = -sin_t; c = -cos_t; break;
    default: s = -cos_t; c = sin_t; break;
  }
  s += 0.0;  // -0 becomes 0
  c += 0.0;
}

// The unit vector of longitude lon_lat[0] and latitude lon_lat[1] (degrees).
Point_3 unit_vector(const double* lon_lat) {
  double sin_lon, cos_lon, sin_lat, cos_lat;
  sin_cos_degrees(lon_lat[0], sin_lon, cos_lon);
  sin_cos_degrees(lon_lat[1], sin_lat, cos_lat);
  return Point_3(cos_lat * cos_lon, cos_lat * sin_lon, sin_lat);
}

// Where CGAL's predicates see a point: its projection onto the unit sphere.
const Point_3& on_sphere(const Sphere_point& p) { return p.get_projection(CGAL::ORIGIN, 1.0); }
const Point_3& position(Vertex_handle v) { return on_sphere(v->point()); }

void copy_coordinates(const Point_3& p, double* x) {
  x[0] = p.x();
  x[1] = p.y();
  x[2] = p.z();
}

bool point_less(Vertex_handle u, Vertex_handle v) {
  const Point_3 &a = position(u), &b = position(v);
  return std::lexicographical_compare(a.cartesian_begin(), a.cartesian_end(), b.cartesian_begin(),
                                      b.cartesian_end());
}

// det(a, b, q), whose sign says on which side of the great circle through a
// and b the direction q lies, as a . ((b - a) x (q - a)): for close points its
// rounding is relative to their distances, not to 1. `bound` bounds the
// rounding: six unit roundoffs of |b - a|_1 |q - a|_1, taken 15 times.
struct Volume {
  double value, bound;
};

Volume volume(const Point_3& a, const Point_3& b, const Point_3& q) {
  const double e0 = b.x() - a.x(), e1 = b.y() - a.y(), e2 = b.z() - a.z();
  const double r0 = q.x() - a.x(), r1 = q.y() - a.y(), r2 = q.z() - a.z();
  const double value =
      a.x() * (e1 * r2 - e2 * r1) + a.y() * (e2 * r0 - e0 * r2) + a.z() * (e0 * r1 - e1 * r0);
  const double extent = (std::fabs(e0) + std::fabs(e1) + std::fabs(e2)) *
                        (std::fabs(r0) + std::fabs(r1) + std::fabs(r2));
  return Volume{value, 1e-14 * extent};
}

// The exact sign of det(a, b, q), from the rounded one where that is certain.
int side(const Volume& v, const Point_3& a, const Point_3& b, const Point_3& q) {
  if (v.value > v.bound) return 1;
  if (v.value < -v.bound) return -1;
  return CGAL::orientation(Point_3(CGAL::ORIGIN), a, b, q);
}

int side(const Point_3& a, const Point_3& b, const Point_3& q) {
  return side(volume(a, b, q), a, b, q);
}

// The weights of the point p that satisfies p = w[0] a + w[1] b + w[2] c,
// exactly and rounded.
void exact_cone_weights(const Point_3& a, const Point_3& b, const Point_3& c, const Point_3& p,
                        double* w) {
  double corners[12] = {};  // a, b, c and the origin
  copy_coordinates(a, corners);
  copy_coordinates(b, corners + 3);
  copy_coordinates(c, corners + 6);
  double point[3], weights[4];
  copy_coordinates(p, point);
  exact_simplex_weights(3, 3, point, corners, weights);
  std::copy(weights, weights + 3, w);
}

// The same in the plane of a, b and the origin, where p must lie.
void exact_arc_weights(const Point_3& a, const Point_3& b, const Point_3& p, double* w) {
  double corners[9] = {};
  copy_coordinates(a, corners);
  copy_coordinates(b, corners + 3);
  double point[3], weights[3];
  copy_coordinates(p, point);
  exact_simplex_weights(2, 3, point, corners, weights);
  std::copy(weights, weights + 2, w);
}

void normalise(double* w, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += w[i];
  for (int i = 0; i < count; ++i) w[i] /= sum;
}

// An edge of a face f of the domain, opposite its corner i; on the hull's
// boundary f->neighbor(i) lies outside. Its corners in f's counterclockwise order.
struct Edge {
  Face_handle face;
  int index;
  Vertex_handle source() const { return face->vertex(Triangulation::ccw(index)); }
  Vertex_handle target() const { return face->vertex(Triangulation::cw(index)); }
  bool operator==(const Edge& e) const { return face == e.face && index == e.index; }
};

class Sphere {
 public:
  struct Walk {
    explicit Walk(const Sphere&) {}
    Face_handle hint;  // a face of the domain
    Edge exit{};       // the hull edge that the last location outside crossed
    std::vector<Face_handle> around;  // the faces around a point
  };

  // The search of the hull's boundary that the outside rules take (see
  // outside_rules.h): tolerances and distances in degrees of arc, the query
  // as start() turned it into a unit vector.
  class Boundary {
   public:
    static constexpr bool extends_linearly = false;  // not on the sphere yet

    explicit Boundary(const Sphere& sphere) : sphere_(sphere) {}

    bool start(const double* lon_lat, Walk&, const Slot&, const Outside&) {
      if (sphere_.first_vertex_ == Vertex_handle()) return false;
      query_ = on_sphere(Sphere_point(unit_vector(lon_lat)));
      return true;
    }
    // Every query is walked to.
    bool unwalked(const double*, const Outside&) const { return false; }
    bool nearest(const double*, Walk& walk, const Slot& slot, double within) {
      return sphere_.triangulation_.dimension() == 2 &&
             sphere_.nearest_on_boundary(query_, walk, *this, slot,
                                         within >= 0 ? within * radians_per_degree : -1);
    }
    double distance() const { return arc / radians_per_degree; }
    bool within(double tolerance) const {
      return tolerance >= 0 && arc <= tolerance * radians_per_degree;
    }
    void nearest_sample(const double*, Walk& walk, const Slot& slot) const {
      sphere_.nearest_sample(query_, walk, slot);
    }

    // The hull edges the query sees, and the arc from it to the nearest
    // boundary point, radians.
    std::vector<std::pair<Vertex_handle, Vertex_handle> > chain;
    double arc = -1;

   private:
    const Sphere& sphere_;
    Point_3 query_;
  };

  // Samples go in in the spatial order of their unit vectors, each located
  // from the previous one. The triangulation does not depend on that order
  // (CGAL's symbolic perturbation settles the cocircular cases), but which
  // of two samples too close to each other gets the vertex does: the order
  // is made from the vectors sorted, so that it does not depend on the input
  // order.
  Sphere(const Samples& samples, Poll& poll) {
    if (samples.max_edge != HUGE_VAL) throw Failure("max_edge is not available on the sphere");
    std::vector<std::pair<Point_3, std::ptrdiff_t> > sorted;
    for (std::ptrdiff_t i = 0; i < samples.count; ++i) {
      const double* lon_lat = samples.coordinates + 2 * i;
      if (all_finite(lon_lat, 2)) sorted.emplace_back(unit_vector(lon_lat), i);
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> vectors(3 * sorted.size());
    for (std::size_t j = 0; j < sorted.size(); ++j)
      copy_coordinates(sorted[j].first, &vectors[3 * j]);
    Face_handle hint;
    for (std::ptrdiff_t j : spatial_order(vectors.data(), sorted.size(), 3)) {
      poll(4);
      const Sphere_point p(sorted[j].first);
      const std::ptrdiff_t i = sorted[j].second;
      const std::size_t before = triangulation_.number_of_vertices();
      const Vertex_handle v = triangulation_.insert(p, hint);
      if (v == Vertex_handle()) continue;
      // A point too close to a vertex returns that vertex: its sample stays.
      if (triangulation_.number_of_vertices() > before)
        v->sample = i;
      else if (position(v) == on_sphere(p) && v->sample < i)
        v->sample = i;
      hint = v->face();
    }
    if (triangulation_.dimension() == 1) span_small_circle();
    // Every projection is computed now, so that locations only read the
    // points' caches.
    for (auto v = triangulation_.vertices_begin(); v != triangulation_.vertices_end(); ++v) {
      position(v);
      if (first_vertex_ == Vertex_handle() && v != beyond_) first_vertex_ = v;
    }
    if (triangulation_.dimension() == 2) {
      for (auto f = triangulation_.all_faces_begin(); start_ == Face_handle(); ++f)
        if (!outside(f)) start_ = f;
      step_limit_ = triangulation_.number_of_faces() + 16;
    } else {
      collect_arcs();
    }
  }

  bool sorts_queries() const { return true; }
  bool locates_concurrently() const { return true; }

  int affine_dimension() const {
    switch (triangulation_.dimension()) {
      case -2: return -1;
      case -1: return 0;
      case 2: return 2;
      default: return 1;
    }
  }

  // Samples too close to a vertex to be told apart share it.
  // Every triangle is part of the domain.
  std::ptrdiff_t dropped_count() const { return 0; }

  std::ptrdiff_t vertex_count() const {
    return static_cast<std::ptrdiff_t>(triangulation_.number_of_vertices()) -
           (beyond_ != Vertex_handle());
  }

  void simplices(std::vector<std::ptrdiff_t>& corners, bool /* dropped: none here */) const {
    const int k = affine_dimension();
    if (k == 0) corners.push_back(first_vertex_->sample);
    if (k == 1)
      for (const auto& arc : arcs_) {
        corners.push_back(arc.first->sample);
        corners.push_back(arc.second->sample);
      }
    if (k == 2)
      for (auto f = triangulation_.all_faces_begin(); f != triangulation_.all_faces_end(); ++f)
        if (!outside(f))
          for (int i = 0; i < 3; ++i) corners.push_back(f->vertex(i)->sample);
  }

  void locate(const double* lon_lat, Walk& walk, const Slot& slot) const {
    *slot.corners = 0;
    if (first_vertex_ == Vertex_handle()) return;
    const Sphere_point point(unit_vector(lon_lat));
    const Point_3& q = on_sphere(point);
    if (triangulation_.dimension() < 2) {
      locate_on_arcs(q, slot);
      return;
    }
    Face_handle f = face_holding(q, walk);
    if (f == Face_handle()) return;
    Vertex_handle corners[3];
    if (weigh(f, q, corners, slot.weights)) {
      const Face_handle first = first_around(f, q, walk);
      if (first != f) weigh(first, q, corners, slot.weights);
    }
    *slot.corners = 3;
    for (int i = 0; i < 3; ++i) slot.samples[i] = corners[i]->sample;
  }

 private:
  // Samples on one small circle: the vertex beyond its plane, on the centre's
  // side, whose direction is the circle's normal as rounded, turned by an
  // exact test (where CGAL sees it) if it falls on the samples' side.
  void span_small_circle() {
    const Face_handle edge = triangulation_.all_edges_begin()->first;
    const Point_3 &a = position(edge->vertex(0)), &b = position(edge->vertex(1)),
                  &c = position(edge->neighbor(0)->vertex(1));
    const Point_3 centre(CGAL::ORIGIN);
    if (CGAL::orientation(centre, a, b, c) == CGAL::COPLANAR) return;  // a great circle
    const K::Vector_3 normal = CGAL::cross_product(b - a, c - a);
    Sphere_point p(centre + normal);
    if (CGAL::orientation(a, b, c, on_sphere(p)) != CGAL::orientation(a, b, c, centre))
      p = Sphere_point(centre - normal);
    beyond_ = triangulation_.insert(p);
  }

  // Whether f lies outside the domain: a ghost face, or one at beyond_.
  bool outside(Face_handle f) const {
    return f->is_ghost() || (beyond_ != Vertex_handle() && f->has_vertex(beyond_));
  }

  // The face of the domain whose closure holds q, or none when q lies outside the
  // hull (walk.exit is then the hull edge crossed). The walk crosses the edge
  // that q lies most clearly beyond; where the rounding leaves the side in
  // doubt, the exact sign decides.
  Face_handle face_holding(const Point_3& q, Walk& walk) const {
    Face_handle f = walk.hint == Face_handle() ? start_ : walk.hint;
    for (std::size_t step = 0; step < step_limit_; ++step) {
      Volume v[3];
      int exit = -1;
      for (int i = 0; i < 3; ++i) {
        v[i] = volume(edge_source(f, i), edge_target(f, i), q);
        if (v[i].value < -v[i].bound && (exit < 0 || v[i].value < v[exit].value)) exit = i;
      }
      for (int i = 0; i < 3 && exit < 0; ++i)
        if (std::fabs(v[i].value) <= v[i].bound &&
            side(v[i], edge_source(f, i), edge_target(f, i), q) < 0)
          exit = i;
      walk.hint = f;
      if (exit < 0) return f;
      const Face_handle next = f->neighbor(exit);
      if (outside(next)) {
        walk.exit = Edge{f, exit};
        return Face_handle();
      }
      f = next;
    }
    return face_by_scan(q, walk);
  }

  // The same by a look at every face, should a walk ever circle.
  Face_handle face_by_scan(const Point_3& q, Walk& walk) const {
    walk.exit = Edge{};
    // CGAL's iterator of solid faces converts to a handle for some compilers
    // only.
    for (auto f = triangulation_.all_faces_begin(); f != triangulation_.all_faces_end(); ++f) {
      if (outside(f)) continue;
      bool beyond = false;
      for (int i = 0; i < 3; ++i) {
        if (side(edge_source(f, i), edge_target(f, i), q) >= 0) continue;
        beyond = true;
        if (outside(f->neighbor(i))) walk.exit = Edge{f, i};
      }
      if (!beyond) {
        walk.hint = f;
        return f;
      }
    }
    return Face_handle();
  }

  static const Point_3& edge_source(Face_handle f, int i) {
    return position(f->vertex(Triangulation::ccw(i)));
  }
  static const Point_3& edge_target(Face_handle f, int i) {
    return position(f->vertex(Triangulation::cw(i)));
  }

  // The corners of f sorted by their points, and q's weights there: of a
  // corner, det(q, b, c) over the sum, with b and c the other two in order,
  // so that the bits do not depend on how CGAL turns the face. Exact where
  // rounding could change a sign or the face is too thin for the rounded
  // weights to hold 10 digits. True when q lies on an edge (a weight is 0).
  bool weigh(Face_handle f, const Point_3& q, Vertex_handle* corners, double* w) const {
    for (int i = 0; i < 3; ++i) corners[i] = f->vertex(i);
    std::sort(corners, corners + 3, point_less);
    const Point_3* p[3] = {&position(corners[0]), &position(corners[1]), &position(corners[2])};
    for (int i = 0; i < 3; ++i)
      if (*p[i] == q) {
        std::fill(w, w + 3, 0.0);
        w[i] = 1;
        return true;
      }
    bool on_edge = false, exact = false;
    double sum = 0, rounding = 0;
    for (int i = 0; i < 3; ++i) {
      const Point_3 &b = *p[(i + 1) % 3], &c = *p[(i + 2) % 3];
      const Volume v = volume(b, c, q);
      w[i] = v.value;
      if (std::fabs(v.value) <= v.bound) {
        const int sign = side(v, b, c, q);
        if (sign == 0) {
          w[i] = 0;
          on_edge = true;
        } else if (!(v.value * sign > 0)) {
          exact = true;
        }
      }
      sum += w[i];
      rounding += v.bound;
    }
    if (exact || !(rounding <= 1e-10 * std::fabs(sum)))
      exact_cone_weights(*p[0], *p[1], *p[2], q, w);
    normalise(w, 3);
    return on_edge;
  }

  // Among the faces of the domain whose closure holds q, the one whose corners come
  // first: those reached from f across edges on which q lies.
  Face_handle first_around(Face_handle f, const Point_3& q, Walk& walk) const {
    walk.around.assign(1, f);
    Face_handle first = f;
    for (std::size_t n = 0; n < walk.around.size(); ++n) {
      const Face_handle c = walk.around[n];
      for (int i = 0; i < 3; ++i) {
        const Face_handle next = c->neighbor(i);
        if (outside(next) ||
            std::find(walk.around.begin(), walk.around.end(), next) != walk.around.end() ||
            side(edge_source(c, i), edge_target(c, i), q) != 0)
          continue;
        walk.around.push_back(next);
        if (precedes(next, first)) first = next;
      }
    }
    return first;
  }

  static bool precedes(Face_handle a, Face_handle b) {
    Vertex_handle u[3] = {a->vertex(0), a->vertex(1), a->vertex(2)};
    Vertex_handle v[3] = {b->vertex(0), b->vertex(1), b->vertex(2)};
    std::sort(u, u + 3, point_less);
    std::sort(v, v + 3, point_less);
    return std::lexicographical_compare(u, u + 3, v, v + 3, point_less);
  }

  // The nearest point of the hull's boundary lies on an edge that q sees
  // (lies beyond); those edges make one chain, which is followed both ways
  // from the edge the walk crossed. They are weighed in an order that
  // depends on their corners alone, so that where the walk crossed changes
  // no bit. True, with the point in `slot`, when it lies within `within`
  // radians (any distance when `within` < 0).
  bool nearest_on_boundary(const Point_3& q, const Walk& walk, Boundary& search, const Slot& slot,
                           double within) const {
    const Edge start = walk.exit;
    if (start.face == Face_handle()) return false;
    // Nothing of the hull is nearer than the great circle of an edge q sees.
    if (within >= 0 && circle_distance(start, q) > within * (1 + 1e-9) + 1e-15) return false;
    visible_chain(q, start, search.chain);
    double query[3], point[3], best_point[3], w[2];
    copy_coordinates(q, query);
    bool found = false;
    for (const auto& edge : search.chain) {
      const int corners = nearest_on_arc(edge.first, edge.second, q, point, w);
      if (found && !(compare_distances(3, point, best_point, query) < 0)) continue;
      found = true;
      std::copy(point, point + 3, best_point);
      *slot.corners = corners;
      if (corners == 1) {
        slot.samples[0] = (w[0] == 1 ? edge.first : edge.second)->sample;
        slot.weights[0] = 1.0;
      } else {
        slot.samples[0] = edge.first->sample;
        slot.samples[1] = edge.second->sample;
        slot.weights[0] = w[0];
        slot.weights[1] = w[1];
      }
    }
    search.arc = found ? arc_length(query, best_point) : -1;
    if (within >= 0 && found && !(search.arc <= within)) *slot.corners = 0;
    return *slot.corners > 0;
  }

  // The distance in radians from q to the great circle of a hull edge.
  static double circle_distance(const Edge& edge, const Point_3& q) {
    const K::Vector_3 a = position(edge.source()) - CGAL::ORIGIN;
    const K::Vector_3 n = CGAL::cross_product(a, position(edge.target()) - position(edge.source()));
    const K::Vector_3 r = q - CGAL::ORIGIN;
    return std::asin(std::min(1.0, std::fabs(n * r) / std::sqrt((n * n) * (r * r))));
  }

  static double arc_length(const double* a, const double* b) {
    double chord = 0;
    for (int i = 0; i < 3; ++i) chord += (a[i] - b[i]) * (a[i] - b[i]);
    return 2 * std::asin(std::min(1.0, std::sqrt(chord) / 2));
  }

  // The hull edges that q sees, from `start` on in both directions, as their
  // corners sorted by their points, in the order of their samples.
  void visible_chain(const Point_3& q, const Edge& start,
                     std::vector<std::pair<Vertex_handle, Vertex_handle> >& chain) const {
    chain.clear();
    const auto add = [&chain](const Edge& e) {
      Vertex_handle a = e.source(), b = e.target();
      if (point_less(b, a)) std::swap(a, b);
      chain.emplace_back(a, b);
    };
    add(start);
    const auto seen = [&q](const Edge& e) {
      return side(position(e.source()), position(e.target()), q) < 0;
    };
    Edge e = start;
    while (!((e = next_on_boundary(e, true)) == start) && seen(e)) add(e);
    if (!(e == start)) {  // else q sees the whole boundary
      e = start;
      while (!((e = next_on_boundary(e, false)) == start) && seen(e)) add(e);
    }
    std::sort(chain.begin(), chain.end(), [](const auto& a, const auto& b) {
      return std::make_pair(a.first->sample, a.second->sample) <
             std::make_pair(b.first->sample, b.second->sample);
    });
  }

  // The hull edge after e (from e's target on) or before it (to e's source).
  Edge next_on_boundary(const Edge& e, bool forward) const {
    const Vertex_handle pivot = forward ? e.target() : e.source();
    auto f = triangulation_.incident_faces(pivot), done = f;
    do {
      if (!outside(f)) {
        const int at = f->index(pivot);
        const int i = forward ? Triangulation::cw(at) : Triangulation::ccw(at);
        if (outside(f->neighbor(i))) return Edge{f, i};
      }
    } while (++f != done);
    return e;
  }

  // The nearest point to q of the arc from a to b: its direction in `point`
  // and its weights, central projection onto the chord, in w; 2 corners, or
  // 1 at an end (w[0] = 1 at a, w[1] = 1 at b).
  int nearest_on_arc(Vertex_handle a, Vertex_handle b, const Point_3& q, double* point,
                     double* w) const {
    const K::Vector_3 u = position(a) - CGAL::ORIGIN, v = position(b) - CGAL::ORIGIN;
    const K::Vector_3 r = q - CGAL::ORIGIN;
    const K::Vector_3 normal = CGAL::cross_product(u, v - u);
    const double s = CGAL::cross_product(r, v) * normal, t = CGAL::cross_product(u, r) * normal;
    if (s > 0 && t > 0) {
      const K::Vector_3 m = s * u + t * v;
      const double length = std::sqrt(m * m);
      for (int i = 0; i < 3; ++i) point[i] = m[i] / length;
      w[0] = s / (s + t);
      w[1] = t / (s + t);
      return 2;
    }
    double query[3];
    copy_coordinates(q, query);
    const bool at_a = closer(a, b, query);
    copy_coordinates(position(at_a ? a : b), point);
    w[0] = at_a ? 1 : 0;
    w[1] = at_a ? 0 : 1;
    return 1;
  }

  // The sample nearest to q: a greedy walk on the edges from a corner of the
  // face the location ended in (see delaunay_boundary.h), or a scan on arcs.
  void nearest_sample(const Point_3& q, const Walk& walk, const Slot& slot) const {
    double query[3];
    copy_coordinates(q, query);
    Vertex_handle v = first_vertex_;
    if (triangulation_.dimension() < 2) {
      for (auto u = triangulation_.vertices_begin(); u != triangulation_.vertices_end(); ++u)
        if (closer(u, v, query)) v = u;
    } else {
      if (walk.hint != Face_handle()) v = walk.hint->vertex(0);
      for (bool moved = true; moved;) {
        moved = false;
        auto u = triangulation_.incident_vertices(v), done = u;
        do {
          if (Vertex_handle(u) != beyond_ && closer(u, v, query)) {
            v = u;
            moved = true;
            break;
          }
        } while (++u != done);
      }
    }
    *slot.corners = 1;
    slot.samples[0] = v->sample;
    slot.weights[0] = 1.0;
  }

  static bool closer(Vertex_handle u, Vertex_handle v, const double* q) {
    double a[3], b[3];
    copy_coordinates(position(u), a);
    copy_coordinates(position(v), b);
    return nearer_or_first(3, a, b, q);
  }

  // The arcs between neighbours on the circle of samples that do not span
  // the sphere, corners sorted by their points, in that order. On a great
  // circle the arc from the last sample to the first around is no arc of
  // the hull when the others lie on the shorter way between them.
  void collect_arcs() {
    const int dimension = triangulation_.dimension();
    if (dimension == 0) {
      add_arc(first_vertex_, std::next(triangulation_.vertices_begin()));
    } else if (dimension == 1) {
      for (auto e = triangulation_.all_edges_begin(); e != triangulation_.all_edges_end(); ++e)
        if (!passes_the_others(e->first)) add_arc(e->first->vertex(0), e->first->vertex(1));
    }
    std::sort(arcs_.begin(), arcs_.end(), [](const auto& x, const auto& y) {
      return point_less(x.first, y.first) ||
             (x.first == y.first && point_less(x.second, y.second));
    });
  }

  // Antipodes have no shorter arc.
  void add_arc(Vertex_handle a, Vertex_handle b) {
    if (point_less(b, a)) std::swap(a, b);
    if (!CGAL::collinear(Point_3(CGAL::ORIGIN), position(a), position(b))) arcs_.emplace_back(a, b);
  }

  // Whether the shorter arc of the edge f of a 1-dimensional triangulation
  // passes the next sample around, as CGAL tells its ghost edge on a great
  // circle.
  static bool passes_the_others(Face_handle f) {
    const Point_3 &a = position(f->vertex(0)), &b = position(f->vertex(1));
    const Point_3& c = position(f->neighbor(0)->vertex(1));
    if (c == a || c == b || CGAL::orientation(Point_3(CGAL::ORIGIN), a, b, c) != CGAL::COPLANAR ||
        CGAL::collinear(Point_3(CGAL::ORIGIN), a, b))
      return false;
    double w[2];
    exact_arc_weights(a, b, c, w);
    return w[0] > 0 && w[1] > 0;
  }

  // Samples that do not span the sphere: the first arc that holds q, or else
  // a sample where q is (antipodes have no arc; a single sample neither).
  void locate_on_arcs(const Point_3& q, const Slot& slot) const {
    for (const auto& arc : arcs_) {
      const Point_3 &a = position(arc.first), &b = position(arc.second);
      if (side(a, b, q) != 0) continue;
      double w[2];
      exact_arc_weights(a, b, q, w);
      if (!(w[0] >= 0 && w[1] >= 0)) continue;
      normalise(w, 2);
      *slot.corners = 2;
      slot.samples[0] = arc.first->sample;
      slot.samples[1] = arc.second->sample;
      slot.weights[0] = w[0];
      slot.weights[1] = w[1];
      return;
    }
    for (auto v = triangulation_.vertices_begin(); v != triangulation_.vertices_end(); ++v)
      if (position(v) == q) {
        *slot.corners = 1;
        slot.samples[0] = v->sample;
        slot.weights[0] = 1.0;
        return;
      }
  }

  Triangulation triangulation_;
  Vertex_handle first_vertex_;
  Vertex_handle beyond_;  // beyond the plane of samples on one small circle; else none
  Face_handle start_;  // a face of the domain, where the first walk starts
  std::size_t step_limit_ = 0;  // more steps than faces: a walk circles
  std::vector<std::pair<Vertex_handle, Vertex_handle> > arcs_;
};

}  // namespace

std::unique_ptr<Sample_structure> build_sphere(const Samples& samples, Poll& poll) {
  return build_structure<Outside_rules<Sphere> >(samples, poll);
}

namespace {

// The mean radius of the Earth in metres (IUGG).
constexpr double earth_radius = 6371008.8;

struct Vector {
  double x[3];
};

// The unit vector of a sample: its degrees in radians as they are, the
// gradients' bits being those they have always had.
Vector direction(const double* lon_lat) {
  const double lon = lon_lat[0] * 3.14159265358979323846 / 180,
               lat = lon_lat[1] * 3.14159265358979323846 / 180;
  return Vector{{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)}};
}

Vector cross(const Vector& a, const Vector& b) {
  return Vector{{a.x[1] * b.x[2] - a.x[2] * b.x[1], a.x[2] * b.x[0] - a.x[0] * b.x[2],
                 a.x[0] * b.x[1] - a.x[1] * b.x[0]}};
}

Vector scaled(double s, const Vector& a) { return Vector{{s * a.x[0], s * a.x[1], s * a.x[2]}}; }

// s * a + t * b, term by term: one of them, as 1 and 0 pick it, but for the
// sign of a zero.
Vector mixed(double s, const Vector& a, double t, const Vector& b) {
  Vector r;
  for (int i = 0; i < 3; ++i) r.x[i] = s * a.x[i] + t * b.x[i];
  return r;
}

// Sums of three products in extended precision, rounded once.
double dot(const Vector& a, const Vector& b) {
  long double sum = 0;
  for (int i = 0; i < 3; ++i) sum += a.x[i] * b.x[i];
  return static_cast<double>(sum);
}

}  // namespace

void Sphere_gradient::operator()(const Locations& run) const {
  for (std::size_t r = 0; r < run.size(); ++r) {
    const std::ptrdiff_t j = run.query(r);
    const int count = run.corners(r);
    const std::ptrdiff_t* corners = run.samples(r);
    const double* w = run.weights(r);
    if (count < 2) {
      for (std::ptrdiff_t set = 0; set < columns_; ++set) {
        double* g = places_.at(set, j);
        g[0] = g[places_.step()] =
            count == 1 && !std::isnan(values_[set * n_ + corners[0]]) ? 0 : missing_;
      }
      continue;
    }
    // An arc's third corner stands in as the first sample, with weight 0.
    const bool triangle = count == 3;
    const std::ptrdiff_t third = triangle ? corners[2] : 0;
    const Vector a = direction(lon_lat_ + 2 * corners[0]),
                 b = direction(lon_lat_ + 2 * corners[1]), c = direction(lon_lat_ + 2 * third);
    const double in = triangle ? 1 : 0, on = triangle ? 0 : 1;
    const Vector normal = cross(a, b), n_a = mixed(in, cross(b, c), on, cross(b, normal)),
                 n_b = mixed(in, cross(c, a), on, cross(normal, a)), n_c = scaled(in, normal);
    Vector at, sum;
    const double w_c = triangle ? w[2] : 0;
    for (int i = 0; i < 3; ++i) {
      at.x[i] = a.x[i] * w[0] + b.x[i] * w[1] + c.x[i] * w_c;
      sum.x[i] = n_a.x[i] + n_b.x[i] + n_c.x[i];
    }
    const double length = std::sqrt(dot(at, at));
    for (int i = 0; i < 3; ++i) at.x[i] /= length;
    const double lon = std::atan2(at.x[1], at.x[0]),
                 lat = std::asin(std::max(-1.0, std::min(1.0, at.x[2])));
    const Vector east{{-std::sin(lon), std::cos(lon), 0}},
                 north{{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon),
                        std::cos(lat)}};
    const double along_sum = dot(sum, at);
    for (std::ptrdiff_t set = 0; set < columns_; ++set) {
      const double* v = values_ + set * n_;
      const double v_c = triangle ? v[third] : 0;
      Vector blend, slope;
      for (int i = 0; i < 3; ++i)
        blend.x[i] = n_a.x[i] * v[corners[0]] + n_b.x[i] * v[corners[1]] + n_c.x[i] * v_c;
      const double along_blend = dot(blend, at);
      for (int i = 0; i < 3; ++i)
        slope.x[i] = (blend.x[i] * along_sum - sum.x[i] * along_blend) / (along_sum * along_sum);
      double* g = places_.at(set, j);
      g[0] = dot(slope, east) / earth_radius;
      g[places_.step()] = dot(slope, north) / earth_radius;
    }
  }
}

}  // namespace tavrel
