// Every Delaunay triangulation of CGAL that the package uses, behind one
// adapter: built in spatial order, each vertex knowing the last sample at
// its position, and located with a walk from the previous query's simplex.
// `Traits` names the triangulation, the few calls whose spelling differs
// between CGAL's 2-D, 3-D and d-D packages, and `walk_steps`, how far our own
// floating-point walk goes before CGAL's location takes over.
//
// A query on a face that several simplices share is given the one whose
// corners come first in lexicographic order of their points, so that its
// location depends on the query alone, never on the walk that reached it
// (which depends on the queries before it).
#ifndef TAVREL_CORE_DELAUNAY_H
#define TAVREL_CORE_DELAUNAY_H

#include <CGAL/enum.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "barycentric.h"
#include "exact_weights.h"
#include "locations.h"
#include "poll.h"
#include "spatial_order.h"

namespace tavrel {

// A vertex that carries the index of the last sample, in input order, at its
// point.
template <class GT, class Vb>
class My_vertex_base : public Vb {
 public:
  template <class TDS2>
  struct Rebind_TDS {
    typedef typename Vb::template Rebind_TDS<TDS2>::Other Vb2;
    typedef My_vertex_base<GT, Vb2> Other;
  };

  using Vb::Vb;

  std::ptrdiff_t sample = -1;
};

// Whether the point a (d coordinates) is nearer to q than b, or as near and
// first in lexicographic order. Exactly where the rounded distances come
// close, or where their squares overflowed or lost digits below the normal
// doubles: a walk on rounded distances may stop at different samples from
// different starts.
inline bool nearer_or_first(int d, const double* a, const double* b, const double* q) {
  double to_a = 0, to_b = 0;
  for (int i = 0; i < d; ++i) {
    to_a += (a[i] - q[i]) * (a[i] - q[i]);
    to_b += (b[i] - q[i]) * (b[i] - q[i]);
  }
  if (std::isnormal(to_a) && std::isnormal(to_b)) {
    if (to_a < to_b * (1 - 1e-10)) return true;
    if (to_a > to_b * (1 + 1e-10)) return false;
  }
  const int sign = compare_squared_distances(d, a, b, q);
  return sign < 0 || (sign == 0 && std::lexicographical_compare(a, a + d, b, b + d));
}

template <class Traits>
class Delaunay_structure {
  typedef typename Traits::Triangulation   Triangulation;
  typedef typename Traits::Simplex_handle  Simplex_handle;
  typedef typename Triangulation::Vertex_handle Vertex_handle;
  typedef typename Triangulation::Point         Point;

 public:
  // Where the previous location ended, and scratch space: no location inside
  // the hull allocates, nor the test of an outside query against the
  // tolerance.
  struct Walk {
    explicit Walk(const Delaunay_structure& structure)
        : scratch(structure.dimension_), solver(structure.dimension_),
          nearest(structure.dimension_),
          facet(static_cast<std::size_t>(structure.dimension_) * structure.dimension_),
          facet_weights(structure.dimension_), facet_point(structure.dimension_),
          best_point(structure.dimension_), two_points(2 * structure.dimension_),
          scaled_query(structure.dimension_), origin(structure.dimension_),
          best_facet(structure.dimension_), candidate(structure.dimension_ + 1), chosen(structure.dimension_ + 1),
          ordered(structure.dimension_ + 1), rival(structure.dimension_ + 1) {}
    Simplex_handle hint;
    Simplex_handle outside_cell;  // what the last location outside the hull found
    // The infinite simplex of the nearest hull facet, the squared distance to
    // it and the scale it was measured at (see unit_of()).
    Simplex_handle best_cell;
    double hull_distance = -1, hull_scale = 1;
    typename Traits::Scratch scratch;
    Simplex_solver solver;
    // For queries outside: a hull facet's corners' coordinates (row-major),
    // the weights and coordinates of its nearest point and of the best so
    // far, two samples' coordinates, the query scaled and moved as the
    // facets are and the point it is moved from, the neighbours of a vertex,
    // the hull facets in sight and out of it, and the corners of those in
    // sight with their samples' numbers and the order to weigh them in.
    Nearest_point_workspace nearest;
    std::vector<double> facet, facet_weights, facet_point, best_point, two_points, scaled_query,
        origin;
    std::vector<Vertex_handle> best_facet, neighbours, visible_corners, face;
    std::vector<Simplex_handle> visible, hidden;
    std::vector<std::ptrdiff_t> facet_keys;
    std::vector<std::size_t> facet_order;
    // The simplices around a face, the corners of two of them, and the same
    // sorted to compare.
    std::vector<Simplex_handle> around;
    std::vector<Vertex_handle> candidate, chosen, ordered, rival;
  };

