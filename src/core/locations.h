// What locating queries yields: for each query, the samples at the corners of
// the simplex that holds it and the query's weights there. Interpolation,
// weight matrices and the like are consumers of runs of these.
#ifndef TAVREL_CORE_LOCATIONS_H
#define TAVREL_CORE_LOCATIONS_H

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace tavrel {

// Samples as the caller holds them: `count` points of `dimension`
// coordinates each, point-major. Only read, never kept past a build.
// Simplices with an edge longer than `max_edge` are not part of the domain.
// A structure that can be built on several threads uses up to `threads`.
struct Samples {
  int dimension;
  std::ptrdiff_t count;
  const double* coordinates;
  double max_edge = HUGE_VAL;
  int threads = 1;
};

// How a query got its location, or why it has none.
enum class How : unsigned char {
  inside,     // in the domain, its boundary included
  tolerance,  // outside by at most the tolerance: on the boundary
  nearest,    // outside: the nearest sample
  boundary,   // outside: the nearest point of the boundary
  linear,     // outside: the simplex there, extended
  outside,    // outside, without a location
  missing     // a coordinate that is not a finite number
};

// Where one query's location goes: `*corners` corners (0 outside the
// domain, `no_position` for a query with a coordinate that is not a finite
// number), their sample indices and the weights; how it was found, and the
// distance to the domain (0 inside, NaN where it was not measured).
struct Slot {
  static constexpr int no_position = -1;
  // Left for another structure to settle: a tile's samples could not
  // vouch for what the query got (see tiles.h).
  static constexpr int unsettled = -2;
  int* corners;
  std::ptrdiff_t* samples;
  double* weights;
  How* how;
  double* distance;
};

// A run of located queries, each with room for `width` corners, of at
// most `length` queries: fewer for a call of a few queries, which would
// otherwise spend more time clearing the room than locating them.
class Locations {
 public:
  static constexpr std::size_t run_length = 4096;

  // The places are left uninitialized: a walk of each chunk of queries makes
  // a run, and zeroing its hundreds of kilobytes cost as much as a tenth of
  // the walk through a grid. Each place is written before it is read. A run
  // for fewer queries (`length`) has room for those only.
  explicit Locations(int width, std::size_t length = run_length)
      : width_(width), length_(length), queries_(new std::ptrdiff_t[length]),
        corners_(new int[length]), samples_(new std::ptrdiff_t[length * width]),
        weights_(new double[length * width]), how_(new How[length]),
        distance_(new double[length]) {}

  std::size_t size() const { return size_; }
  bool full() const { return size_ == length_; }
  void clear() { size_ = 0; }

  // Opens the place of query `query` (its index among all queries), in a
  // run that is not full.
  Slot add(std::ptrdiff_t query) {
    const std::size_t r = size_++;
    queries_[r] = query;
    return Slot{&corners_[r], &samples_[r * width_], &weights_[r * width_], &how_[r],
                &distance_[r]};
  }

  std::ptrdiff_t query(std::size_t r) const { return queries_[r]; }
  int corners(std::size_t r) const { return corners_[r]; }
  How how(std::size_t r) const { return how_[r]; }
  double distance(std::size_t r) const { return distance_[r]; }
  const std::ptrdiff_t* samples(std::size_t r) const { return &samples_[r * width_]; }
  const double* weights(std::size_t r) const { return &weights_[r * width_]; }

 private:
  std::size_t width_, length_;
  std::size_t size_ = 0;
  std::unique_ptr<std::ptrdiff_t[]> queries_;
  std::unique_ptr<int[]> corners_;
  std::unique_ptr<std::ptrdiff_t[]> samples_;
  std::unique_ptr<double[]> weights_;
  std::unique_ptr<How[]> how_;
  std::unique_ptr<double[]> distance_;
};

// What a query outside the domain gets. `tolerance` >= 0: a query within
// that distance of the hull gets the value at the nearest point of the hull
// (so a query on the hull but for rounding is not outside); below 0 the hull
// is exact. Beyond it, `rule` decides: nothing, the nearest sample, the
// nearest point of the hull, or the simplex that holds that point, its
// linear function extended to the query.
// `distance`: measure the distance to the domain of every query outside,
// also where the rule needs no search of the boundary.
struct Outside {
  enum class Rule { none, nearest, boundary, linear };
  Rule rule = Rule::none;
  double tolerance = -1;
  bool distance = false;

  bool applies() const { return rule != Rule::none || tolerance >= 0 || distance; }
};

// Takes each run once it is full, and the last one.
typedef std::function<void(const Locations&)> Run_consumer;

}  // namespace tavrel

#endif
