#pragma once
// Every part of the show's state belongs to one run: the run's Show (showplay/control/show.h)
// owns them all and binds each for as long as it lives, so that a new run is a new Show and two
// runs never see each other's state. A module below the show reaches its part through the
// binding of the part's type, without knowing the Show.
#include <cstdio>
#include <cstdlib>

namespace showplay {

template <typename Part>
class RunState {
 public:
  static Part& get() {
    if (current_ == nullptr) {
      // No run is bound: code of the show was called outside one, a program fault.
      std::fputs("showplay: the show's state used with no show running\n", stderr);
      std::abort();
    }
    return *current_;
  }
  // Binds `part` (or nothing) and answers what was bound before.
  static Part* bind(Part* part) {
    Part* previous = current_;
    current_ = part;
    return previous;
  }

 private:
  static inline thread_local Part* current_ = nullptr;
};

}  // namespace showplay