  // Samples go in in spatial order, each located from the previous one. The
  // triangulation does not depend on that order: CGAL's symbolic
  // perturbation settles every degenerate case the same way.
  Delaunay_structure(const Samples& samples, Poll& poll)
      : dimension_(samples.dimension), triangulation_(Traits::make(samples.dimension)),
        low_(samples.dimension, HUGE_VAL), high_(samples.dimension, -HUGE_VAL) {
    const int d = dimension_;
    // An insertion costs more the higher the dimension; poll accordingly.
    const unsigned insertion_weight = 1u << std::min(d, 12);
    Simplex_handle hint;
    for (std::ptrdiff_t i : spatial_order(samples.coordinates, samples.count, d)) {
      poll(insertion_weight);
      const std::size_t before = triangulation_.number_of_vertices();
      const Vertex_handle v =
          triangulation_.insert(Traits::point(samples.coordinates + i * d, d), hint);
      std::ptrdiff_t& sample = Traits::sample(v);
      if (triangulation_.number_of_vertices() > before || sample < i) sample = i;
      hint = Traits::simplex_of(v);
      if (first_vertex_ == Vertex_handle()) first_vertex_ = v;
      for (int x = 0; x < d; ++x) {
        low_[x] = std::min(low_[x], samples.coordinates[i * d + x]);
        high_[x] = std::max(high_[x], samples.coordinates[i * d + x]);
      }
    }
  }

  bool sorts_queries() const { return true; }
  bool locates_concurrently() const { return Traits::locates_concurrently(triangulation_); }

  int affine_dimension() const { return Traits::dimension(triangulation_); }
  std::ptrdiff_t vertex_count() const {
    return static_cast<std::ptrdiff_t>(triangulation_.number_of_vertices());
  }

  void simplices(std::vector<std::ptrdiff_t>& corners) const {
    const int k = affine_dimension();
    if (k == 0) corners.push_back(Traits::sample(first_vertex_));
    if (k <= 0) return;
    Traits::for_each_simplex(triangulation_, [&](Simplex_handle s) {
      if (triangulation_.is_infinite(s)) return;
      for (int i = 0; i <= k; ++i) corners.push_back(Traits::sample(s->vertex(i)));
    });
  }

  // The corners and weights of the simplex whose closure holds q, or none
  // outside the convex (or affine) hull. With samples that do not span the
  // space the simplices are of their own dimension k.
  void locate(const double* q, Walk& walk, const Slot& slot) const {
    *slot.corners = 0;
    const int k = Traits::dimension(triangulation_);
    if (k < 0) return;
    if (k == dimension_ && walk_in_floating_point(q, walk, slot)) return;
    const Point p = Traits::point(q, dimension_);
    bool outside = false;
    Simplex_handle s = Traits::locate(triangulation_, p, walk.hint, walk.scratch, outside);
    walk.outside_cell = s;
    if (s != Simplex_handle()) {
      // On the hull boundary the simplex may be an infinite one; its finite
      // facet, which holds q, is shared with the neighbour opposite infinity.
      if (triangulation_.is_infinite(s))
        s = s->neighbor(s->index(triangulation_.infinite_vertex()));
      walk.hint = s;
    }
    if (outside) return;
    load(s, k, walk.solver);
    walk.solver.weights(q, slot.weights);
    if (k > 0 && *std::min_element(slot.weights, slot.weights + k + 1) < clear_margin) {
      const Simplex_handle first = first_around(s, k, q, p, walk);
      if (first != s) {
        s = first;
        load(s, k, walk.solver);
        walk.solver.weights(q, slot.weights);
      }
    }
    fill_samples(s, k, slot);
  }

