// The search of a Delaunay structure's domain boundary (see delaunay.h) that
// the outside rules take (see outside_rules.h): the nearest point of the
// boundary, the linear extension of the simplex that holds it, and the
// nearest sample. It keeps its own room, made once per walk, and reads the
// structure through the calls delaunay.h groups for it: the triangulation,
// the samples' box, a vertex's sample and neighbours, orientations, which
// simplices are kept, the first kept simplex across faces and q's weights
// in a simplex; and the walk's `hint` and `outside_cell`, where the last
// location ended.
//
// The domain is the union of the simplices kept (those without an edge
// longer than the longest allowed). Its boundary is made of the hull facets
// of kept simplices and the facets between kept and dropped ones. The
// segment from a query to its nearest point of the domain crosses nothing
// of it, so it runs through dropped simplices and, for a query beyond the
// hull, first through the hull facet it enters by, which the query sees: a
// search from the simplex the location ended in, through the hull facets in
// sight and then through dropped simplices in order of a lower bound of
// their distance, meets every facet that can be nearest. Those found are
// weighed in a fixed order, so that where the search started changes no bit.
#ifndef TAVREL_CORE_DELAUNAY_BOUNDARY_H
#define TAVREL_CORE_DELAUNAY_BOUNDARY_H

#include <CGAL/enum.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstddef>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "barycentric.h"
#include "exact_weights.h"
#include "locations.h"
#include "sample_vertex.h"

namespace tavrel {

// The search's room, made once per walk so that a query within the tolerance
// of a convex hull allocates nothing.
template <class Simplex_handle, class Vertex_handle>
struct Boundary_workspace {
  explicit Boundary_workspace(int d)
      : nearest(d), facet(static_cast<std::size_t>(d) * d), best_point(d), two_points(2 * d),
        scaled_query(d), origin(d), flats(2 * static_cast<std::size_t>(d) * d),
        hyperplane(hyperplane_room(d)), best_facet(d) {}
  Nearest_point_workspace nearest;
  // A facet's corners' coordinates (row-major), the coordinates of the best
  // point so far, two samples' coordinates, the query scaled and moved as
  // the facets are, the point it is moved from, the corners of two faces
  // as the samples give them, and room for beyond_hyperplane().
  std::vector<double> facet, best_point, two_points, scaled_query, origin, flats, hyperplane;
  // The best facet's corners, the kept simplex it bounds, the distance to
  // its point, the scale it was measured at (see unit_of()) and the hull's
  // extent at that scale.
  std::vector<Vertex_handle> best_facet;
  Simplex_handle best_inner;
  double distance = -1, scale = 1, extent = 0;
  // The hull's infinite simplices in sight and out of it; dropped simplices
  // to search, by lower bound, and those met.
  std::vector<Simplex_handle> visible, hidden;
  std::vector<std::pair<double, Simplex_handle> > queue;
  std::unordered_set<const void*> met;
  // The boundary facets found: corners in lexicographic order, their
  // samples' numbers, the kept simplex each bounds, the distance to its
  // nearest point, that point's weights and coordinates; and the order to
  // weigh them in.
  std::vector<Vertex_handle> corners;
  std::vector<std::ptrdiff_t> keys;
  std::vector<Simplex_handle> inner;
  std::vector<double> distances, weights, points;
  std::vector<std::size_t> order;
  // A vertex's neighbours, and the corners of a face.
  std::vector<Vertex_handle> neighbours, face;
};

template <class Structure>
class Delaunay_boundary {
  typedef typename Structure::Simplex_handle Simplex_handle;
  typedef typename Structure::Vertex_handle Vertex_handle;
  typedef typename Structure::Point Point;
  typedef typename Structure::Walk Walk;
  typedef Boundary_workspace<Simplex_handle, Vertex_handle> Workspace;

 public:
  static constexpr bool extends_linearly = true;

  explicit Delaunay_boundary(const Structure& structure)
      : s_(structure), d_(structure.dimension()), w_(structure.dimension()) {}

