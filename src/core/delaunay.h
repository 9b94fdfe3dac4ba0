// Every Delaunay triangulation of CGAL that the package uses, behind one
// adapter: built in spatial order, each vertex knowing the last sample at
// its position, and located with a walk from the previous query's simplex
// (the first query's walk from a simplex at a sample near it, see
// start_grid.h).
// `Traits` names the triangulation, the few calls whose spelling differs
// between CGAL's 2-D, 3-D and d-D packages, and `walk_steps`, how far our own
// floating-point walk goes before CGAL's location takes over.
//
// A query on a face that several simplices share is given the one whose
// corners come first in lexicographic order of their points, so that its
// location depends on the query alone, never on the walk that reached it
// (which depends on the queries before it).
//
// Simplices with an edge longer than the samples' `max_edge` are not part of
// the domain: a query in one is outside, as beyond the hull, and the shared
// face rule takes the first of the kept simplices. The search of the
// domain's boundary for the outside rules (outside_rules.h) lives in
// delaunay_boundary.h.
#ifndef TAVREL_CORE_DELAUNAY_H
#define TAVREL_CORE_DELAUNAY_H

#include <CGAL/enum.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "barycentric.h"
#include "delaunay_boundary.h"
#include "exact_weights.h"
#include "locations.h"
#include "poll.h"
#include "query_order.h"
#include "spatial_order.h"
#include "start_grid.h"

namespace tavrel {

// Asks for the memory at `p` to be read into the cache, where the compiler
// can.
inline void prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

template <class Traits>
class Delaunay_structure {
 public:
  typedef typename Traits::Triangulation   Triangulation;
  typedef typename Traits::Simplex_handle  Simplex_handle;
  typedef typename Triangulation::Vertex_handle Vertex_handle;
  typedef typename Triangulation::Point         Point;
  typedef Delaunay_boundary<Delaunay_structure> Boundary;

  // Where the previous location ended, and scratch space: no location inside
  // the domain allocates (nor, with the room the outside rules add, the test
  // of an outside query against the tolerance of a convex hull).
  struct Walk {
    explicit Walk(const Delaunay_structure& structure)
        : scratch(structure.dimension_), solver(structure.dimension_),
          order(structure.dimension_ + 1),
          face_corners(static_cast<std::size_t>(structure.dimension_) * structure.dimension_),
          face_weights(structure.dimension_), candidate(structure.dimension_ + 1),
          chosen(structure.dimension_ + 1), ordered(structure.dimension_ + 1),
          rival(structure.dimension_ + 1), updated(structure.dimension_ + 1),
          corner_at(structure.dimension_ + 1), point(structure.dimension_),
          updates(static_cast<std::size_t>(max_updates) * (structure.dimension_ + 1)),
          update_corner(max_updates), update_reciprocal(max_updates) {}
    Simplex_handle hint;
    // The simplex the last location found q in (none beyond the hull), and
    // whether q lies on its boundary: then `around` holds every finite
    // simplex whose closure holds q.
    Simplex_handle held;
    bool on_face = false;
    // Where the last location outside the domain ended: an infinite simplex
    // beyond the hull, or a dropped simplex that holds the query.
    Simplex_handle outside_cell;
    // The last simplex whose edges were measured, and whether it was kept.
    Simplex_handle measured;
    bool measured_kept = true;
    typename Traits::Scratch scratch;
    Simplex_solver solver;
    std::vector<int> order;  // of the loaded simplex's corners, see load()
    // The corners of a simplex below the full dimension and a query's
    // weights there; the simplices around a face, the corners of two of
    // them, and the same sorted to compare.
    std::vector<double> face_corners, face_weights;
    std::vector<Simplex_handle> around;
    std::vector<Vertex_handle> candidate, chosen, ordered, rival;
    // The walk by updated weights (see walk_with_updates()): q's weights in
    // the current simplex, its corner at each of the loaded simplex's
    // places, a corner's coordinates, and each update's new corner's weights,
    // place and the reciprocal of its weight there.
    std::vector<double> updated;
    std::vector<Vertex_handle> corner_at;
    std::vector<double> point, updates;
    std::vector<int> update_corner;
    std::vector<double> update_reciprocal;
  };

