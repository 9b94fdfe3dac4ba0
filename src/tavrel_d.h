// Piecewise-linear interpolation over the Delaunay triangulation of samples in
// a space of any dimension.
#ifndef TAVREL_TAVREL_D_H
#define TAVREL_TAVREL_D_H

#include <CGAL/Delaunay_triangulation.h>
#include <CGAL/Epick_d.h>
#include <CGAL/spatial_sort.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "barycentric.h"

namespace tavrel {

// Lets CGAL's spatial sort order point indices by the coordinates in a
// point-major array, so that no point has to be copied for the sort.
class Indexed_points {
 public:
  typedef std::ptrdiff_t Point_d;

  struct Point_dimension_d {
    int dimension;
    int operator()(Point_d) const { return dimension; }
  };

  struct Less_coordinate_d {
    const double* coordinates;
    int dimension;
    bool operator()(Point_d a, Point_d b, int axis) const {
      return coordinates[a * dimension + axis] < coordinates[b * dimension + axis];
    }
  };

  Indexed_points(const double* coordinates, int dimension)
      : coordinates_(coordinates), dimension_(dimension) {}

  Point_dimension_d point_dimension_d_object() const { return {dimension_}; }
  Less_coordinate_d less_coordinate_d_object() const {
    return {coordinates_, dimension_};
  }

 private:
  const double* coordinates_;
  int dimension_;
};

// A point read in place, so that the corners of a simplex need not be copied.
template <class Point>
struct Point_view {
  const Point* point;
  double operator[](unsigned i) const { return (*point)[i]; }
};

inline bool all_finite(const double* x, int dimension) {
  for (int i = 0; i < dimension; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

// Indices of the points whose coordinates are all finite, in an order in which
// neighbours in space are mostly neighbours in the list.
inline std::vector<std::ptrdiff_t> spatial_order(const double* coordinates,
                                                 std::ptrdiff_t count,
                                                 int dimension) {
  std::vector<std::ptrdiff_t> order;
  order.reserve(count);
  for (std::ptrdiff_t i = 0; i < count; ++i)
    if (all_finite(coordinates + i * dimension, dimension)) order.push_back(i);
  if (!order.empty())
    CGAL::spatial_sort(order.begin(), order.end(),
                       Indexed_points(coordinates, dimension),
                       CGAL::Hilbert_sort_median_policy());
  return order;
}

}  // namespace tavrel

class Tavrel_d {
  typedef CGAL::Epick_d<CGAL::Dynamic_dimension_tag> K;
  typedef CGAL::Delaunay_triangulation<K>             Triangulation;
  typedef Triangulation::Point                        Point;
  typedef Triangulation::Vertex_handle                Vertex_handle;
  typedef Triangulation::Full_cell_handle             Simplex_handle;

 public:
  // Builds the triangulation of the n samples at `coordinates` (point-major,
  // d each). Samples go in in spatial order, each located from the previous
  // one; the values are then stored in input order, so a repeated point keeps
  // its last value. Samples with a non-finite coordinate are left out.
  template <class Poll>
  Tavrel_d(int d, std::ptrdiff_t n, const double* coordinates,
           const double* values, Poll& poll)
      : dim(d), sampleCount(n), triangulation(d) {
    std::vector<Vertex_handle> vertexOf(n);
    Simplex_handle hint;
    // An insertion costs more the higher the dimension; poll accordingly.
    const unsigned insertionWeight = 1u << std::min(d, 12);
    const std::vector<std::ptrdiff_t> order = tavrel::spatial_order(coordinates, n, d);
    for (std::ptrdiff_t i : order) {
      poll(insertionWeight);
      vertexOf[i] = triangulation.insert(pointAt(coordinates + i * d), hint);
      hint = vertexOf[i]->full_cell();
    }
    // Entries made in spatial order lie close in memory to their neighbours',
    // which keeps the lookups of the queries cheap.
    std::set<Vertex_handle> repeated;
    for (std::ptrdiff_t i : order)
      if (!vertexValues.emplace(vertexOf[i], values[i]).second)
        repeated.insert(vertexOf[i]);
    // At a repeated point the last sample in input order wins.
    if (!repeated.empty())
      for (std::ptrdiff_t i = 0; i < n; ++i)
        if (repeated.count(vertexOf[i]) != 0) vertexValues[vertexOf[i]] = values[i];
  }

  Tavrel_d(const Tavrel_d&) = delete;
  Tavrel_d& operator=(const Tavrel_d&) = delete;

  // Where the previous search ended, and its scratch space: a search that
  // starts near its goal is fast. It never changes a result.
  struct Search {
    explicit Search(int d) : face(d) {}
    Simplex_handle hint;
    Triangulation::Face face;
  };

  // The value at the d coordinates `q`, or NA where no simplex contains it or
  // a corner's value is missing.
  double linearInterpolation(const double* q, Search& search) {
    if (!tavrel::all_finite(q, dim)) return NA_REAL;
    const Point x = pointAt(q);
    const Simplex_handle s = containingSimplex(x, search);
    if (s == nullSimplex) return NA_REAL;
    search.hint = s;

    const int k = triangulation.current_dimension();
    std::vector<tavrel::Point_view<Point>> corners;
    std::vector<double> cornerValues;
    corners.reserve(k + 1);
    cornerValues.reserve(k + 1);
    for (int i = 0; i <= k; ++i) {
      const Vertex_handle v = s->vertex(i);
      const double value = vertexValues[v];
      if (R_isnancpp(value)) return NA_REAL;
      corners.push_back({&v->point()});
      cornerValues.push_back(value);
    }
    const std::vector<double> w =
        tavrel::simplex_weights(k, dim, tavrel::Point_view<Point>{&x}, corners);
    double result = 0.0;
    for (int i = 0; i <= k; ++i) result += cornerValues[i] * w[i];
    return result;
  }

  // Interpolates the m queries at `queries` (point-major) into out[0 .. m-1].
  // They are visited in spatial order so that each search starts near its
  // goal; every result still goes to its query's own place.
  template <class Poll>
  void interpolateAll(const double* queries, std::ptrdiff_t m, double* out,
                      Poll& poll) {
    std::fill(out, out + m, NA_REAL);
    Search search(dim);
    for (std::ptrdiff_t j : tavrel::spatial_order(queries, m, dim)) {
      poll();
      out[j] = linearInterpolation(queries + j * dim, search);
    }
  }

 private:
  Point pointAt(const double* x) const { return Point(x, x + dim); }

  // A finite simplex whose closure holds x, or nullSimplex.
  Simplex_handle containingSimplex(const Point& x, Search& search) const {
    Triangulation::Locate_type type;
    Triangulation::Facet facet;
    Simplex_handle s = triangulation.locate(x, type, search.face, facet, search.hint);
    if (type == Triangulation::OUTSIDE_CONVEX_HULL ||
        type == Triangulation::OUTSIDE_AFFINE_HULL)
      return nullSimplex;
    // A point on the hull boundary may be placed in an infinite simplex; its
    // finite facet, which holds x, is shared with the neighbour opposite
    // infinity.
    if (triangulation.is_infinite(s))
      s = s->neighbor(s->index(triangulation.infinite_vertex()));
    return s;
  }

  int dim;
  std::ptrdiff_t sampleCount;
  Triangulation triangulation;
  std::map<Vertex_handle, double> vertexValues;
  const Simplex_handle nullSimplex;
};

#endif
