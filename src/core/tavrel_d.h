// Samples in a space of any dimension: CGAL's d-dimensional Delaunay
// triangulation, over a kernel of fixed dimension where one is compiled in.
#ifndef TAVREL_CORE_TAVREL_D_H
#define TAVREL_CORE_TAVREL_D_H

#include <CGAL/Delaunay_triangulation.h>
#include <CGAL/Epick_d.h>
#include <CGAL/Triangulation_data_structure.h>

#include <boost/iterator/indirect_iterator.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "delaunay.h"
#include "dimension_kernels.h"
#include "outside_rules.h"
#include "sphere_filter.h"

namespace tavrel {

// In many dimensions one insertion can take seconds (the interval filter of
// a large determinant rarely decides, and the exact one is slow), and CGAL's
// insertion offers no place to stop it: the predicates it runs many times
// poll the build's Poll, which reaches the kernel (a type the triangulation
// copies) through this thread's slot while the build lasts. A check that
// throws leaves a triangulation that is only destroyed.
class Insertion_poll {
 public:
  explicit Insertion_poll(Poll& poll) : before_(current()) { current() = &poll; }
  ~Insertion_poll() { current() = before_; }
  Insertion_poll(const Insertion_poll&) = delete;
  Insertion_poll& operator=(const Insertion_poll&) = delete;

  // A test's cost, in units of the poll, grows with the dimension.
  static void test(int dimension) {
    if (Poll* poll = current()) (*poll)(static_cast<unsigned>(std::min(dimension, 4096)));
  }

 private:
  static Poll*& current() {
    thread_local Poll* poll = nullptr;
    return poll;
  }
  Poll* before_;
};

struct Polled_kernel_d : CGAL::Epick_d<CGAL::Dynamic_dimension_tag> {
  typedef CGAL::Epick_d<CGAL::Dynamic_dimension_tag> Base;

  class Side_of_oriented_sphere_d {
   public:
    explicit Side_of_oriented_sphere_d(const Base& kernel)
        : test_(kernel.side_of_oriented_sphere_d_object()) {}

    template <class Iterator>
    CGAL::Oriented_side operator()(Iterator first, Iterator last, const Point_d& p) const {
      Insertion_poll::test(static_cast<int>(p.dimension()));
      return test_(first, last, p);
    }

   private:
    Base::Side_of_oriented_sphere_d test_;
  };

  class Orientation_d {
   public:
    explicit Orientation_d(const Base& kernel) : test_(kernel.orientation_d_object()) {}

    template <class Iterator>
    CGAL::Orientation operator()(Iterator first, Iterator last) const {
      Insertion_poll::test(static_cast<int>(std::distance(first, last)));
      return test_(first, last);
    }

   private:
    Base::Orientation_d test_;
  };

  Side_of_oriented_sphere_d side_of_oriented_sphere_d_object() const {
    return Side_of_oriented_sphere_d(*this);
  }
  Orientation_d orientation_d_object() const { return Orientation_d(*this); }
};

// The triangulation's geometry: CGAL's kernel, with a filter in front of its
// in-sphere test where the dimension is fixed, and polled where it is not;
// and the dimension where it is fixed (0 where not).
template <class Dimension>
struct Delaunay_kernel {
  typedef Polled_kernel_d type;
  static constexpr int fixed_dimension = 0;
};

template <int D>
struct Delaunay_kernel<CGAL::Dimension_tag<D> > {
  typedef Filtered_kernel_d<D> type;
  static constexpr int fixed_dimension = D;
};

template <class Dimension>
struct Any_dimension {
  typedef CGAL::Epick_d<Dimension>                                  K;
  typedef CGAL::Triangulation_vertex<K, std::ptrdiff_t>             Vb;
  typedef CGAL::Triangulation_full_cell<K>                          Cb;
  typedef CGAL::Triangulation_data_structure<typename K::Dimension, Vb, Cb> Tds;
  typedef CGAL::Delaunay_triangulation<typename Delaunay_kernel<Dimension>::type, Tds>
                                                                    Triangulation;
  typedef typename Triangulation::Full_cell_handle                  Simplex_handle;
  typedef typename Triangulation::Vertex_handle                     Vertex_handle;
  typedef typename Triangulation::Point                             Point;

  // The face that CGAL's location reports, and a simplex's points with one
  // of them replaced, made once per walk.
  struct Scratch {
    explicit Scratch(int d) : face(d), corners(d + 1) {}
    typename Triangulation::Face face;
    typename Triangulation::Facet facet;
    std::vector<const Point*> corners;
  };

