// What a query outside the domain gets, in the order of the rules, for any
// structure: the nearest point of the domain's boundary where it lies within
// the tolerance, else what the rule gives ("boundary": that point, "linear":
// the extension of the simplex that holds it, "nearest": the nearest
// sample), else nothing.
//
// The rules wrap a structure (see driver.h) as it is and add its
// locate_outside(); they derive from it, so that what builds, tiles and
// lists structures takes the wrapped one as any other, and they read it
// through its public members only. The structure names its search of the
// boundary, `Structure::Boundary`, which the rules keep in each walk with
// the room it needs:
//   Boundary(const Structure&)  a search, made once per walk;
//   extends_linearly            (constexpr) whether "linear" is a rule there;
//   b.start(q, walk, slot, outside)
//                               whether the rules may give q anything, right
//                               after the location found none;
//   b.unwalked(q, outside)      (const, on any thread) whether they give q
//                               nothing without a walk there, as start()
//                               would find;
//   b.nearest(q, walk, slot, within)
//                               true, with the corners and weights of the
//                               boundary's nearest point in `slot`, where it
//                               lies within `within` of q (at any distance
//                               when `within` < 0), in q's units;
//   b.distance(), b.within(tolerance)
//                               that point's distance, and whether it lies
//                               within the tolerance, as nearest() judged;
//   b.extend_linearly(q, walk, slot), b.nearest_sample(q, walk, slot).
#ifndef TAVREL_CORE_OUTSIDE_RULES_H
#define TAVREL_CORE_OUTSIDE_RULES_H

#include "locations.h"
#include "query_order.h"

namespace tavrel {

template <class Structure>
class Outside_rules : public Structure {
 public:
  typedef typename Structure::Boundary Boundary;

  struct Walk : Structure::Walk {
    explicit Walk(const Outside_rules& rules) : Structure::Walk(rules), boundary(rules) {}
    Boundary boundary;
  };

  using Structure::Structure;

  // The queries the rules give nothing without a walk, which the walk's
  // order need not hold (see driver.h): none where a rule or the distance
  // is asked for.
  Query_filter unwalked(const Outside& outside) const {
    if (outside.rule != Outside::Rule::none || outside.distance) return Query_filter();
    return [boundary = Boundary(*this), outside](const double* q) {
      return boundary.unwalked(q, outside);
    };
  }

  // For q outside the domain, right after locate() found none.
  void locate_outside(const double* q, Walk& walk, const Slot& slot,
                      const Outside& outside) const {
    Boundary& b = walk.boundary;
    if (!b.start(q, walk, slot, outside)) return;
    const bool boundary = outside.rule == Outside::Rule::boundary,
               linear = Boundary::extends_linearly && outside.rule == Outside::Rule::linear;
    // The whole search where the rule or the distance needs it, else only
    // as far as the tolerance reaches.
    const bool whole = boundary || linear || outside.distance;
    if ((whole || outside.tolerance >= 0) &&
        b.nearest(q, walk, slot, whole ? -1 : outside.tolerance)) {
      *slot.distance = b.distance();
      // Within the tolerance a query is on the boundary, whatever the rule.
      if (b.within(outside.tolerance)) {
        *slot.how = How::tolerance;
        return;
      }
      if (boundary || linear) {
        *slot.how = boundary ? How::boundary : How::linear;
        if constexpr (Boundary::extends_linearly) {
          if (linear) b.extend_linearly(q, walk, slot);
        }
        return;
      }
      *slot.corners = 0;  // searched for the distance only
    }
    if (outside.rule == Outside::Rule::nearest) {
      b.nearest_sample(q, walk, slot);
      *slot.how = How::nearest;
    }
  }
};

}  // namespace tavrel

#endif
