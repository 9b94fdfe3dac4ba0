// The floor for Tavrel's speed: CGAL's Delaunay triangulation and one hinted
// locate per query, with nothing around them. Same arguments and output as
// worker.R, for D = 2 or 3:
//   bare_loop bare DATA_DIR D N M QUERIES OUT_FILE MAX_REPS
// Build time is the construction of the triangulation; query time covers the
// spatial sort of the queries and the loop over them.

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Delaunay_triangulation_cell_base_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Spatial_sort_traits_adapter_3.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_3.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using K = CGAL::Exact_predicates_inexact_constructions_kernel;

// R's NA_real_, so that R reads a result outside the hull as NA.
double r_na() {
  const std::uint64_t bits = 0x7FF00000000007A2ULL;
  double na;
  std::memcpy(&na, &bits, sizeof na);
  return na;
}

// Whether a located query lies outside the hull of the samples.
template <class Triangulation>
bool outside(typename Triangulation::Locate_type type) {
  return type == Triangulation::OUTSIDE_CONVEX_HULL || type == Triangulation::OUTSIDE_AFFINE_HULL;
}

// On the hull, locate may answer with an infinite face or cell; its neighbour
// opposite the infinite vertex holds the query as well.
template <class Triangulation, class Cell>
Cell finite(const Triangulation& t, const Cell& found) {
  return t.is_infinite(found) ? found->neighbor(found->index(t.infinite_vertex())) : found;
}

struct Plane {
  using Vertex_base = CGAL::Triangulation_vertex_base_with_info_2<double, K>;
  using Data_structure =
      CGAL::Triangulation_data_structure_2<Vertex_base, CGAL::Triangulation_face_base_2<K>>;
  using Triangulation = CGAL::Delaunay_triangulation_2<K, Data_structure>;
  using Point = K::Point_2;
  using Cell = Triangulation::Face_handle;
  using Sort_traits =
      CGAL::Spatial_sort_traits_adapter_2<K, CGAL::Pointer_property_map<Point>::type>;
  static constexpr int dimension = 2;

  static Point point(const double* x) { return Point(x[0], x[1]); }

  // Twice the signed area of (a, b, c).
  static double area(const Point& a, const Point& b, const Point& c) {
    return (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
  }

  // Finds the triangle that holds p, starting from `face`; false outside the hull.
  static bool locate(const Triangulation& t, const Point& p, Cell& face) {
    Triangulation::Locate_type type;
    int index;
    const Cell found = t.locate(p, type, index, face);
    if (outside<Triangulation>(type)) return false;
    face = finite(t, found);
    return true;
  }

  static double interpolate(const Cell& f, const Point& p) {
    const Point& a = f->vertex(0)->point();
    const Point& b = f->vertex(1)->point();
    const Point& c = f->vertex(2)->point();
    return (area(p, b, c) * f->vertex(0)->info() + area(a, p, c) * f->vertex(1)->info() +
            area(a, b, p) * f->vertex(2)->info()) /
           area(a, b, c);
  }
};

struct Space {
  using Vertex_base = CGAL::Triangulation_vertex_base_with_info_3<double, K>;
  using Data_structure =
      CGAL::Triangulation_data_structure_3<Vertex_base, CGAL::Delaunay_triangulation_cell_base_3<K>>;
  using Triangulation = CGAL::Delaunay_triangulation_3<K, Data_structure>;
  using Point = K::Point_3;
  using Cell = Triangulation::Cell_handle;
  using Sort_traits =
      CGAL::Spatial_sort_traits_adapter_3<K, CGAL::Pointer_property_map<Point>::type>;
  static constexpr int dimension = 3;

  static Point point(const double* x) { return Point(x[0], x[1], x[2]); }

  // Six times the signed volume of (a, b, c, d).
  static double volume(const Point& a, const Point& b, const Point& c, const Point& d) {
    const double bx = b.x() - a.x(), by = b.y() - a.y(), bz = b.z() - a.z();
    const double cx = c.x() - a.x(), cy = c.y() - a.y(), cz = c.z() - a.z();
    const double dx = d.x() - a.x(), dy = d.y() - a.y(), dz = d.z() - a.z();
    return bx * (cy * dz - cz * dy) - by * (cx * dz - cz * dx) + bz * (cx * dy - cy * dx);
  }

  // Finds the tetrahedron that holds p, starting from `cell`; false outside the hull.
  static bool locate(const Triangulation& t, const Point& p, Cell& cell) {
    Triangulation::Locate_type type;
    int i, j;
    const Cell found = t.locate(p, type, i, j, cell);
    if (outside<Triangulation>(type)) return false;
    cell = finite(t, found);
    return true;
  }

