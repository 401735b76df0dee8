// The retrace-locked frame timer: its counts, the frame spacing per rate, the BIOS clock, and
// the calibration.
#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "showplay/anim/playback.h"
#include "showplay/control/show.h"
#include "showplay/display/frame_timer.h"

namespace showplay {
namespace {

class FrameTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { resetShow(); }
  void TearDown() override { resetShow(); }

  pc::Machine machine_;
  pc::MachineScope scope_{machine_};
};

TEST_F(FrameTimerTest, CalibrationMeasuresTheVideoFrame) {
  calibrateTimer();
  // 25.175 MHz / (800 x 449) is 17,024.6 timer clocks a frame.
  EXPECT_NEAR(frameTimer().framePeriodTicks, 17025, 4);
  EXPECT_EQ(frameTimer().firstPartTicks, frameTimer().framePeriodTicks * 11 / 16);
  EXPECT_EQ(machine_.pit().count(), 0xFFFFu) << "then the timer runs with 0FFFFh";
  EXPECT_TRUE(machine_.interruptsEnabled());
}

TEST_F(FrameTimerTest, EachPhaseProgramsItsCount) {
  // With the 70 Hz defaults: retrace phase 11718, free running 17035, frame step 4527.
  setFrameRate(20);
  int steps = 0;
  frameTimer().frameStep = [&] { ++steps; };
  installTimer(animTimerHandler);
  pc::InterruptVector handler = machine_.cpu().vector(8);
  std::vector<std::uint32_t> counts;
  machine_.cpu().setVector(8, pc::InterruptVector([&] {
    handler();
    counts.push_back(machine_.pit().count());
  }));
  machine_.advance(pc::kClocksPerSecond / 2);
  ASSERT_GT(steps, 5);
  auto has = [&](std::uint32_t count) { return std::find(counts.begin(), counts.end(), count) != counts.end(); };
  EXPECT_TRUE(has(11718));
  EXPECT_TRUE(has(17035));
  EXPECT_TRUE(has(4527));
  machine_.cpu().setVector(8, handler);
  removeTimer();
  EXPECT_EQ(machine_.pit().count(), 0xFFFFu) << "not 0 (65536)";
  EXPECT_FALSE(machine_.cpu().vector(8) == handler) << "the BIOS vector is back";
}

TEST_F(FrameTimerTest, FramesFollowEachOtherAsTheRateAsks) {
  struct Case {
    std::uint16_t rate;
    double videoFramesBetween;
  };
  const Case cases[] = {{70, 1}, {50, 1}, {35, 1},  {30, 4.0 / 3},
                        {20, 2.5}, {15, 11.0 / 3}, {10, 6}, {5, 13}, {1, 69}};
  for (const Case& c : cases) {
    resetShow();
    pc::Machine m;
    pc::MachineScope scope(m);
    calibrateTimer();
    setFrameRate(c.rate);
    std::vector<std::int64_t> retraces;
    frameTimer().frameStep = [&] { retraces.push_back(pc::Vga::retracesBefore(m.now())); };
    installTimer(animTimerHandler);
    m.advance(60 * pc::kClocksPerSecond);
    removeTimer();
    ASSERT_GT(retraces.size(), 20u) << c.rate;
    // Leave out the start, which waits for the first countdown.
    double between = static_cast<double>(retraces.back() - retraces[10]) / static_cast<double>(retraces.size() - 11);
    EXPECT_NEAR(between, c.videoFramesBetween, 0.05) << "rate " << c.rate;
    for (std::size_t i = 11; i < retraces.size(); ++i) {
      ASSERT_GE(retraces[i] - retraces[i - 1], 1) << "at most one frame a video frame, rate " << c.rate;
    }
  }
}

TEST_F(FrameTimerTest, TheBiosClockKeepsTimeUnderTheFrameTimer) {
  calibrateTimer();
  setFrameRate(15);
  frameTimer().frameStep = [] {};
  std::uint32_t start = machine_.bios().tickCount();
  pc::Clocks from = machine_.now();
  installTimer(animTimerHandler);
  machine_.advance(600 * pc::kClocksPerSecond);
  removeTimer();
  double expected = static_cast<double>(machine_.now() - from) / 65536.0;
  EXPECT_NEAR(static_cast<double>(machine_.bios().tickCount() - start), expected, 3.0);
}

TEST_F(FrameTimerTest, ALongFrameStepIsNotEnteredAgain) {
  calibrateTimer();
  setFrameRate(70);
  int depth = 0;
  int deepest = 0;
  int steps = 0;
  frameTimer().frameStep = [&] {
    ++steps;
    deepest = std::max(deepest, ++depth);
    machine_.advance(3 * 17025);  // three video frames: the phases go on inside it
    --depth;
  };
  std::uint32_t ticks = machine_.bios().tickCount();
  installTimer(animTimerHandler);
  machine_.advance(2 * pc::kClocksPerSecond);
  removeTimer();
  EXPECT_EQ(deepest, 1);
  EXPECT_GT(steps, 10);
  EXPECT_NEAR(static_cast<double>(machine_.bios().tickCount() - ticks), 2 * 18.2, 2.0);
}

}  // namespace
}  // namespace showplay
