#pragma once
// The state of a program's run, in one object that the run owns (showplay's Show, fmtune's
// Player): each part of it is bound while that object lives, so that a new run is a new object
// and two runs never see each other's state. A module reaches its own part by the part's type,
// without knowing the object that holds it, as program code reaches the machine.
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace pc {

template <typename Part>
class RunState {
 public:
  static Part& get() {
    if (current_ == nullptr) {
      // No run is bound: the program's code was called outside one, a program fault.
      std::fputs("the program's state used outside its run\n", stderr);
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

// The parts of a run, each bound from construction to destruction (and what was bound before
// bound again after).
template <typename... Part>
class RunParts {
 public:
  RunParts() = default;
  RunParts(const RunParts&) = delete;
  RunParts& operator=(const RunParts&) = delete;
  ~RunParts() { (RunState<Part>::bind(std::get<Part*>(previous_)), ...); }

 private:
  std::tuple<Part...> parts_{};
  std::tuple<Part*...> previous_{RunState<Part>::bind(&std::get<Part>(parts_))...};
};

}  // namespace pc