  // The triangulation does not depend on the order the samples go in:
  // CGAL's symbolic perturbation settles every degenerate case the same way.
  // Nor does which sample a vertex stands for: the last at its position.
  Delaunay_structure(const Samples& samples, Poll& poll)
      : dimension_(samples.dimension), max_edge_(samples.max_edge),
        max_edge_squared_(samples.max_edge * samples.max_edge),
        triangulation_(Traits::make(samples.dimension)),
        low_(samples.dimension, HUGE_VAL), high_(samples.dimension, -HUGE_VAL) {
    bool inserted = false;
    if constexpr (Traits::inserts_in_parallel)
      inserted = samples.threads > 1 && insert_in_parallel(samples, poll);
    if (!inserted) insert_in_order(samples, poll);
    choose_starts();
  }

  bool sorts_queries() const { return true; }
  bool locates_concurrently() const { return Traits::locates_concurrently(triangulation_); }

  int dimension() const { return dimension_; }
  int affine_dimension() const { return Traits::dimension(triangulation_); }
  std::ptrdiff_t vertex_count() const {
    return static_cast<std::ptrdiff_t>(triangulation_.number_of_vertices());
  }

  // The kept simplices' corners, and with `dropped` the others' too.
  void simplices(std::vector<std::ptrdiff_t>& corners, bool dropped) const {
    const int k = affine_dimension();
    if (k == 0) corners.push_back(Traits::sample(first_vertex_));
    if (k <= 0) return;
    for_each_finite_simplex([&](Simplex_handle s) {
      if (!dropped && !short_edges(s)) return;
      for (int i = 0; i <= k; ++i) corners.push_back(Traits::sample(s->vertex(i)));
    });
  }

  // The finite simplices left out of the domain for an edge too long.
  std::ptrdiff_t dropped_count() const {
    std::ptrdiff_t count = 0;
    if (affine_dimension() > 0)
      for_each_finite_simplex([&](Simplex_handle s) { count += !short_edges(s); });
    return count;
  }

  // The corners and weights of the kept simplex whose closure holds q, or
  // none outside the domain. With samples that do not span the space the
  // simplices are of their own dimension k.
  void locate(const double* q, Walk& walk, const Slot& slot) const {
    *slot.corners = 0;
    walk.held = Simplex_handle();
    walk.on_face = false;
    // Beyond the samples' box q is outside the hull: the walk there is left
    // to locate_outside(), for the rules that need where it ends.
    if (beyond_box(q)) return;
    walk_to(q, walk, slot);
  }

  // What locate() finds, by a walk from the last location.
  void walk_to(const double* q, Walk& walk, const Slot& slot) const {
    const int k = Traits::dimension(triangulation_);
    if (k < 0) return;
    if (walk.hint == Simplex_handle()) walk.hint = start_near(q);
    if (k == dimension_) {
      const Simplex_handle s = walk_in_floating_point(q, walk, slot.weights);
      if (s != Simplex_handle()) {
        walk.held = s;
        if (kept(s, walk)) fill_samples(s, k, walk, slot);
        else walk.outside_cell = s;
        return;
      }
    }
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
    load(s, k, walk);
    walk.solver.weights(q, slot.weights);
    if (k == 0) {  // at the only position: no simplex to choose
      fill_samples(s, k, walk, slot);
      return;
    }
    const bool on_face = *std::min_element(slot.weights, slot.weights + k + 1) < clear_margin;
    walk.held = s;
    walk.on_face = on_face;
    const Simplex_handle first = on_face ? first_around(s, k, q, p, walk)
                                 : kept(s, walk) ? s : Simplex_handle();
    walk.outside_cell = s;  // where the search of the boundary starts, if none is kept
    if (first == Simplex_handle()) return;
    if (first != s) weigh(first, q, walk, slot);
    else fill_samples(s, k, walk, slot);
  }