  // For q outside the hull: the nearest point of the hull within the
  // tolerance, then the rule. The hull's nearest point needs samples that
  // span the space; the nearest sample does not.
  void locate_outside(const double* q, Walk& walk, const Slot& slot,
                      const Outside& outside) const {
    const int k = Traits::dimension(triangulation_);
    if (k < 0) return;
    const bool boundary = outside.rule == Outside::Rule::boundary,
               linear = outside.rule == Outside::Rule::linear;
    // The whole search where the rule or the distance needs it, else only
    // as far as the tolerance reaches.
    const bool whole = boundary || linear || outside.distance;
    if (k == dimension_ && (whole || outside.tolerance >= 0) &&
        nearest_on_hull(q, walk, slot, whole ? -1 : outside.tolerance)) {
      *slot.distance = std::sqrt(walk.hull_distance) / walk.hull_scale;
      // Within the tolerance a query is on the hull, whatever the rule.
      if (within_tolerance(walk, outside.tolerance)) {
        *slot.how = How::tolerance;
        return;
      }
      if (boundary || linear) {
        *slot.how = boundary ? How::boundary : How::linear;
        if (linear) extend_linearly(q, walk, slot);
        return;
      }
      *slot.corners = 0;  // searched for the distance only
    }
    if (outside.rule == Outside::Rule::nearest) {
      nearest_sample(q, walk, slot);
      *slot.how = How::nearest;
    }
  }

 private:
  // The nearest point of the hull lies on a facet that q sees; those facets
  // are connected, so a search over the infinite simplices from the located
  // one, through visible facets only, meets them all. They are weighed in a
  // fixed order, each with its corners in lexicographic order, so that where
  // the search started changes no bit. True, with the facet's corners and the point's
  // weights in `slot`, if its distance is at most `within` (any distance
  // when `within` < 0).
  bool nearest_on_hull(const double* q, Walk& walk, const Slot& slot, double within) const {
    const Simplex_handle start = walk.outside_cell;
    if (start == Simplex_handle() || !triangulation_.is_infinite(start)) return false;
    const int d = dimension_;
    const double scale = unit_of(q);
    if (scale == 0) return false;
    double* scaled = walk.scaled_query.data();
    for (int i = 0; i < d; ++i) scaled[i] = q[i] * scale;
    if (within >= 0) within *= scale;
    // Nothing of the hull is nearer than the samples' bounding box: a query
    // beyond the tolerance from it is let go at once, whatever facet the
    // location met.
    if (within >= 0 && !(squared_distance_to_box(scaled, scale) <= within * within)) return false;
    // From the middle of the box the corners' coordinates are about the size
    // of the hull, and so is their rounding.
    double* origin = walk.origin.data();
    for (int i = 0; i < d; ++i) {
      origin[i] = (low_[i] * 0.5 + high_[i] * 0.5) * scale;
      scaled[i] -= origin[i];
    }
    visible_facets(Traits::point(q, d), start, walk);
    double* facet = walk.facet.data();
    double* w = walk.facet_weights.data();
    double* point = walk.facet_point.data();
    double best = -1;
    for (const std::size_t n : walk.facet_order) {
      const Vertex_handle* corners = &walk.visible_corners[n * d];
      facet_coordinates(corners, scale, origin, facet);
      // A distance that is not a number is no candidate: taken as one, it
      // would win only where it happened to come first.
      const double distance = nearest_point_weights(d, d, facet, scaled, w, point, walk.nearest);
      if (!(distance >= 0) || (best >= 0 && !nearer_on_hull(corners, w, point, slot, walk)))
        continue;
      best = distance;
      walk.best_cell = walk.visible[n];
      std::copy(corners, corners + d, walk.best_facet.begin());
      std::copy(point, point + d, walk.best_point.begin());
      *slot.corners = d;
      for (int i = 0; i < d; ++i) {
        slot.samples[i] = Traits::sample(corners[i]);
        slot.weights[i] = w[i];
      }
    }
    walk.hull_distance = best;
    walk.hull_scale = scale;
    if (within >= 0 && !(best <= within * within)) *slot.corners = 0;
    return *slot.corners > 0;
  }

