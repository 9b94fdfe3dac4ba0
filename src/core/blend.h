// Interpolation as a consumer of located queries: the weighted sum of the
// values at the corners.
#ifndef TAVREL_CORE_BLEND_H
#define TAVREL_CORE_BLEND_H

#include <cmath>

#include "locations.h"

namespace tavrel {

// What a corner value that is not a number does to the result.
enum class Nan_corner {
  flows,         // it enters the sum, even with weight zero
  gives_missing, // the result is `missing`
  if_weighted    // it enters the sum where its weight is not zero
};

// The value at one located query: sum of value * weight in corner order,
// `fill` outside the domain, or `missing` where the query has no position or
// the rule says so.
inline double linearInterpolation(int corners, const std::ptrdiff_t* samples,
                                  const double* weights, const double* values,
                                  Nan_corner rule, double missing, double fill) {
  if (corners == Slot::no_position) return missing;
  if (corners == 0) return fill;
  double result = 0.0;
  for (int i = 0; i < corners; ++i) {
    const double value = values[samples[i]];
    if (std::isnan(value)) {
      if (rule == Nan_corner::gives_missing) return missing;
      if (rule == Nan_corner::if_weighted && weights[i] == 0) continue;
      // The last such corner's NA or NaN is the result: of two NaNs a sum
      // keeps the one the compiler happens to put first.
      result = value * weights[i];
      continue;
    }
    // A corner of weight zero adds nothing, even with an infinite value (0
    // times infinity would be NaN at a query on the face opposite it).
    if (weights[i] == 0) continue;
    result = value * weights[i] + result;
  }
  return result;
}

// Writes the interpolated values of each query of a run: for each of
// `columns` value sets (the n values of set c at values[c * n]), the value of
// query j to out[c * m + j].
class Blend {
 public:
  Blend(const double* values, std::ptrdiff_t n, std::ptrdiff_t columns, double* out,
        std::ptrdiff_t m, Nan_corner rule, double missing, double fill)
      : values_(values), n_(n), columns_(columns), out_(out), m_(m), rule_(rule),
        missing_(missing), fill_(fill) {}

  void operator()(const Locations& run) const {
    for (std::ptrdiff_t c = 0; c < columns_; ++c)
      for (std::size_t r = 0; r < run.size(); ++r)
        out_[c * m_ + run.query(r)] =
            linearInterpolation(run.corners(r), run.samples(r), run.weights(r),
                                values_ + c * n_, rule_, missing_, fill_);
  }

 private:
  const double* values_;
  std::ptrdiff_t n_, columns_;
  double* out_;
  std::ptrdiff_t m_;
  Nan_corner rule_;
  double missing_;
  double fill_;
};

}  // namespace tavrel

#endif