  // What the search of the boundary reads (see delaunay_boundary.h).
  const Triangulation& triangulation() const { return triangulation_; }
  const std::vector<double>& low() const { return low_; }    // the samples' bounding box
  const std::vector<double>& high() const { return high_; }
  Vertex_handle first_vertex() const { return first_vertex_; }
  // Whether q lies outside the samples' bounding box.
  bool beyond_box(const double* q) const {
    for (int i = 0; i < dimension_; ++i)
      if (q[i] < low_[i] || q[i] > high_[i]) return true;
    return false;
  }
  static std::ptrdiff_t sample(Vertex_handle v) { return Traits::sample(v); }
  Point point(const double* q) const { return Traits::point(q, dimension_); }
  void adjacent_vertices(Vertex_handle v, std::vector<Vertex_handle>& out) const {
    Traits::adjacent_vertices(triangulation_, v, out);
  }
  // The orientation of the simplex c with p in place of its corner i.
  CGAL::Orientation orientation_with(Simplex_handle c, int i, const Point& p, Walk& walk) const {
    return Traits::orientation_with(triangulation_, c, i, p, walk.scratch);
  }

  // Whether the finite simplex s is part of the domain.
  bool kept(Simplex_handle s, Walk& walk) const {
    if (max_edge_ == HUGE_VAL) return true;
    if (s != walk.measured) {
      walk.measured = s;
      walk.measured_kept = short_edges(s);
    }
    return walk.measured_kept;
  }

  bool point_less(Vertex_handle u, Vertex_handle v) const {
    for (int i = 0; i < dimension_; ++i)
      if (u->point()[i] != v->point()[i]) return u->point()[i] < v->point()[i];
    return false;
  }

  // Of the finite k-simplices reached from s across the facets (the one
  // opposite corner i of c) that `crosses(c, i)` lets through, the kept one
  // whose corners come first (see precedes()), or none.
  template <class Crosses>
  Simplex_handle first_across(Simplex_handle s, int k, Walk& walk, Crosses crosses) const {
    walk.around.assign(1, s);
    Simplex_handle first = kept(s, walk) ? s : Simplex_handle();
    for (std::size_t n = 0; n < walk.around.size(); ++n) {
      const Simplex_handle c = walk.around[n];
      for (int i = 0; i <= k; ++i) {
        const Simplex_handle next = c->neighbor(i);
        if (triangulation_.is_infinite(next) ||
            std::find(walk.around.begin(), walk.around.end(), next) != walk.around.end() ||
            !crosses(c, i))
          continue;
        walk.around.push_back(next);
        if (!kept(next, walk)) continue;
        if (first == Simplex_handle()) {
          first = next;
          continue;
        }
        for (int j = 0; j <= k; ++j) {
          walk.candidate[j] = next->vertex(j);
          walk.chosen[j] = first->vertex(j);
        }
        if (precedes(walk.candidate.data(), walk.chosen.data(), k + 1, walk)) first = next;
      }
    }
    return first;
  }

  // The corners of the full-dimensional simplex s and q's weights there
  // (beyond it too).
  void weigh(Simplex_handle s, const double* q, Walk& walk, const Slot& slot) const {
    const int k = Traits::dimension(triangulation_);
    load(s, k, walk);
    walk.solver.weights(q, slot.weights);
    fill_samples(s, k, walk, slot);
  }

 private:
  // In spatial order, each located from the previous one.
  void insert_in_order(const Samples& samples, Poll& poll) {
    const int d = dimension_;
    // An insertion costs more the higher the dimension; poll accordingly.
    const unsigned insertion_weight = 1u << std::min(d, 12);
    Simplex_handle hint;
    for (std::ptrdiff_t i : spatial_order(samples.coordinates, samples.count, d, &poll)) {
      poll(insertion_weight);
      const std::size_t before = triangulation_.number_of_vertices();
      const Vertex_handle v =
          triangulation_.insert(Traits::point(samples.coordinates + i * d, d), hint);
      std::ptrdiff_t& sample = Traits::sample(v);
      if (triangulation_.number_of_vertices() > before || sample < i) sample = i;
      hint = Traits::simplex_of(v);
      if (first_vertex_ == Vertex_handle()) first_vertex_ = v;
      widen_box(samples.coordinates + i * d);
    }
  }

