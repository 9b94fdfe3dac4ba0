// Interpolation as a consumer of located queries: the weighted sum of the
// values at the corners.
#ifndef TAVREL_CORE_BLEND_H
#define TAVREL_CORE_BLEND_H

#include <cmath>

#include "locations.h"

namespace tavrel {

// What a corner value that is not a number does to the result.
enum class Nan_corner {
  flows,        // it enters the sum, even with weight zero
  gives_missing // the result is `missing`
};

// The value at one located query: sum of value * weight in corner order,
// `fill` outside the domain, or `missing` where the rule says so.
inline double linearInterpolation(int corners, const std::ptrdiff_t* samples,
                                  const double* weights, const double* values,
                                  Nan_corner rule, double missing, double fill) {
  if (corners == 0) return fill;
  double result = 0.0;
  for (int i = 0; i < corners; ++i) {
    const double value = values[samples[i]];
    if (rule == Nan_corner::gives_missing && std::isnan(value)) return missing;
    result = value * weights[i] + result;
  }
  return result;
}

// Writes the interpolated value of each query of a run to out[query].
class Blend {
 public:
  Blend(const double* values, double* out, Nan_corner rule, double missing, double fill)
      : values_(values), out_(out), rule_(rule), missing_(missing), fill_(fill) {}

  void operator()(const Locations& run) const {
    for (std::size_t r = 0; r < run.size(); ++r)
      out_[run.query(r)] = linearInterpolation(run.corners(r), run.samples(r), run.weights(r),
                                               values_, rule_, missing_, fill_);
  }

 private:
  const double* values_;
  double* out_;
  Nan_corner rule_;
  double missing_;
  double fill_;
};

}  // namespace tavrel

#endif
