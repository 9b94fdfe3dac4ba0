// Locating in tiles, as the glue calls it: for many samples in the plane or
// in space, the queries are located as one triangulation of all samples
// would locate them, in tiles of the queries' box (see tiles.h).
#ifndef TAVREL_CORE_TILED_H
#define TAVREL_CORE_TILED_H

#include <cstddef>
#include <vector>

#include "locations.h"
#include "poll.h"
#include "queries.h"

namespace tavrel {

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

// The first halo around a tile, for samples `spacing` apart were they spread
// evenly over their box, whose widest extent is `widest`: a few spacings,
// and at least a millionth of that extent, so that samples in a thin slab
// need few rounds. The parts of samples that R makes start from it too.
double first_halo(double spacing, double widest);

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

}  // namespace tavrel

#endif