  // Whether the nearest hull point found lies within `tolerance` of the
  // query, judged as nearest_on_hull() judges it.
  static bool within_tolerance(const Walk& walk, double tolerance) {
    const double reach = tolerance * walk.hull_scale;
    return tolerance >= 0 && walk.hull_distance <= reach * reach;
  }

  // The infinite simplices whose facets p sees, found from `start` (which
  // counts, seen or not); their corners in lexicographic order, and an
  // order of the facets that depends on them alone.
  void visible_facets(const Point& p, Simplex_handle start, Walk& walk) const {
    std::vector<Simplex_handle>& visible = walk.visible;
    std::vector<Simplex_handle>& hidden = walk.hidden;
    visible.assign(1, start);
    hidden.clear();
    const auto met = [](const std::vector<Simplex_handle>& cells, Simplex_handle c) {
      return std::find(cells.begin(), cells.end(), c) != cells.end();
    };
    for (std::size_t n = 0; n < visible.size(); ++n) {
      const Simplex_handle c = visible[n];
      const int infinite = c->index(triangulation_.infinite_vertex());
      for (int i = 0; i <= dimension_; ++i) {
        const Simplex_handle next = c->neighbor(i);
        if (i == infinite || met(visible, next) || met(hidden, next)) continue;
        (sees_facet(p, next, walk) ? visible : hidden).push_back(next);
      }
    }
    sort_facets(walk);
  }

  void sort_facets(Walk& walk) const {
    const std::size_t d = dimension_, count = walk.visible.size();
    const auto less = [this](Vertex_handle u, Vertex_handle v) { return point_less(u, v); };
    std::vector<Vertex_handle>& corners = walk.visible_corners;
    std::vector<std::ptrdiff_t>& keys = walk.facet_keys;
    corners.resize(count * d);
    keys.resize(count * d);
    for (std::size_t n = 0; n < count; ++n) {
      finite_corners(walk.visible[n], &corners[n * d]);
      std::sort(corners.begin() + n * d, corners.begin() + (n + 1) * d, less);
      for (std::size_t i = 0; i < d; ++i) keys[n * d + i] = Traits::sample(corners[n * d + i]);
    }
    // Facets that share a face compute it from the same corners in the same
    // order, so where they tie any order of the facets gives the same bits;
    // the samples' numbers order them more cheaply than their coordinates.
    std::vector<std::size_t>& order = walk.facet_order;
    order.resize(count);
    for (std::size_t n = 0; n < count; ++n) order[n] = n;
    std::sort(order.begin(), order.end(), [&keys, d](std::size_t a, std::size_t b) {
      return std::lexicographical_compare(keys.begin() + a * d, keys.begin() + (a + 1) * d,
                                          keys.begin() + b * d, keys.begin() + (b + 1) * d);
    });
  }

