#pragma once
// What a headless recording says on a terminal while it runs: one line, rewritten in place a few
// times a second, of the virtual seconds done out of the run's duration and how many times faster
// than real time they go. Nothing is said where standard error is not a terminal: a script's log
// gets no carriage returns.
#include <chrono>
#include <cstdio>
#include <string>

#include "pc/machine.h"

namespace host {

// "12.5 of 600 virtual seconds, 48.0 x real time"
std::string progressText(double doneSeconds, double durationSeconds, double speed);

// The note at the start of a recording given no --duration.
std::string defaultDurationNote(const std::string& programName, double durationSeconds);

class Progress final : public pc::HostLink {
 public:
  using WallClock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{250};

  // Writes to `out`, which is a terminal.
  Progress(std::FILE* out, const std::string& programName, double durationSeconds);
  // Clears the line, so that what the program and the recorders say next starts on a clean one.
  ~Progress() override;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // At poll points: the line, when it is due; cleared for good once the run reaches its end.
  void sync(pc::Machine& machine, pc::Clocks until) override;
  void show(pc::Clocks virtualNow, WallClock::time_point wallNow);

 private:
  // Back to the start of the line, and the line erased.
  void clear();

  std::FILE* out_;
  std::string programName_;
  double durationSeconds_;
  WallClock::time_point start_;
  WallClock::time_point next_;
  bool shown_ = false;
  bool done_ = false;
};

}  // namespace host
