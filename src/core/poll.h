// How long loops of the core let their caller stop them.
#ifndef TAVREL_CORE_POLL_H
#define TAVREL_CORE_POLL_H

namespace tavrel {

// Calls `check` every `period` units of work; `check` stops the work by
// throwing. A step that costs more than a unit says so with its weight. The
// countdown is inline, so a poll per query costs a decrement.
class Poll {
 public:
  typedef void (*Check)(void* context);

  Poll(Check check, void* context) : check_(check), context_(context) {}

  // Checks at once, for a caller that waits rather than works.
  void now() {
    countdown_ = period;
    check_(context_);
  }

  void operator()(unsigned weight = 1) {
    if (weight < countdown_) {
      countdown_ -= weight;
    } else {
      countdown_ = period;
      check_(context_);
    }
  }

 private:
  static constexpr unsigned period = 4096;

  Check check_;
  void* context_;
  unsigned countdown_ = period;
};

}  // namespace tavrel

#endif