  // Whether the rules may give q anything. Beyond the samples' box the
  // location did not walk: the walk there is made now, unless no rule and
  // no distance is asked for and q lies beyond the tolerance from the box
  // as nearest() measures it.
  bool start(const double* q, Walk& walk, const Slot& slot, const Outside& outside) {
    if (s_.beyond_box(q)) {
      if (gives_nothing(q, outside)) return false;
      s_.walk_to(q, walk, slot);
    }
    return s_.affine_dimension() >= 0;
  }

  // Whether the rules give q nothing without a walk there, as start() finds.
  bool unwalked(const double* q, const Outside& outside) const {
    return s_.beyond_box(q) && gives_nothing(q, outside);
  }

  // The boundary's nearest point needs samples that span the space.
  bool nearest(const double* q, Walk& walk, const Slot& slot, double within) {
    return s_.affine_dimension() == d_ && nearest_on_boundary(q, walk, slot, within);
  }
  double distance() const { return w_.distance / w_.scale; }
  // Whether the nearest point found lies within `tolerance` of the query,
  // judged as nearest_on_boundary() judges it.
  bool within(double tolerance) const {
    return tolerance >= 0 && w_.distance <= tolerance * w_.scale;
  }

  // Outside, "linear": the weights of q in the kept simplex that holds the
  // nearest point found (in `slot`, with the best facet and the simplex it
  // bounds in the workspace), extended beyond it. Of the kept simplices that
  // hold the face of that point (the facet's corners of positive weight),
  // the one whose corners come first: found across the facets that hold the
  // face, which needs no geometry and so does not depend on where the search
  // started.
  void extend_linearly(const double* q, Walk& walk, const Slot& slot) {
    std::vector<Vertex_handle>& face = w_.face;
    face.clear();
    for (int i = 0; i < d_; ++i)
      if (slot.weights[i] > 0) face.push_back(w_.best_facet[i]);
    // The facet opposite a corner outside the face holds the face.
    const Simplex_handle s =
        s_.first_across(w_.best_inner, d_, walk, [&face](Simplex_handle c, int i) {
          return std::find(face.begin(), face.end(), c->vertex(i)) == face.end();
        });
    s_.weigh(s, q, walk, slot);
  }

  // The sample nearest to q: a greedy walk on the triangulation's edges, from
  // a corner of the simplex the location ended in, ends there, since a vertex
  // whose neighbours are all farther from q is the nearest (its Voronoi cell
  // holds q). Of samples at the same distance it takes the first in
  // lexicographic order, which the walk reaches as the simplex method does.
  void nearest_sample(const double* q, Walk& walk, const Slot& slot) {
    Vertex_handle v = walk.hint != Simplex_handle() && s_.affine_dimension() > 0
                          ? walk.hint->vertex(0)
                          : s_.first_vertex();
    for (bool moved = true; moved;) {
      moved = false;
      s_.adjacent_vertices(v, w_.neighbours);
      for (Vertex_handle u : w_.neighbours)
        if (closer(u, v, q, w_)) {
          v = u;
          moved = true;
        }
    }
    *slot.corners = 1;
    slot.samples[0] = s_.sample(v);
    slot.weights[0] = 1.0;
  }

 private:
  // Whether the rules give q nothing, wherever q was located: no rule and no
  // distance asked for, and q beyond the tolerance from the samples' box as
  // nearest_on_boundary() measures it.
  bool gives_nothing(const double* q, const Outside& outside) const {
    if (outside.rule != Outside::Rule::none || outside.distance) return false;
    if (outside.tolerance < 0 || s_.affine_dimension() != d_) return true;
    const double scale = unit_of(q);
    return scale == 0 || !(distance_to_box(q, scale) <= outside.tolerance * scale);
  }