  // Outside, "linear": the weights of q in the finite simplex that holds the
  // nearest hull point found (in `slot`, with walk.best_facet and
  // walk.best_cell), extended beyond it. Of the simplices that hold the face
  // of that point (the facet's corners of positive weight), the one whose
  // corners come first: found across the facets that hold the face, which
  // needs no geometry and so does not depend on where the search started.
  void extend_linearly(const double* q, Walk& walk, const Slot& slot) const {
    const int d = dimension_;
    const Simplex_handle cell = walk.best_cell;
    Simplex_handle s = cell->neighbor(cell->index(triangulation_.infinite_vertex()));
    std::vector<Vertex_handle>& face = walk.face;
    face.clear();
    for (int i = 0; i < d; ++i)
      if (slot.weights[i] > 0) face.push_back(walk.best_facet[i]);
    // The facet opposite a corner outside the face holds the face.
    s = first_across(s, d, walk, [&face](Simplex_handle c, int i) {
      return std::find(face.begin(), face.end(), c->vertex(i)) == face.end();
    });
    load(s, d, walk.solver);
    walk.solver.weights(q, slot.weights);
    fill_samples(s, d, slot);
  }

  // Whether the nearest point of a facet (its corners, weights and
  // coordinates) is nearer than the best so far (walk.best_facet and
  // walk.best_point, weights in `slot`). A point on a face that holds the
  // best point's face is nearer outright, as it is the projection onto a
  // flat through that point; only other faces need distances.
  bool nearer_on_hull(const Vertex_handle* corners, const double* w, const double* point,
                      const Slot& slot, Walk& walk) const {
    const Vertex_handle* best = walk.best_facet.data();
    if (holds_face(best, slot.weights, corners, w)) return false;  // the same face, or in it
    if (holds_face(corners, w, best, slot.weights)) return true;
    return compare_distances(dimension_, point, walk.best_point.data(),
                             walk.scaled_query.data()) < 0;
  }

  // Whether every corner of positive weight of face b is one of face a.
  bool holds_face(const Vertex_handle* a, const double* a_weights, const Vertex_handle* b,
                  const double* b_weights) const {
    for (int i = 0; i < dimension_; ++i) {
      if (!(b_weights[i] > 0)) continue;
      bool found = false;
      for (int j = 0; j < dimension_ && !found; ++j) found = a[j] == b[i] && a_weights[j] > 0;
      if (!found) return false;
    }
    return true;
  }

  // What the coordinates of q and of the hull are multiplied by before
  // distances are measured. Squares of coordinates between 2^-500 and 2^500
  // are normal numbers: there 1. Beyond, a power of two that brings the
  // largest near 1 (which changes no digit), unless the samples' extent
  // along an axis would fall below where squares are normal, and the
  // distances could not be trusted: then 0.
  double unit_of(const double* q) const {
    double largest = 0;
    for (int i = 0; i < dimension_; ++i)
      largest = std::max({largest, std::fabs(q[i]), std::fabs(low_[i]), std::fabs(high_[i])});
    if (largest == 0 || (largest >= 0x1p-500 && largest <= 0x1p500)) return 1;
    const double scale = std::ldexp(1.0, std::min(std::max(-std::ilogb(largest) - 1, -1000), 1000));
    for (int i = 0; i < dimension_; ++i) {
      const double extent = high_[i] * scale - low_[i] * scale;
      if (extent != 0 && extent < 0x1p-510) return 0;
    }
    return scale;
  }

  // From the query q to the samples' bounding box, both in units of which
  // `scale` is the number to one.
  double squared_distance_to_box(const double* q, double scale) const {
    double sum = 0;
    for (int i = 0; i < dimension_; ++i) {
      const double gap = std::max({low_[i] * scale - q[i], q[i] - high_[i] * scale, 0.0});
      sum += gap * gap;
    }
    return sum;
  }

  // The coordinates of a facet's corners times `scale`, less `origin`
  // (row-major).
  void facet_coordinates(const Vertex_handle* corners, double scale, const double* origin,
                         double* coordinates) const {
    for (int row = 0; row < dimension_; ++row)
      for (int x = 0; x < dimension_; ++x)
        coordinates[row * dimension_ + x] = corners[row]->point()[x] * scale - origin[x];
  }

