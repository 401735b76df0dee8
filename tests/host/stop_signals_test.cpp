// The signals that end a run: the first asks, a second or half a second later stops.
#include "host/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

namespace host {
namespace {

// Polls the flag once a millisecond for at most ten seconds, so a stop that never comes fails the
// test instead of hanging it.
bool becomesTrue(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Read once more, so that a flag set just as the deadline passes still counts.
  return flag.load();
}

TEST(StopSignals, TheFirstSignalAsksToQuitAndAStopFollowsAfterTheGraceOrAtOnceOnASecond) {
  for (int second : {0, SIGTERM}) {
    for (int first : {SIGINT, SIGTERM, SIGHUP}) {
      // A new object for each pass: the next raise must count as a first signal again.
      StopSignals signals;
      pc::StopRequest& request = signals.request();
      EXPECT_EQ(signals.received(), 0);
      EXPECT_FALSE(request.quit.load());
      ::raise(first);
      EXPECT_TRUE(request.quit.load()) << first;
      EXPECT_EQ(signals.received(), first);
      // The shell's convention for a run ended by a signal: SIGINT, 2, gives 130 and SIGTERM, 15,
      // gives 143.
      EXPECT_EQ(request.status.load(), 128 + first);
      if (second != 0) {
        ::raise(second);
        EXPECT_TRUE(request.now.load()) << "at once on a second signal";
        EXPECT_EQ(signals.received(), first) << "the first one is the run's";
      } else {
        // Read straight after the raise, since the flag turns true by itself once the grace is
        // over.
        EXPECT_FALSE(request.now.load()) << "the program has its half second to end";
        EXPECT_TRUE(becomesTrue(request.now)) << "then it is stopped";
      }
    }
  }
}

}  // namespace
}  // namespace host