  // True, with the nearest facet's corners and its point's weights in
  // `slot`, if that point lies within `within` of q (at any distance when
  // `within` < 0).
  bool nearest_on_boundary(const double* q, Walk& walk, const Slot& slot, double within) {
    Workspace& w = w_;
    const Simplex_handle start = walk.outside_cell;
    if (start == Simplex_handle()) return false;
    const double scale = scale_query(q, w);
    if (scale == 0) return false;
    double* scaled = w.scaled_query.data();
    if (within >= 0) within *= scale;
    // Nothing of the domain is nearer than the samples' bounding box: a
    // query beyond the tolerance from it is let go at once, whatever the
    // location met.
    if (within >= 0 && !(distance_to_box(q, scale) <= within)) return false;
    // From the middle of the box the corners' coordinates are about the size
    // of the hull, and so is their rounding.
    double extent = 0;
    for (int i = 0; i < d_; ++i) {
      w.origin[i] = (s_.low()[i] * 0.5 + s_.high()[i] * 0.5) * scale;
      scaled[i] -= w.origin[i];
      extent = std::max(extent, s_.high()[i] * scale - s_.low()[i] * scale);
    }
    w.scale = scale;
    w.extent = extent;
    if (within >= 0 && scale == 1 && beyond_exit_facet(q, start, within, extent, w)) return false;
    find_boundary_facets(q, start, walk, within < 0 ? HUGE_VAL : within, extent);
    choose_facet(q, slot, w);
    if (within >= 0 && !(w.distance <= within)) *slot.corners = 0;
    return *slot.corners > 0;
  }

  // The scale of q (see unit_of()), with q so scaled into the workspace.
  double scale_query(const double* q, Workspace& w) const {
    const double scale = unit_of(q);
    for (int i = 0; i < d_; ++i) w.scaled_query[i] = q[i] * scale;
    return scale;
  }

  // Whether q, located beyond the hull facet of the infinite simplex c,
  // lies farther than `within` from the domain, for certain. The hull, and
  // the domain in it, lie on the inner side of the hyperplane of each facet
  // of the hull, so from beyond that hyperplane they are no nearer than it
  // is. The margin, in units of the hull's `extent`, outgrows the rounding
  // of the distances find_boundary_facets() measures: none of them would be
  // within reach either. Where q lies beyond the facet by little, nothing
  // is decided here.
  bool beyond_exit_facet(const double* q, Simplex_handle c, double within, double extent,
                         Workspace& w) const {
    if (!s_.triangulation().is_infinite(c)) return false;
    const int infinite = c->index(s_.triangulation().infinite_vertex());
    for (int i = 0, row = 0; i <= d_; ++i) {
      if (i == infinite) continue;
      for (int x = 0; x < d_; ++x) w.facet[row * d_ + x] = c->vertex(i)->point()[x];
      ++row;
    }
    const Simplex_handle inside = across_hull(c);
    int opposite = 0;
    while (inside->neighbor(opposite) != c) ++opposite;
    double* inner = w.two_points.data();
    for (int x = 0; x < d_; ++x) inner[x] = inside->vertex(opposite)->point()[x];
    const double reach = within * (1 + 1e-9) + 1e-9 * (within + extent);
    return beyond_hyperplane(d_, w.facet.data(), inner, q, reach, w.hyperplane.data());
  }

  // The boundary facets that may hold the nearest point: those q sees on
  // the hull from `start` (an infinite simplex) or the dropped simplex
  // `start` holding q, then through dropped simplices while their lower
  // bound is within `reach` (a distance) or the nearest facet found so far,
  // with margins for the rounding of the distances and of the
  // hull's `extent`.
  void find_boundary_facets(const double* q, Simplex_handle start, Walk& walk, double reach,
                            double extent) {
    Workspace& w = w_;
    w.corners.clear();
    w.inner.clear();
    w.distances.clear();
    w.weights.clear();
    w.points.clear();
    w.queue.clear();
    w.met.clear();
    const auto later = [](const std::pair<double, Simplex_handle>& a,
                          const std::pair<double, Simplex_handle>& b) { return a.first > b.first; };
    const auto search = [&](Simplex_handle c) {
      if (!w.met.insert(&*c).second) return;
      w.queue.emplace_back(distance_to_corners(c, w), c);
      std::push_heap(w.queue.begin(), w.queue.end(), later);
    };
    if (s_.triangulation().is_infinite(start)) {
      visible_facets(s_.point(q), start, walk);
      for (const Simplex_handle c : w.visible) {
        const Simplex_handle inside = across_hull(c);
        if (s_.kept(inside, walk)) {
          add_facet(c, c->index(s_.triangulation().infinite_vertex()), inside, w);
          reach = std::min(reach, w.distances.back());
        } else {
          search(inside);
        }
      }
    } else {
      search(start);
    }
    const double margin = 1e-9 * extent;
    while (!w.queue.empty()) {
      std::pop_heap(w.queue.begin(), w.queue.end(), later);
      const std::pair<double, Simplex_handle> next = w.queue.back();
      w.queue.pop_back();
      if (!(next.first <= reach * (1 + 1e-9) + margin)) break;
      const Simplex_handle c = next.second;
      for (int i = 0; i <= d_; ++i) {
        const Simplex_handle beyond = c->neighbor(i);
        if (s_.triangulation().is_infinite(beyond)) continue;
        if (s_.kept(beyond, walk)) {
          add_facet(c, i, beyond, w);
          reach = std::min(reach, w.distances.back());
        } else {
          search(beyond);
        }
      }
    }
  }