  // On samples.threads threads (see Traits::insert_all), in spatial order;
  // false (nothing done) where the samples are too few to gain, or their box
  // too large or too flat for CGAL's grid of locks.
  bool insert_in_parallel(const Samples& samples, Poll& poll) {
    const int d = dimension_;
    // The box is that of the insertion in order too, which widens it again
    // to the same.
    std::size_t finite = 0;
    for (std::ptrdiff_t i = 0; i < samples.count; ++i)
      if (all_finite(samples.coordinates + i * d, d)) {
        ++finite;
        widen_box(samples.coordinates + i * d);
      }
    if (finite < parallel_insertion_minimum) return false;
    for (int x = 0; x < d; ++x) {
      const double extent = high_[x] - low_[x];
      if (!(std::isnormal(extent) && extent < 1e300)) return false;
    }
    const std::vector<std::ptrdiff_t> order =
        spatial_order(samples.coordinates, samples.count, d, &poll);
    Traits::insert_all(triangulation_, samples.coordinates, order, low_.data(), high_.data(),
                       samples.threads, poll);
    first_vertex_ = triangulation_.finite_vertices_begin();
    return true;
  }

  void widen_box(const double* p) {
    for (int x = 0; x < dimension_; ++x) {
      low_[x] = std::min(low_[x], p[x]);
      high_[x] = std::max(high_[x], p[x]);
    }
  }

  // The grid of starts, where the samples span the space; elsewhere a
  // fresh walk starts where CGAL's location does.
  void choose_starts() {
    if (Traits::dimension(triangulation_) != dimension_) return;
    starts_ = Start_grid<Vertex_handle>(
        dimension_, low_.data(), high_.data(), triangulation_.number_of_vertices(),
        [this](auto offer) {
          auto& tds = triangulation_.tds();
          for (auto v = tds.vertices_begin(); v != tds.vertices_end(); ++v)
            if (!triangulation_.is_infinite(v)) offer(v);
        });
  }

  // A finite simplex at the start vertex of q's cell, none without one.
  Simplex_handle start_near(const double* q) const {
    const Vertex_handle v = starts_.near(q);
    if (v == Vertex_handle()) return Simplex_handle();
    const Simplex_handle s = Traits::simplex_of(v);
    if (!triangulation_.is_infinite(s)) return s;
    return s->neighbor(s->index(triangulation_.infinite_vertex()));
  }

  // Below this many samples a parallel insertion costs more than it saves.
  static constexpr std::size_t parallel_insertion_minimum = 20000;

  template <class Visit>
  void for_each_finite_simplex(Visit visit) const {
    Traits::for_each_simplex(triangulation_, [&](Simplex_handle s) {
      if (!triangulation_.is_infinite(s)) visit(s);
    });
  }

  // Whether no edge of the finite simplex s is longer than max_edge.
  bool short_edges(Simplex_handle s) const {
    if (max_edge_ == HUGE_VAL) return true;
    const int k = Traits::dimension(triangulation_);
    for (int i = 0; i < k; ++i)
      for (int j = i + 1; j <= k; ++j)
        if (too_long(s->vertex(i)->point(), s->vertex(j)->point())) return false;
    return true;
  }

