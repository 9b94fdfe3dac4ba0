// The lengths of a triangulation's edges: the longest of each simplex, and
// the shortest at each sample, which is the distance to its nearest other
// sample (a Delaunay neighbour).
#ifndef TAVREL_CORE_EDGES_H
#define TAVREL_CORE_EDGES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "poll.h"

namespace tavrel {

constexpr double degrees_per_radian = 180 / 3.14159265358979323846;

// The distance from a to b (d coordinates each), without overflow or
// underflow of the squares.
inline double edge_length(const double* a, const double* b, int d) {
  double sum = 0, largest = 0;
  for (int x = 0; x < d; ++x) {
    const double gap = a[x] - b[x];
    sum += gap * gap;
    largest = std::max(largest, std::fabs(gap));
  }
  if (std::isnormal(sum)) return std::sqrt(sum);
  if (largest == 0 || std::isinf(largest)) return largest;
  double scaled = 0;
  for (int x = 0; x < d; ++x) {
    const double gap = (a[x] - b[x]) / largest;
    scaled += gap * gap;
  }
  return largest * std::sqrt(scaled);
}

// Unit vectors (3 per sample) of n samples given as longitude and latitude
// in degrees, 2 per sample.
inline std::vector<double> sphere_directions(const double* lon_lat, std::ptrdiff_t n) {
  std::vector<double> directions(static_cast<std::size_t>(3 * n));
  for (std::ptrdiff_t s = 0; s < n; ++s) {
    const double lon = lon_lat[2 * s] / degrees_per_radian;
    const double lat = lon_lat[2 * s + 1] / degrees_per_radian;
    directions[3 * s] = std::cos(lat) * std::cos(lon);
    directions[3 * s + 1] = std::cos(lat) * std::sin(lon);
    directions[3 * s + 2] = std::sin(lat);
  }
  return directions;
}

// Of the simplices `corners` (k + 1 sample indices each) of the n
// samples at `coordinates` (d per sample, point-major; on the sphere
// longitude and latitude in degrees, and lengths in great-circle degrees):
// the longest edge of each, returned, and the shortest edge at each sample
// in `nearest` (n of them; NaN for a sample that no simplex holds).
inline std::vector<double> measure_edges(const std::vector<std::ptrdiff_t>& corners, int k,
                                         const double* coordinates, std::ptrdiff_t n, int d,
                                         bool sphere, double* nearest, Poll& poll) {
  std::vector<double> directions;
  if (sphere) directions = sphere_directions(coordinates, n);
  const double* at = sphere ? directions.data() : coordinates;
  const int width = sphere ? 3 : d;
  std::fill(nearest, nearest + n, std::numeric_limits<double>::quiet_NaN());
  if (k < 1) return std::vector<double>();  // a single vertex, or none
  const std::size_t count = corners.size() / static_cast<std::size_t>(k + 1);
  std::vector<double> longest(count, 0.0);
  for (std::size_t s = 0; s < count; ++s) {
    poll();
    const std::ptrdiff_t* corner = &corners[s * static_cast<std::size_t>(k + 1)];
    for (int i = 0; i < k; ++i)
      for (int j = i + 1; j <= k; ++j) {
        double length = edge_length(at + corner[i] * width, at + corner[j] * width, width);
        if (sphere) length = 2 * std::asin(std::min(length / 2, 1.0)) * degrees_per_radian;
        longest[s] = std::max(longest[s], length);
        // NaN, not yet measured, compares false.
        if (!(nearest[corner[i]] <= length)) nearest[corner[i]] = length;
        if (!(nearest[corner[j]] <= length)) nearest[corner[j]] = length;
      }
  }
  return longest;
}

}  // namespace tavrel

#endif