  // Adds the facet of c opposite its corner i, which bounds the kept
  // simplex `inside`: its corners in lexicographic order, and its nearest
  // point to the query.
  void add_facet(Simplex_handle c, int i, Simplex_handle inside, Workspace& w) const {
    const std::size_t first = w.corners.size();
    for (int j = 0; j <= d_; ++j)
      if (j != i) w.corners.push_back(c->vertex(j));
    std::sort(w.corners.begin() + first, w.corners.end(),
              [this](Vertex_handle u, Vertex_handle v) { return s_.point_less(u, v); });
    w.inner.push_back(inside);
    facet_coordinates(&w.corners[first], w);
    w.weights.resize(first + d_);
    w.points.resize(first + d_);
    w.distances.push_back(nearest_point_weights(d_, d_, w.facet.data(), w.scaled_query.data(),
                                                &w.weights[first], &w.points[first], w.nearest));
  }

  // Of the facets found, the nearest to q, weighed in an order that depends
  // on them alone; its corners and weights go to `slot`, its point and the
  // simplex it bounds to the workspace.
  void choose_facet(const double* q, const Slot& slot, Workspace& w) const {
    sort_facets(w);
    *slot.corners = 0;
    w.distance = -1;
    for (const std::size_t n : w.order) {
      const Vertex_handle* corners = &w.corners[n * d_];
      const double* weights = &w.weights[n * d_];
      const double* point = &w.points[n * d_];
      // A distance that is not a number is no candidate: taken as one, it
      // would win only where it happened to come first.
      if (!(w.distances[n] >= 0) ||
          (w.distance >= 0 &&
           !nearer_on_boundary(q, corners, weights, point, w.distances[n], slot, w)))
        continue;
      w.distance = w.distances[n];
      w.best_inner = w.inner[n];
      std::copy(corners, corners + d_, w.best_facet.begin());
      std::copy(point, point + d_, w.best_point.begin());
      *slot.corners = d_;
      for (int i = 0; i < d_; ++i) {
        slot.samples[i] = s_.sample(corners[i]);
        slot.weights[i] = weights[i];
      }
    }
  }

  // Facets that share a face compute it from the same corners in the same
  // order, so where they tie any order of the facets gives the same bits;
  // the samples' numbers order them more cheaply than their coordinates.
  void sort_facets(Workspace& w) const {
    const std::size_t d = d_, count = w.inner.size();
    w.keys.resize(count * d);
    for (std::size_t i = 0; i < count * d; ++i) w.keys[i] = s_.sample(w.corners[i]);
    const std::vector<std::ptrdiff_t>& keys = w.keys;
    w.order.resize(count);
    for (std::size_t n = 0; n < count; ++n) w.order[n] = n;
    std::sort(w.order.begin(), w.order.end(), [&keys, d](std::size_t a, std::size_t b) {
      return std::lexicographical_compare(keys.begin() + a * d, keys.begin() + (a + 1) * d,
                                          keys.begin() + b * d, keys.begin() + (b + 1) * d);
    });
  }

