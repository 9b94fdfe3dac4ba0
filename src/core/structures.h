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

template <class Walk>
class Walk_pool;  // driver.h

// A structure `T` (see driver.h) behind the interface, with the walks of its
// calls kept for the next.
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
  mutable Walk_pool<typename T::Walk> walks_;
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
  locate_all(structure_, queries, outside, consume, poll, threads, &walks_);
}

#endif