  // Whether the edge from a to b is longer than max_edge: by the squares
  // where they are normal numbers, else by the length computed without
  // overflow or underflow.
  bool too_long(const Point& a, const Point& b) const {
    double sum = 0, largest = 0;
    for (int x = 0; x < dimension_; ++x) {
      const double gap = a[x] - b[x];
      sum += gap * gap;
      largest = std::max(largest, std::fabs(gap));
    }
    if (std::isnormal(sum) && std::isnormal(max_edge_squared_)) return sum > max_edge_squared_;
    if (largest == 0 || std::isinf(largest)) return largest > max_edge_;
    double scaled = 0;
    for (int x = 0; x < dimension_; ++x) {
      const double gap = (a[x] - b[x]) / largest;
      scaled += gap * gap;
    }
    return largest * std::sqrt(scaled) > max_edge_;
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

  // Whether q (p as a point) lies on the facet of the k-simplex c opposite
  // its corner i, exactly: by an orientation where the samples span the
  // space, else by q's exact weight of that corner.
  bool on_facet(Simplex_handle c, int i, int k, const double* q, const Point& p,
                Walk& walk) const {
    if (k == dimension_)
      return Traits::orientation_with(triangulation_, c, i, p, walk.scratch) == CGAL::ZERO;
    double* corners = walk.face_corners.data();
    for (int j = 0; j <= k; ++j)
      for (int x = 0; x < dimension_; ++x) corners[j * dimension_ + x] = c->vertex(j)->point()[x];
    exact_simplex_weights(k, dimension_, q, corners, walk.face_weights.data());
    return walk.face_weights[i] == 0;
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


  // Most queries lie in or next to the simplex of the query before them. From
  // there this walks towards q, across the facet opposite the most negative
  // weight, while the weights are certain to say where q lies; when q is
  // clearly inside a simplex no predicate is needed. Otherwise CGAL's exact
  // location takes over from where the walk stopped. The simplex that
  // clearly holds q, with q's weights in `w`, or none. Only simplices where
  // q may lie are factorized; the walk crosses the others by updated
  // weights. Which simplex holds q does not depend on the way there.
  Simplex_handle walk_in_floating_point(const double* q, Walk& walk, double* w) const {
    Simplex_handle s = walk.hint;
    if (s == Simplex_handle()) return s;
    for (int steps = Traits::walk_steps; steps-- > 0;) {
      prefetch_neighbours(s, walk_dimension());
      load(s, dimension_, walk);
      if (!walk.solver.template weights_to_walk<D>(q, w)) break;
      const int j = static_cast<int>(std::min_element(w, w + walk_dimension() + 1) - w);
      if (w[j] >= clear_margin) {
        walk.hint = s;
        return s;
      }
      s = walk_with_updates(s, j, w, walk, steps);
      if (s == Simplex_handle()) return s;
    }
    walk.hint = s;
    return Simplex_handle();
  }

  // From the loaded simplex s, where q has the weights w, across the facet
  // opposite the loaded corner j, and on while steps are left. Across a facet
  // q's weights follow from those before and the new corner's weights there
  // (an update of rank one); the new corner's come from the loaded simplex's
  // factorization, carried across the updates so far. This ends at the
  // simplex where q may lie by its updated weights, to be weighed afresh, or
  // at the next one where an update would lose accuracy or too many were
  // made; none beyond the hull, with walk.hint the last simplex inside.
  Simplex_handle walk_with_updates(Simplex_handle s, int j, const double* w, Walk& walk,
                                   int& steps) const {
    const int d = walk_dimension();
    double* lambda = walk.updated.data();
    Vertex_handle* corner_at = walk.corner_at.data();
    for (int count = 0;; ++count) {
      const int i = count == 0 ? walk.order[j] : s->index(corner_at[j]);
      // The neighbour shares the facet's finite corners: it is infinite when
      // its corner across is.
      const Simplex_handle next = s->neighbor(i);
      const Vertex_handle corner = next->vertex(next->index(s));
      if (triangulation_.is_infinite(corner)) {
        walk.hint = s;
        return Simplex_handle();
      }
      if (steps == 0 || count == max_updates) return next;
      prefetch_neighbours(next, d);
      --steps;
      if (count == 0)
        for (int p = 0; p <= d; ++p) {
          lambda[p] = w[p];
          corner_at[p] = s->vertex(walk.order[p]);
        }
      double* u = &walk.updates[static_cast<std::size_t>(count) * (d + 1)];
      weights_after_updates(corner, count, walk, u);
      // The new corner lies beyond the facet: u[j] < 0, far from 0 for the
      // update to keep its accuracy.
      if (!(u[j] <= -min_update_weight)) return next;
      walk.update_corner[count] = j;
      const double reciprocal = walk.update_reciprocal[count] = 1 / u[j];
      const double across = lambda[j] * reciprocal;
      for (int p = 0; p <= d; ++p) lambda[p] -= u[p] * across;
      lambda[j] = across;
      corner_at[j] = corner;
      s = next;
      j = static_cast<int>(std::min_element(lambda, lambda + d + 1) - lambda);
      if (lambda[j] >= -clear_margin) return s;
    }
  }

  // The walk may go on from s to any of its neighbours, which one it knows
  // once the weights in s are: each is asked for now, its first two cache
  // lines, which hold its corners and neighbours in the dimensions walked.
  void prefetch_neighbours(Simplex_handle s, int d) const {
    for (int p = 0; p <= d; ++p) {
      const char* next = reinterpret_cast<const char*>(&*s->neighbor(p));
      prefetch(next);
      prefetch(next + 64);
    }
  }

  // The weights u of vertex v in the simplex reached from the loaded one by
  // the first `count` updates.
  void weights_after_updates(Vertex_handle v, int count, Walk& walk, double* u) const {
    const int d = walk_dimension();
    double* point = walk.point.data();
    for (int c = 0; c < d; ++c) point[c] = v->point()[c];
    walk.solver.template weights_to_walk<D>(point, u);
    for (int e = 0; e < count; ++e) {
      const int j = walk.update_corner[e];
      const double* before = &walk.updates[static_cast<std::size_t>(e) * (d + 1)];
      const double across = u[j] * walk.update_reciprocal[e];
      for (int p = 0; p <= d; ++p) u[p] -= before[p] * across;
      u[j] = across;
    }
  }

  // The dimension where the traits fix it at compile time (0 where not),
  // so that the walk's loops over it unroll, and the dimension.
  static constexpr int D = Traits::fixed_dimension;
  int walk_dimension() const { return D > 0 ? D : dimension_; }

  // Updates before the walk factorizes again, and the smallest size of the
  // new corner's weight across the facet that an update takes.
  static constexpr int max_updates = 8;
  static constexpr double min_update_weight = 1.0 / 1024;

  // Puts the corners of s into the solver, unless they are there already,
  // in lexicographic order of their points (walk.order[j] is the index in s
  // of the solver's corner j): the weights then do not depend on the order
  // in which the triangulation stores a simplex's corners.
  void load(Simplex_handle s, int k, Walk& walk) const {
    const void* simplex = k == 0 ? static_cast<const void*>(&*first_vertex_) : &*s;
    if (walk.solver.holds(simplex)) return;
    int* order = walk.order.data();
    for (int i = 0; i <= k; ++i) order[i] = i;
    if (k > 0)
      std::sort(order, order + k + 1,
                [&s, this](int a, int b) { return point_less(s->vertex(a), s->vertex(b)); });
    for (int j = 0; j <= k; ++j) {
      const Vertex_handle v = k == 0 ? first_vertex_ : s->vertex(order[j]);
      for (int c = 0; c < dimension_; ++c) walk.solver.corner(j)[c] = v->point()[c];
    }
    walk.solver.load(simplex, k);
  }

  // The samples of the loaded simplex s, in the solver's order.
  void fill_samples(Simplex_handle s, int k, const Walk& walk, const Slot& slot) const {
    for (int j = 0; j <= k; ++j)
      slot.samples[j] = Traits::sample(k == 0 ? first_vertex_ : s->vertex(walk.order[j]));
    *slot.corners = k + 1;
  }

  int dimension_;
  double max_edge_;  // HUGE_VAL: every simplex is kept
  double max_edge_squared_;
  Triangulation triangulation_;
  Vertex_handle first_vertex_;  // the only one when all samples coincide
  std::vector<double> low_, high_;  // the samples' bounding box
  Start_grid<Vertex_handle> starts_;  // where a fresh walk starts
};

}  // namespace tavrel

#endif