  // The infinite simplices whose facets p sees, found from `start` (which
  // counts, seen or not): they are connected.
  void visible_facets(const Point& p, Simplex_handle start, Walk& walk) {
    std::vector<Simplex_handle>& visible = w_.visible;
    std::vector<Simplex_handle>& hidden = w_.hidden;
    visible.assign(1, start);
    hidden.clear();
    const auto met = [](const std::vector<Simplex_handle>& cells, Simplex_handle c) {
      return std::find(cells.begin(), cells.end(), c) != cells.end();
    };
    for (std::size_t n = 0; n < visible.size(); ++n) {
      const Simplex_handle c = visible[n];
      const int infinite = c->index(s_.triangulation().infinite_vertex());
      for (int i = 0; i <= d_; ++i) {
        const Simplex_handle next = c->neighbor(i);
        if (i == infinite || met(visible, next) || met(hidden, next)) continue;
        (sees_facet(p, next, walk) ? visible : hidden).push_back(next);
      }
    }
  }

  // The finite simplex across the hull facet of the infinite simplex c.
  Simplex_handle across_hull(Simplex_handle c) const {
    return c->neighbor(c->index(s_.triangulation().infinite_vertex()));
  }

  // Whether p lies beyond the finite facet of the infinite simplex c: on the
  // other side of it from the finite simplex across it. Exactly, so that the
  // facets p sees are the same from wherever the search starts.
  bool sees_facet(const Point& p, Simplex_handle c, Walk& walk) const {
    const Simplex_handle inside = across_hull(c);
    int opposite = 0;
    while (inside->neighbor(opposite) != c) ++opposite;
    return s_.orientation_with(inside, opposite, p, walk) == CGAL::NEGATIVE;
  }

  // Whether the nearest point of a facet (its corners, weights, coordinates
  // and distance) is nearer to q than the best so far (the workspace's best
  // facet, point and distance, weights in `slot`). A point on a face that
  // holds the best point's face is nearer outright, as it is the projection
  // onto a flat through that point; only other faces need distances. Beside
  // a corner those of nearby faces differ by less than their points'
  // rounding makes of them: there the faces' flats are measured exactly.
  bool nearer_on_boundary(const double* q, const Vertex_handle* corners, const double* weights,
                          const double* point, double distance, const Slot& slot,
                          Workspace& w) const {
    const Vertex_handle* best = w.best_facet.data();
    if (holds_face(best, slot.weights, corners, weights)) return false;  // the same face, or in it
    if (holds_face(corners, weights, best, slot.weights)) return true;
    const double difference =
        squared_distance_difference(d_, point, w.best_point.data(), w.scaled_query.data());
    if (std::fabs(difference) > 1e-8 * w.extent * (distance + w.distance)) return difference < 0;
    double* a = w.flats.data();
    double* b = a + static_cast<std::ptrdiff_t>(d_) * d_;
    const int m = face_coordinates(corners, weights, a);
    const int n = face_coordinates(best, slot.weights, b);
    return compare_flat_distances(d_, m, a, n, b, q) < 0;
  }

  // The samples' coordinates of the corners of positive weight of a face
  // (row-major) into `coordinates`; returns how many.
  int face_coordinates(const Vertex_handle* corners, const double* weights,
                       double* coordinates) const {
    int m = 0;
    for (int i = 0; i < d_; ++i) {
      if (!(weights[i] > 0)) continue;
      for (int x = 0; x < d_; ++x) coordinates[m * d_ + x] = corners[i]->point()[x];
      ++m;
    }
    return m;
  }

  // Whether every corner of positive weight of face b is one of face a.
  bool holds_face(const Vertex_handle* a, const double* a_weights, const Vertex_handle* b,
                  const double* b_weights) const {
    for (int i = 0; i < d_; ++i) {
      if (!(b_weights[i] > 0)) continue;
      bool found = false;
      for (int j = 0; j < d_ && !found; ++j) found = a[j] == b[i] && a_weights[j] > 0;
      if (!found) return false;
    }
    return true;
  }