  // CGAL's d-D package inserts on one thread.
  static constexpr bool inserts_in_parallel = false;

  // Its orientation predicates cost far more than a small factorization.
  static constexpr int walk_steps = 64;
  static constexpr int fixed_dimension = Delaunay_kernel<Dimension>::fixed_dimension;

  static Triangulation make(int d) { return Triangulation(d); }
  // CGAL's location keeps a random state in the triangulation, which threads
  // must not share; where the samples span the space, walk() serves instead.
  static bool locates_concurrently(const Triangulation& t) {
    return t.current_dimension() == t.maximal_dimension();
  }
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
  // The simplices around v are gathered here: CGAL's own gathering marks the
  // cells it visits, which threads locating at once must not do.
  static void adjacent_vertices(const Triangulation& t, Vertex_handle v,
                                std::vector<Vertex_handle>& out) {
    std::vector<Simplex_handle> cells(1, v->full_cell());
    std::unordered_set<const void*> seen{&*cells[0]};
    for (std::size_t n = 0; n < cells.size(); ++n)
      for (int i = 0; i <= t.current_dimension(); ++i) {
        if (cells[n]->vertex(i) == v) continue;
        const Simplex_handle next = cells[n]->neighbor(i);
        if (seen.insert(&*next).second) cells.push_back(next);
      }
    out.clear();
    for (Simplex_handle c : cells)
      for (int i = 0; i <= t.current_dimension(); ++i) {
        const Vertex_handle u = c->vertex(i);
        if (u != v && !t.is_infinite(u)) out.push_back(u);
      }
  }

  // The orientation of the simplex c with p in place of its corner i:
  // negative when p lies beyond the facet opposite i.
  static CGAL::Orientation orientation_with(const Triangulation& t, Simplex_handle c, int i,
                                            const Point& p, Scratch& scratch) {
    for (int j = 0; j <= t.current_dimension(); ++j)
      scratch.corners[j] = j == i ? &p : &c->vertex(j)->point();
    return t.geom_traits().orientation_d_object()(
        boost::make_indirect_iterator(scratch.corners.begin()),
        boost::make_indirect_iterator(scratch.corners.end()));
  }

  // A visibility walk from the hint: across a facet beyond which p lies,
  // until a simplex whose closure holds p, or an infinite one (p is outside
  // the hull). Facets are tried from a pseudo-random one, as in CGAL's own
  // location, but the sequence is the walk's own and restarts with each
  // query.
  static Simplex_handle walk(const Triangulation& t, const Point& p, Simplex_handle hint,
                             Scratch& scratch, bool& outside) {
    const int d = t.current_dimension();
    Simplex_handle s = hint != Simplex_handle() ? hint : t.infinite_vertex()->full_cell();
    if (t.is_infinite(s)) s = s->neighbor(s->index(t.infinite_vertex()));
    Simplex_handle previous;
    std::uint32_t random = 2463534242u;
    for (bool moved = true; moved;) {
      random ^= random << 13;
      random ^= random >> 17;
      random ^= random << 5;
      const int first = static_cast<int>(random % static_cast<std::uint32_t>(d + 1));
      moved = false;
      for (int step = 0; step <= d && !moved; ++step) {
        const int i = (first + step) % (d + 1);
        const Simplex_handle next = s->neighbor(i);
        if (next == previous || orientation_with(t, s, i, p, scratch) != CGAL::NEGATIVE) continue;
        previous = s;
        s = next;
        moved = true;
      }
      if (moved && t.is_infinite(s)) break;
    }
    outside = t.is_infinite(s);
    return s;
  }

  static Simplex_handle locate(const Triangulation& t, const Point& p, Simplex_handle hint,
                               Scratch& scratch, bool& outside) {
    if (locates_concurrently(t)) return walk(t, p, hint, scratch, outside);
    typename Triangulation::Locate_type type;
    const Simplex_handle s = t.locate(p, type, scratch.face, scratch.facet, hint);
    outside = type == Triangulation::OUTSIDE_CONVEX_HULL ||
              type == Triangulation::OUTSIDE_AFFINE_HULL;
    return s;
  }
};

// The d-dimensional interpolation structure, of fixed or run-time dimension.
template <class Dimension>
using Tavrel_d = Outside_rules<Delaunay_structure<Any_dimension<Dimension> > >;

template <class Dimension>
std::unique_ptr<Sample_structure> build_kernel(const Samples& samples, Poll& poll) {
  const Insertion_poll polled(poll);
  return build_structure<Tavrel_d<Dimension> >(samples, poll);
}

}  // namespace tavrel

#endif
