// The tempo timer: divisors for tempos, installation and removal, the tick rate, the catching up
// after a long sequencer call, and the BIOS clock kept over a long run.
#include "fmtune/tempo_timer.h"

#include <gtest/gtest.h>

#include "fmtune_fixture.h"

namespace fmtune {
namespace {

TEST(TempoDivisor, TicksPerSecondFromTempoAndTicksPerBeat) {
  struct Case {
    std::uint16_t tempo;
    std::uint8_t ticksPerBeat;
    std::uint16_t divisor;
  };
  const Case cases[] = {
      {120, 48, 12428},     // 96 ticks a second
      {30, 24, 62799},      // 12 a second, raised to 19
      {60, 18, 62799},      // 18, raised
      {1140, 1, 62799},     // exactly 19
      {1200, 1, 59659},     // 20
      {0, 1, 0},            // the standard rate
      {1, 1, 0},            // 1/60 tick a second rounds to 0: the standard rate too
      {600, 100, 1193},     // 1000 a second
      {65535, 255, 72},     // 278,523 a second, of which 16 bits are kept: 16,379
      {15420, 255, 18},     // 65,535 a second, the fastest
      {15421, 255, 62799},  // 65,538 a second, whose low 16 bits are 2: raised to 19
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tempo << " x " << int(c.ticksPerBeat));
    EXPECT_EQ(tempoDivisor(c.tempo, c.ticksPerBeat), c.divisor);
  }
}

class TempoTimerTest : public testing::FmtuneTest {
 protected:
  // Runs virtual time to the next timer interrupt and a little past it.
  void nextInterrupt() { machine_.advanceTo(machine_.pit().nextEdge() + 1); }
};

TEST_F(TempoTimerTest, InstallHooksInt8AndRemovePutsBackTheVectorAndTheStandardRate) {
  pc::InterruptVector bios = machine_.cpu().vector(8);
  timerInstall();
  EXPECT_FALSE(machine_.cpu().vector(8) == bios);
  EXPECT_TRUE(tempoTimer().previousVector == bios);
  setTempo(120, 48);
  nextInterrupt();
  nextInterrupt();
  EXPECT_EQ(machine_.pit().count(), 12428u);
  timerRemove();
  nextInterrupt();
  nextInterrupt();
  EXPECT_TRUE(machine_.cpu().vector(8) == bios);
  EXPECT_EQ(machine_.pit().count(), pc::Pit::kStandardCount);
}

TEST_F(TempoTimerTest, TheSequencerRunsAtTheTickRateAndTheBiosClockKeepsTime) {
  timerInstall();
  int calls = 0;
  tempoTimer().sequencerStep = [&] {
    ++calls;
    return std::uint16_t{1};
  };
  setTempo(120, 48);
  setCountdown(1);
  nextInterrupt();  // the new count takes effect at this edge
  calls = 0;
  std::uint32_t ticksBefore = machine_.bios().tickCount();
  pc::Clocks start = machine_.now();
  machine_.advance(10 * pc::kClocksPerSecond);
  EXPECT_NEAR(calls, 10 * pc::kClocksPerSecond / 12428.0, 1.0);
  double biosTicks = static_cast<double>(machine_.now() - start) / 65536.0;
  EXPECT_NEAR(machine_.bios().tickCount() - ticksBefore, biosTicks, 1.0);
  timerRemove();
}

TEST_F(TempoTimerTest, TheSavedHandlerRunsWhereTheAccumulatorWraps) {
  int chained = 0;
  pc::InterruptVector bios = machine_.cpu().vector(8);
  machine_.cpu().setVector(8, pc::InterruptVector([&] {
                             ++chained;
                             bios();
                           }));
  timerInstall();
  tempoTimer().sequencerStep = [] { return std::uint16_t{1000}; };
  setTimerRate(12428);
  nextInterrupt();
  chained = 0;
  tempoTimer().accumulator = 0;
  const int interrupts = 5270;
  for (int i = 0; i < interrupts; ++i) nextInterrupt();
  EXPECT_EQ(chained, interrupts * 12428 / 65536) << "about one interrupt in 5.27";
  // At the standard rate every interrupt goes on.
  setTempo(0, 1);
  nextInterrupt();
  chained = 0;
  for (int i = 0; i < 50; ++i) nextInterrupt();
  EXPECT_EQ(chained, 50);
  EXPECT_TRUE(tempoTimer().chainAlways);
  timerRemove();
}

TEST_F(TempoTimerTest, TicksMissedDuringALongCallAreMadeUp) {
  struct Case {
    std::uint16_t firstReturns;
    int secondCallAfter;  // interrupts after the first call began
  };
  // Three interrupts arrive during the first call: with 2 ticks due the next call comes at
  // once, with 5 ticks due two interrupts later.
  const Case cases[] = {{2, 3}, {5, 5}, {3, 3}, {4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstReturns);
    resetTempoTimer();
    timerInstall();
    setTimerRate(12428);
    nextInterrupt();
    std::vector<pc::Clocks> callTimes;
    int depth = 0;
    int deepest = 0;
    tempoTimer().sequencerStep = [&] {
      deepest = std::max(deepest, ++depth);
      callTimes.push_back(machine_.now());
      std::uint16_t due = 100;
      if (callTimes.size() == 1) {
        machine_.advance(3 * 12428);
        due = c.firstReturns;
      }
      --depth;
      return due;
    };
    setCountdown(1);
    for (int i = 0; i < 12 && callTimes.size() < 2; ++i) nextInterrupt();
    ASSERT_EQ(callTimes.size(), 2u);
    EXPECT_EQ((callTimes[1] - callTimes[0] + 12428 / 2) / 12428, c.secondCallAfter);
    EXPECT_EQ(deepest, 1) << "the busy flag keeps the sequencer from running twice";
    timerRemove();
  }
}

TEST_F(TempoTimerTest, TheBiosClockOverAnHourOfTempoChanges) {
  timerInstall();
  std::uint16_t tempos[] = {120, 300, 45, 0, 1000};
  int call = 0;
  tempoTimer().sequencerStep = [&] {
    // A new tempo every 500 calls.
    if (++call % 500 == 0) setTempo(tempos[(call / 500) % 5], 24);
    return std::uint16_t{1};
  };
  setTempo(120, 24);
  setCountdown(1);
  std::uint32_t ticksBefore = machine_.bios().tickCount();
  pc::Clocks start = machine_.now();
  machine_.advance(3600 * pc::kClocksPerSecond);
  double expected = static_cast<double>(machine_.now() - start) / 65536.0;
  // Each tempo change loses at most the part of one divisor not yet summed.
  EXPECT_NEAR(machine_.bios().tickCount() - ticksBefore, expected, 2.0);
  EXPECT_GT(call, 3600 * 19);
  timerRemove();
}

}  // namespace
}  // namespace fmtune