  // The corners of the finite facet of the infinite simplex c.
  void finite_corners(Simplex_handle c, Vertex_handle* corners) const {
    int row = 0;
    for (int i = 0; i <= dimension_; ++i)
      if (!triangulation_.is_infinite(c->vertex(i))) corners[row++] = c->vertex(i);
  }

  // Whether p lies beyond the finite facet of the infinite simplex c: on the
  // other side of it from the finite simplex across it. Exactly, so that the
  // facets p sees are the same from wherever the search starts.
  bool sees_facet(const Point& p, Simplex_handle c, Walk& walk) const {
    const Simplex_handle inside = c->neighbor(c->index(triangulation_.infinite_vertex()));
    int opposite = 0;
    while (inside->neighbor(opposite) != c) ++opposite;
    return Traits::orientation_with(triangulation_, inside, opposite, p, walk.scratch) ==
           CGAL::NEGATIVE;
  }

  // The sample nearest to q: a greedy walk on the triangulation's edges, from
  // a corner of the simplex the location ended in, ends there, since a vertex
  // whose neighbours are all farther from q is the nearest (its Voronoi cell
  // holds q). Of samples at the same distance it takes the first in
  // lexicographic order, which the walk reaches as the simplex method does.
  void nearest_sample(const double* q, Walk& walk, const Slot& slot) const {
    Vertex_handle v = walk.hint != Simplex_handle() && Traits::dimension(triangulation_) > 0
                          ? walk.hint->vertex(0)
                          : first_vertex_;
    for (bool moved = true; moved;) {
      moved = false;
      Traits::adjacent_vertices(triangulation_, v, walk.neighbours);
      for (Vertex_handle u : walk.neighbours)
        if (closer(u, v, q, walk)) {
          v = u;
          moved = true;
        }
    }
    *slot.corners = 1;
    slot.samples[0] = Traits::sample(v);
    slot.weights[0] = 1.0;
  }

  // Among the finite simplices (of dimension k) whose closure holds q, the
  // one whose corners come first (see precedes()). They are those reached
  // from s across facets on which q lies.
  Simplex_handle first_around(Simplex_handle s, int k, const double* q, const Point& p,
                              Walk& walk) const {
    return first_across(s, k, walk, [&](Simplex_handle c, int i) {
      return on_facet(c, i, k, q, p, walk);
    });
  }

  // Of the finite k-simplices reached from s across the facets (the one
  // opposite corner i of c) that `crosses(c, i)` lets through, the one whose
  // corners come first (see precedes()).
  template <class Crosses>
  Simplex_handle first_across(Simplex_handle s, int k, Walk& walk, Crosses crosses) const {
    walk.around.assign(1, s);
    Simplex_handle first = s;
    for (std::size_t n = 0; n < walk.around.size(); ++n) {
      const Simplex_handle c = walk.around[n];
      for (int i = 0; i <= k; ++i) {
        const Simplex_handle next = c->neighbor(i);
        if (triangulation_.is_infinite(next) ||
            std::find(walk.around.begin(), walk.around.end(), next) != walk.around.end() ||
            !crosses(c, i))
          continue;
        walk.around.push_back(next);
        for (int j = 0; j <= k; ++j) {
          walk.candidate[j] = next->vertex(j);
          walk.chosen[j] = first->vertex(j);
        }
        if (precedes(walk.candidate.data(), walk.chosen.data(), k + 1, walk)) first = next;
      }
    }
    return first;
  }

  // Whether q (p as a point) lies on the facet of the k-simplex c opposite
  // its corner i, exactly: by an orientation where the samples span the
  // space, else by q's exact weight of that corner.
  bool on_facet(Simplex_handle c, int i, int k, const double* q, const Point& p,
                Walk& walk) const {
    if (k == dimension_)
      return Traits::orientation_with(triangulation_, c, i, p, walk.scratch) == CGAL::ZERO;
    double* corners = walk.facet.data();
    for (int j = 0; j <= k; ++j)
      for (int x = 0; x < dimension_; ++x) corners[j * dimension_ + x] = c->vertex(j)->point()[x];
    exact_simplex_weights(k, dimension_, q, corners, walk.facet_weights.data());
    return walk.facet_weights[i] == 0;
  }