  // What the coordinates of q and of the hull are multiplied by before
  // distances are measured. Squares of coordinates between 2^-500 and 2^500
  // are normal numbers: there 1. Beyond, a power of two (which changes no
  // digit) that brings the largest near 1, unless the samples' extent along
  // an axis would then fall below where squares are normal and the weights
  // could not be trusted: then the one of far_unit().
  double unit_of(const double* q) const {
    const std::vector<double>& low = s_.low();
    const std::vector<double>& high = s_.high();
    double largest = 0;
    for (int i = 0; i < d_; ++i)
      largest = std::max({largest, std::fabs(q[i]), std::fabs(low[i]), std::fabs(high[i])});
    if (largest == 0) return 1;
    const int top = std::ilogb(largest);
    const double scale = largest >= 0x1p-500 && largest <= 0x1p500
                             ? 1
                             : std::ldexp(1.0, std::min(std::max(-top - 1, -1000), 1000));
    for (int i = 0; i < d_; ++i) {
      const double extent = high[i] * scale - low[i] * scale;
      if (high[i] != low[i] && extent < 0x1p-510) return far_unit(top);
    }
    return scale;
  }

  // For a query so far from the samples that no scale brings both near 1,
  // given the exponent of its largest coordinate: a power of two halfway
  // between where the samples' extents would have squares below the normal
  // numbers and where products of an extent and a coordinate, as the
  // projections onto facets take them, would overflow; 0 where there is
  // no room between.
  double far_unit(int top) const {
    int narrowest = INT_MAX, widest = INT_MIN;
    for (int i = 0; i < d_; ++i) {
      const double extent = s_.high()[i] - s_.low()[i];
      if (extent == 0) continue;
      const int exponent = std::isinf(extent)
                               ? std::ilogb(s_.high()[i] * 0.5 - s_.low()[i] * 0.5) + 1
                               : std::ilogb(extent);
      narrowest = std::min(narrowest, exponent);
      widest = std::max(widest, exponent);
    }
    if (narrowest == INT_MAX || top == INT_MAX) return 0;
    const int low = std::max(-505 - narrowest, -1000);
    const int high = std::min({(998 - top - widest) / 2, 1000 - top, 1000});
    return low <= high ? std::ldexp(1.0, low + (high - low) / 2) : 0;
  }

  // From the query q to the samples' bounding box, both multiplied by
  // `scale` as scale_query() does.
  double distance_to_box(const double* q, double scale) const {
    return length_of(d_, [&](int i) {
      const double x = q[i] * scale;
      return std::max({s_.low()[i] * scale - x, x - s_.high()[i] * scale, 0.0});
    });
  }

  // From the scaled query to the bounding box of the finite simplex c, as
  // the facets are measured: no more than to any point of c, but for
  // rounding.
  double distance_to_corners(Simplex_handle c, const Workspace& w) const {
    return length_of(d_, [&](int x) {
      double low = HUGE_VAL, high = -HUGE_VAL;
      for (int i = 0; i <= d_; ++i) {
        const double value = c->vertex(i)->point()[x] * w.scale - w.origin[x];
        low = std::min(low, value);
        high = std::max(high, value);
      }
      return std::max({low - w.scaled_query[x], w.scaled_query[x] - high, 0.0});
    });
  }

  // The coordinates of a facet's corners, scaled and moved as the query is
  // (row-major), into the workspace.
  void facet_coordinates(const Vertex_handle* corners, Workspace& w) const {
    for (int row = 0; row < d_; ++row)
      for (int x = 0; x < d_; ++x)
        w.facet[row * d_ + x] = corners[row]->point()[x] * w.scale - w.origin[x];
  }

  // Whether u is nearer to q than v, as nearer_or_first() tells.
  bool closer(Vertex_handle u, Vertex_handle v, const double* q, Workspace& w) const {
    double* a = w.two_points.data();
    double* b = a + d_;
    for (int i = 0; i < d_; ++i) {
      a[i] = u->point()[i];
      b[i] = v->point()[i];
    }
    return nearer_or_first(d_, a, b, q);
  }

  const Structure& s_;
  int d_;
  Workspace w_;
};

}  // namespace tavrel

#endif