  static double interpolate(const Cell& cell, const Point& p) {
    const Point& a = cell->vertex(0)->point();
    const Point& b = cell->vertex(1)->point();
    const Point& c = cell->vertex(2)->point();
    const Point& d = cell->vertex(3)->point();
    return (volume(p, b, c, d) * cell->vertex(0)->info() + volume(a, p, c, d) * cell->vertex(1)->info() +
            volume(a, b, p, d) * cell->vertex(2)->info() + volume(a, b, c, p) * cell->vertex(3)->info()) /
           volume(a, b, c, d);
  }
};

std::vector<double> read_doubles(const std::string& file, std::size_t count) {
  std::vector<double> x(count);
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(count * sizeof(double)));
  if (!in) throw std::runtime_error("cannot read " + std::to_string(count) + " doubles from " + file);
  return x;
}

void write_doubles(const std::string& file, const std::vector<double>& x) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(double)));
  if (!out) throw std::runtime_error("cannot write " + file);
}

template <class F>
double seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timing {
  double median;
  int reps;
};

// Median of several runs of `run` (which returns its own time): as the
// workers do, five, or three when one run takes over 2 s.
template <class F>
Timing median_time(F&& run, int max_reps) {
  std::vector<double> times{run()};
  const int reps = times[0] > 2 ? std::min(3, max_reps) : max_reps;
  while (static_cast<int>(times.size()) < reps) times.push_back(run());
  std::sort(times.begin(), times.end());
  const std::size_t half = times.size() / 2;
  const double median = times.size() % 2 ? times[half] : (times[half - 1] + times[half]) / 2;
  return {median, static_cast<int>(times.size())};
}

template <class S>
std::vector<typename S::Point> to_points(const std::vector<double>& coordinates) {
  std::vector<typename S::Point> points;
  points.reserve(coordinates.size() / S::dimension);
  for (std::size_t i = 0; i < coordinates.size(); i += S::dimension)
    points.push_back(S::point(&coordinates[i]));
  return points;
}

// Random queries go in spatial order, so that each search starts next to its
// answer; the grid is written x fastest, so its own order already does.
template <class S>
std::vector<std::size_t> query_order(std::vector<typename S::Point>& queries, bool sort) {
  std::vector<std::size_t> order(queries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (sort)
    CGAL::spatial_sort(order.begin(), order.end(), typename S::Sort_traits(CGAL::make_property_map(queries)));
  return order;
}

template <class S>
void interpolate_all(const typename S::Triangulation& t, std::vector<typename S::Point>& queries,
                     bool sort, std::vector<double>& results) {
  typename S::Cell cell;
  for (const std::size_t i : query_order<S>(queries, sort))
    results[i] = S::locate(t, queries[i], cell) ? S::interpolate(cell, queries[i]) : r_na();
}

struct Arguments {
  std::string data_dir, query_set, out_file;
  std::size_t n, m;
  int max_reps;
};

template <class S>
void run(const Arguments& a) {
  using Triangulation = typename S::Triangulation;
  const std::vector<double> points = read_doubles(a.data_dir + "/points.bin", a.n * S::dimension);
  const std::vector<double> values = read_doubles(a.data_dir + "/values.bin", a.n);
  std::vector<typename S::Point> queries =
      to_points<S>(read_doubles(a.data_dir + "/" + a.query_set + ".bin", a.m * S::dimension));
  std::vector<std::pair<typename S::Point, double>> samples;
  for (std::size_t i = 0; i < a.n; ++i) samples.emplace_back(S::point(&points[i * S::dimension]), values[i]);

  std::unique_ptr<Triangulation> t;
  const Timing build = median_time([&] {
    t.reset();  // the previous run's triangulation goes untimed
    return seconds([&] { t = std::make_unique<Triangulation>(samples.begin(), samples.end()); });
  }, a.max_reps);

  std::vector<double> results(a.m, r_na());
  Timing query{0, 0};
  if (t->dimension() == S::dimension)  // otherwise no query is inside a full-dimensional hull
    query = median_time([&] {
      return seconds([&] { interpolate_all<S>(*t, queries, a.query_set != "grid", results); });
    }, a.max_reps);
  write_doubles(a.out_file, results);
  std::printf("timing %.6g %.6g %.6g %d\n", build.median, query.median, build.median + query.median,
              query.reps);
}

int main(int argc, char** argv) {
  try {
    if (argc != 9 || std::string(argv[1]) != "bare")
      throw std::runtime_error("usage: bare_loop bare DATA_DIR D N M QUERIES OUT_FILE MAX_REPS");
    const int d = std::stoi(argv[3]);
    const Arguments a{argv[2], argv[6], argv[7], static_cast<std::size_t>(std::stod(argv[4])),
                      static_cast<std::size_t>(std::stod(argv[5])), std::stoi(argv[8])};
    if (d == 2) run<Plane>(a);
    else if (d == 3) run<Space>(a);
    else throw std::runtime_error("D must be 2 or 3, not " + std::to_string(d));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}