  // Whether the `count` vertices a, in lexicographic order of their points,
  // come before the vertices b so ordered (the two sets differ).
  bool precedes(const Vertex_handle* a, const Vertex_handle* b, int count, Walk& walk) const {
    std::copy(a, a + count, walk.ordered.begin());
    std::copy(b, b + count, walk.rival.begin());
    const auto less = [this](Vertex_handle u, Vertex_handle v) { return point_less(u, v); };
    std::sort(walk.ordered.begin(), walk.ordered.begin() + count, less);
    std::sort(walk.rival.begin(), walk.rival.begin() + count, less);
    return std::lexicographical_compare(walk.ordered.begin(), walk.ordered.begin() + count,
                                        walk.rival.begin(), walk.rival.begin() + count, less);
  }

  bool point_less(Vertex_handle u, Vertex_handle v) const {
    for (int i = 0; i < dimension_; ++i)
      if (u->point()[i] != v->point()[i]) return u->point()[i] < v->point()[i];
    return false;
  }

  // Whether u is nearer to q than v, as nearer_or_first() tells.
  bool closer(Vertex_handle u, Vertex_handle v, const double* q, Walk& walk) const {
    double* a = walk.two_points.data();
    double* b = a + dimension_;
    for (int i = 0; i < dimension_; ++i) {
      a[i] = u->point()[i];
      b[i] = v->point()[i];
    }
    return nearer_or_first(dimension_, a, b, q);
  }

  // Most queries lie in or next to the simplex of the query before them. From
  // there this walks towards q, across the facet opposite the most negative
  // weight, while the weights are certain to say where q lies; when q is
  // clearly inside a simplex no predicate is needed. Otherwise CGAL's exact
  // location takes over from where the walk stopped.
  bool walk_in_floating_point(const double* q, Walk& walk, const Slot& slot) const {
    Simplex_handle s = walk.hint;
    if (s == Simplex_handle()) return false;
    for (int step = 0; step < Traits::walk_steps; ++step) {
      load(s, dimension_, walk.solver);
      if (!walk.solver.weights_to_walk(q, slot.weights)) break;
      const double* w = slot.weights;
      const int j = static_cast<int>(std::min_element(w, w + dimension_ + 1) - w);
      if (w[j] >= clear_margin) {
        walk.hint = s;
        fill_samples(s, dimension_, slot);
        return true;
      }
      const Simplex_handle next = s->neighbor(j);
      if (triangulation_.is_infinite(next)) break;
      s = next;
    }
    walk.hint = s;
    return false;
  }

  // Puts the corners of s into the solver, unless they are there already.
  void load(Simplex_handle s, int k, Simplex_solver& solver) const {
    const void* simplex = k == 0 ? static_cast<const void*>(&*first_vertex_) : &*s;
    if (solver.holds(simplex)) return;
    for (int i = 0; i <= k; ++i) {
      const Vertex_handle v = k == 0 ? first_vertex_ : s->vertex(i);
      for (int c = 0; c < dimension_; ++c) solver.corner(i)[c] = v->point()[c];
    }
    solver.load(simplex, k);
  }

  void fill_samples(Simplex_handle s, int k, const Slot& slot) const {
    for (int i = 0; i <= k; ++i)
      slot.samples[i] = Traits::sample(k == 0 ? first_vertex_ : s->vertex(i));
    *slot.corners = k + 1;
  }

  int dimension_;
  Triangulation triangulation_;
  Vertex_handle first_vertex_;  // the only one when all samples coincide
  std::vector<double> low_, high_;  // the samples' bounding box
};

}  // namespace tavrel

#endif
