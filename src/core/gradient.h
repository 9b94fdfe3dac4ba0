// The gradient of the piecewise-linear function as a consumer of located
// queries: that of the linear function over the corners of each query's
// location, the simplex that gives its value (a hull face outside, whose
// linear function has its gradient in the face; none for a single corner).
#ifndef TAVREL_CORE_GRADIENT_H
#define TAVREL_CORE_GRADIENT_H

#include <cstddef>
#include <vector>

#include "locations.h"
#include "poll.h"

namespace tavrel {

// The operator M (d x k, column-major) of the least-norm gradient of the
// affine function over the k + 1 corners at `corners` (row-major, d
// coordinates each): the gradient is M (v_1 - v_0, ..., v_k - v_0), and lies
// in the corners' affine hull. Below full dimension it comes from a QR
// factorization of the edges from corner 0, made twice by Gram-Schmidt so
// that thin simplices keep their digits. False when the edges do not span k
// dimensions.
bool gradient_operator(int k, int d, const double* corners, double* m,
                       std::vector<double>& scratch);

// Where the d gradient components of m queries go, for each value set in
// turn: a query's components side by side, or `apart`, m places from one to
// the next as in R's m x d x columns array. Scattered queries come in the
// order they are visited, where d places far apart would each cost a cache
// miss; a grid's nodes come in their own order, and each component fills
// its place in turn. A set's components begin `set_step` places after the
// last set's (m d by default; more where other layers lie between).
class Gradient_places {
 public:
  Gradient_places(double* out, std::ptrdiff_t m, int d, bool apart)
      : Gradient_places(out, m, d, apart, m * d) {}
  Gradient_places(double* out, std::ptrdiff_t m, int d, bool apart, std::ptrdiff_t set_step)
      : out_(out), set_step_(set_step), query_step_(apart ? 1 : d), step_(apart ? m : 1) {}

  // The first component of set `set` at query j; the others follow step()
  // apart.
  double* at(std::ptrdiff_t set, std::ptrdiff_t j) const {
    return out_ + set * set_step_ + j * query_step_;
  }
  std::ptrdiff_t step() const { return step_; }

 private:
  double* out_;
  std::ptrdiff_t set_step_, query_step_, step_;
};

// Writes the gradient of each of `columns` value sets at every query of a
// run to `places`; `missing` where the query has no location, lies outside
// with no rule to give a value, or a corner's value is not a number.
// `coordinates` are the n samples' (point-major), as the structure was built
// from them.
class Gradient {
 public:
  Gradient(const double* coordinates, int d, const double* values, std::ptrdiff_t n,
           std::ptrdiff_t columns, const Gradient_places& places, double missing)
      : coordinates_(coordinates), d_(d), values_(values), n_(n), columns_(columns),
        places_(places), missing_(missing) {}

  void operator()(const Locations& run) const;

 private:
  const double* coordinates_;
  int d_;
  const double* values_;
  std::ptrdiff_t n_, columns_;
  Gradient_places places_;
  double missing_;
};

// The gradients on the sphere of `columns` value sets, written to `places`
// with d = 2: per metre on the Earth (its mean radius) towards
// the east and the north, in the tangent plane of the point whose value the
// query gets (the query, or its nearest point on the boundary of the hull).
// Inside a triangle (a, b, c) the interpolant is (A . p) / (B . p) at the
// direction p, with A = sum v_i n_i and B = sum n_i for n_a = b x c,
// n_b = c x a, n_c = a x b (the weights of the central projection); on a hull
// arc (a, b) likewise with n_a = b x N, n_b = N x a for N = a x b. One
// corner (the nearest sample) gives 0, none `missing`. `lon_lat` are the n
// samples' longitudes and latitudes in degrees, as the structure was built
// from them.
class Sphere_gradient {
 public:
  Sphere_gradient(const double* lon_lat, const double* values, std::ptrdiff_t n,
                  std::ptrdiff_t columns, const Gradient_places& places, double missing)
      : lon_lat_(lon_lat), values_(values), n_(n), columns_(columns), places_(places),
        missing_(missing) {}

  void operator()(const Locations& run) const;

 private:
  const double* lon_lat_;
  const double* values_;
  std::ptrdiff_t n_, columns_;
  Gradient_places places_;
  double missing_;
};

// Divides each of the d components of the gradients of a run, at `places`,
// by the unit of its coordinate (`units`, d of them): gradients found in
// rescaled coordinates become gradients per unit of the coordinates given.
class Gradient_units {
 public:
  Gradient_units(const Gradient_places& places, int d, std::ptrdiff_t columns,
                 const double* units)
      : places_(places), d_(d), columns_(columns), units_(units) {}

  void operator()(const Locations& run) const;

 private:
  Gradient_places places_;
  int d_;
  std::ptrdiff_t columns_;
  const double* units_;
};

// The slope and the aspect, in degrees as terra::terrain() gives them, of a
// surface whose gradient is (dx, dy): the slope's angle from the horizontal,
// and the compass direction the surface falls towards, 90 where it is flat.
// Where a component is not a number, both are `missing` if either is that
// missing value (the same low bits), else NaN.
void slope_and_aspect(double dx, double dy, double missing, double* slope, double* aspect);

// Writes the slope and the aspect of each of `columns` value sets at every
// query of a run, from the gradient (d = 2) the run got at `gradients`, to
// `terrain`: the slope where a gradient's first component would go there,
// the aspect where its second would. The places may be the same: each query
// reads its gradient before it writes.
class Terrain {
 public:
  Terrain(const Gradient_places& gradients, const Gradient_places& terrain,
          std::ptrdiff_t columns, double missing)
      : gradients_(gradients), terrain_(terrain), columns_(columns), missing_(missing) {}

  void operator()(const Locations& run) const;

 private:
  Gradient_places gradients_, terrain_;
  std::ptrdiff_t columns_;
  double missing_;
};

// The gradients with a query's components side by side into the m x d x
// columns array of R, on up to `threads` threads; each set's components
// begin `set_step` places after the last set's in `array` (m d in R's
// array).
void components_apart(const double* by_query, std::ptrdiff_t m, int d, std::ptrdiff_t columns,
                      double* array, std::ptrdiff_t set_step, int threads, Poll& poll);

}  // namespace tavrel

#endif
