// The structures the samples are built into, behind one interface: build
// once, then locate any number of queries.
#ifndef TAVREL_CORE_STRUCTURES_H
#define TAVREL_CORE_STRUCTURES_H

#include <cstddef>
#include <memory>
#include <vector>

#include "locations.h"
#include "poll.h"
#include "queries.h"

namespace tavrel {

class Sample_structure {
 public:
  virtual ~Sample_structure() = default;
  // Locates every query (of the samples' dimension), with `outside` for the
  // queries outside the domain, on up to `threads` threads, and hands the
  // runs to `consume`, which must take runs from several threads at once; the
  // structure is only read. A query's location depends on nothing but the
  // query, whatever the other queries and the threads.
  virtual void locate(const Query_points& queries, const Outside& outside,
                      const Run_consumer& consume, Poll& poll, int threads) const = 0;

  // The dimension of the samples' affine hull (-1 without samples).
  virtual int affine_dimension() const = 0;

  // The samples that have a place of their own (a vertex, an abscissa).
  virtual std::ptrdiff_t vertex_count() const = 0;

  // The simplices left out of the domain for an edge longer than the
  // samples' max_edge.
  virtual std::ptrdiff_t dropped_count() const = 0;

  // The finite simplices of that dimension, affine_dimension() + 1 sample
  // indices each, appended to `corners`: those of the domain, and with
  // `dropped` those left out for an edge too long as well.
  virtual void simplices(std::vector<std::ptrdiff_t>& corners, bool dropped) const = 0;
};

// Samples with a non-finite coordinate are left out of every structure.
// Sorted abscissae; the domain is (min x, max x], and a tie makes a step.
std::unique_ptr<Sample_structure> build_line(const Samples& samples, Poll& poll);
// The 2-D Delaunay triangulation.
std::unique_ptr<Sample_structure> build_plane(const Samples& samples, Poll& poll);
// The 3-D Delaunay triangulation.
std::unique_ptr<Sample_structure> build_space(const Samples& samples, Poll& poll);
// The Delaunay triangulation of samples.dimension dimensions.
std::unique_ptr<Sample_structure> build_any_dimension(const Samples& samples, Poll& poll);
// The Delaunay triangulation within the flat the samples span, where they
// are too few to span their space; none (null) where they are not.
std::unique_ptr<Sample_structure> build_in_flat(const Samples& samples, Poll& poll);
// The Delaunay triangulation on the unit sphere of samples given as
// longitude and latitude in degrees; queries come so too.
std::unique_ptr<Sample_structure> build_sphere(const Samples& samples, Poll& poll);

// A closed box whose samples were read, within the samples' box `all_low`
// to `all_high`; an infinite bound stands for a side with no sample beyond.
struct Region {
  double low[3], high[3];
  double all_low[3], all_high[3];
};

// What locating in tiles found: the samples' affine dimension, how many
// queries each round of tiles left to the next, and for a part of the
// samples the queries it could not settle with the box each wants read (d
// lower bounds, then d upper ones).
struct Tiled {
  int affine_dimension = -1;
  std::vector<std::ptrdiff_t> redone;
  std::vector<std::ptrdiff_t> unsettled;
  std::vector<double> wanted;
};

// The indices of the finite samples that are vertices of their convex hull
// (of all of them where they span less than the space), in increasing
// order, found on up to `threads` threads.
std::vector<std::ptrdiff_t> plane_hull_vertices(const Samples& samples, Poll& poll, int threads);
std::vector<std::ptrdiff_t> space_hull_vertices(const Samples& samples, Poll& poll, int threads);

// Locate the queries as the triangulation of the samples does, in about
// `tiles` tiles of the queries' box on up to `threads` threads (see
// tiles.h); `part`, if not null, is the box whose samples are all given
// and the box of all samples.
Tiled locate_plane_in_tiles(const Samples& samples, const Query_points& queries,
                            const Outside& outside, const Run_consumer& consume, Poll& poll,
                            int threads, int tiles, const Region* part);
Tiled locate_space_in_tiles(const Samples& samples, const Query_points& queries,
                            const Outside& outside, const Run_consumer& consume, Poll& poll,
                            int threads, int tiles, const Region* part);

// A structure `T` (see driver.h) behind the interface.
template <class T>
class Structure final : public Sample_structure {
 public:
  Structure(const Samples& samples, Poll& poll) : structure_(samples, poll) {}
  void locate(const Query_points& queries, const Outside& outside,
              const Run_consumer& consume, Poll& poll, int threads) const override;
  int affine_dimension() const override { return structure_.affine_dimension(); }
  std::ptrdiff_t vertex_count() const override { return structure_.vertex_count(); }
  std::ptrdiff_t dropped_count() const override { return structure_.dropped_count(); }
  void simplices(std::vector<std::ptrdiff_t>& corners, bool dropped) const override {
    structure_.simplices(corners, dropped);
  }

 private:
  T structure_;
};

// A structure `T` built from the samples, behind the interface.
template <class T>
std::unique_ptr<Sample_structure> build_structure(const Samples& samples, Poll& poll) {
  return std::unique_ptr<Sample_structure>(new Structure<T>(samples, poll));
}

}  // namespace tavrel

#include "driver.h"

template <class T>
void tavrel::Structure<T>::locate(const Query_points& queries, const Outside& outside,
                                  const Run_consumer& consume, Poll& poll, int threads) const {
  locate_all(structure_, queries, outside, consume, poll, threads);
}

#endif
