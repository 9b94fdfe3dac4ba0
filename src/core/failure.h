// The failure of a call that the core itself reports.
#ifndef TAVREL_CORE_FAILURE_H
#define TAVREL_CORE_FAILURE_H

#include <stdexcept>

namespace tavrel {

// "Bad matrix" and its kind; the boundary turns it into an R error.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavrel

#endif
