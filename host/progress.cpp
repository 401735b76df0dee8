/*
 * Keeps one status line current on a terminal by overwriting it in place. A sync repaints the line
 * when kInterval of wall time has passed, or, once the run's end is in reach, erases it and makes
 * later syncs do nothing.
 */
#include "host/progress.h"

namespace host {

std::string progressText(double doneSeconds, double durationSeconds, double speed) {
  char text[96];
  std::snprintf(text, sizeof text, "%.1f of %.0f virtual seconds, %.1f x real time", doneSeconds,
                durationSeconds, speed);
  return text;
}

std::string defaultDurationNote(const std::string& programName, double durationSeconds) {
  char text[160];
  std::snprintf(text, sizeof text,
                "%s: the recording ended at %.0f virtual seconds, the default end (--duration "
                "sets another)\n",
                programName.c_str(), durationSeconds);
  return text;
}

// next_ starts equal to start_, so the first show paints without waiting; it reads start_, which
// must therefore stay declared before it.
Progress::Progress(std::FILE* out, const std::string& programName, double durationSeconds)
    : out_(out),
      programName_(programName),
      durationSeconds_(durationSeconds),
      start_(WallClock::now()),
      next_(start_) {}

Progress::~Progress() {
  clear();
}

void Progress::sync(pc::Machine& machine, pc::Clocks until) {
  if (done_) return;
  // The run ends at `until`, and what the program says as it ends belongs on a line of its own.
  if (until >= pc::secondsToClocks(durationSeconds_)) {
    clear();
    done_ = true;
    return;
  }
  show(machine.now(), WallClock::now());
}

void Progress::clear() {
  if (shown_) std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

void Progress::show(pc::Clocks virtualNow, WallClock::time_point wallNow) {
  if (wallNow < next_) return;
  // Counted from this call rather than from the old next_, so a long gap between syncs is not
  // followed by a burst of repaints.
  next_ = wallNow + kInterval;
  const double done = static_cast<double>(virtualNow) / pc::kClocksPerSecond;
  const double wall = std::chrono::duration<double>(wallNow - start_).count();
  // The erase after the text removes the tail of a longer earlier line. With 12.5 virtual seconds
  // done in 0.25 wall seconds the speed reads 50.0; zero elapsed time gives 0 instead of a
  // division by zero.
  std::fprintf(out_, "\r%s: %s\033[K", programName_.c_str(),
               progressText(done, durationSeconds_, wall > 0 ? done / wall : 0).c_str());
  std::fflush(out_);
  shown_ = true;
}

}  // namespace host
