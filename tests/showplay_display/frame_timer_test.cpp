// The retrace-locked frame timer: its counts, the frame spacing per rate, the BIOS clock, and
// the calibration.
#include "showplay/display/frame_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "showplay/anim/playback.h"
#include "showplay/control/show.h"
#include "showplay/display/palette.h"

namespace showplay {
namespace {

class FrameTimerTest : public ::testing::Test {
 protected:
  pc::Machine machine_;
  pc::MachineScope scope_{machine_};
  Show show_;
};

// A row of a table: a machine of its own, a fresh show, the timer calibrated and the rate set.
struct RateRun {
  explicit RateRun(std::uint16_t rate) {
    calibrateTimer();
    setFrameRate(rate);
  }
  pc::Machine machine;
  pc::MachineScope scope{machine};
  Show show;
};

TEST_F(FrameTimerTest, CalibrationMeasuresTheVideoFrame) {
  calibrateTimer();
  // 25.175 MHz / (800 x 449) is 17,024.6 timer clocks a frame.
  EXPECT_NEAR(frameTimer().framePeriodClocks, 17025, 4);
  EXPECT_EQ(frameTimer().firstPartClocks, frameTimer().framePeriodClocks * 11 / 16);
  EXPECT_EQ(machine_.pit().count(), 0xFFFFu) << "then the timer runs with 0FFFFh";
  EXPECT_TRUE(machine_.interruptsEnabled());
}

TEST_F(FrameTimerTest, EachPhaseProgramsItsCount) {
  // With the 70 Hz defaults: retrace phase 11718, free running 17035, frame step 4527.
  setFrameRate(20);
  int steps = 0;
  frameTimer().frameStep = [&] { ++steps; };
  installTimer(animTimerHandler, playbackState().animFramePeriod25000ths);
  pc::InterruptVector handler = machine_.cpu().vector(8);
  std::vector<std::uint32_t> counts;
  machine_.cpu().setVector(8, pc::InterruptVector([&] {
                             handler();
                             counts.push_back(machine_.pit().count());
                           }));
  machine_.advance(pc::kClocksPerSecond / 2);
  ASSERT_GT(steps, 5);
  auto has = [&](std::uint32_t count) {
    return std::find(counts.begin(), counts.end(), count) != counts.end();
  };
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
  const Case cases[] = {{70, 1},        {50, 1}, {35, 1}, {30, 4.0 / 3}, {20, 2.5},
                        {15, 11.0 / 3}, {10, 6}, {5, 13}, {1, 69}};
  for (const Case& c : cases) {
    RateRun run(c.rate);
    pc::Machine& m = run.machine;
    std::vector<std::int64_t> retraces;
    frameTimer().frameStep = [&] { retraces.push_back(pc::Vga::retracesBefore(m.now())); };
    installTimer(animTimerHandler, playbackState().animFramePeriod25000ths);
    m.advance(60 * pc::kClocksPerSecond);
    removeTimer();
    ASSERT_GT(retraces.size(), 20u) << c.rate;
    // Leave out the start, which waits for the first countdown.
    double between = static_cast<double>(retraces.back() - retraces[10]) /
                     static_cast<double>(retraces.size() - 11);
    EXPECT_NEAR(between, c.videoFramesBetween, 0.05) << "rate " << c.rate;
    for (std::size_t i = 11; i < retraces.size(); ++i) {
      ASSERT_GE(retraces[i] - retraces[i - 1], 1)
          << "at most one frame a video frame, rate " << c.rate;
    }
  }
}

TEST_F(FrameTimerTest, TheBiosClockKeepsTimeUnderTheFrameTimerAndThroughAPause) {
  calibrateTimer();
  setFrameRate(15);
  frameTimer().frameStep = [] {};
  std::uint32_t start = machine_.bios().tickCount();
  pc::Clocks from = machine_.now();
  installTimer(animTimerHandler, playbackState().animFramePeriod25000ths);
  machine_.advance(200 * pc::kClocksPerSecond);
  frameTimer().framesHeld = true;  // paused for 200 seconds
  machine_.advance(200 * pc::kClocksPerSecond);
  frameTimer().framesHeld = false;
  machine_.advance(200 * pc::kClocksPerSecond);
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
  installTimer(animTimerHandler, playbackState().animFramePeriod25000ths);
  machine_.advance(2 * pc::kClocksPerSecond);
  removeTimer();
  EXPECT_EQ(deepest, 1);
  EXPECT_GT(steps, 10);
  EXPECT_NEAR(static_cast<double>(machine_.bios().tickCount() - ticks), 2 * 18.2, 2.0);
}

// The start of the last retrace at or before `t`.
pc::Clocks retraceBefore(pc::Clocks t) {
  return pc::Vga::nextRetraceStart(t - 17000);
}

TEST_F(FrameTimerTest, PaletteLoadsInTheFrameStepKeepItsSchedule) {
  struct Case {
    std::uint16_t rate;
    int longestGap;  // video frames between frames, from the spacing table
  };
  const Case cases[] = {{70, 1}, {35, 1}, {30, 2}, {10, 6}, {1, 69}};
  for (const Case& c : cases) {
    RateRun run(c.rate);
    pc::Machine& m = run.machine;
    // A frame step that loads the whole DAC twice, as the first frame with black first does,
    // at every third frame.
    std::vector<pc::Clocks> steps;
    frameTimer().frameStep = [&] {
      steps.push_back(m.now());
      if (steps.size() % 3 == 1) {
        loadPalette(blackPalette());
        loadPalette(showPalette());
      }
    };
    startFrameTimer();
    // The retrace phases: when each was entered and when it returned.
    std::vector<std::pair<pc::Clocks, pc::Clocks>> retracePhases;
    pc::InterruptVector handler = m.cpu().vector(8);
    m.cpu().setVector(8, pc::InterruptVector([&] {
                        bool retracePhase = frameTimer().phaseToggle == 1;
                        pc::Clocks entered = m.now();
                        handler();
                        if (retracePhase) retracePhases.emplace_back(entered, m.now());
                      }));
    // Played, paused for three seconds, played again.
    m.advance(6 * pc::kClocksPerSecond);
    pauseFrameTimer();
    std::size_t beforePause = steps.size();
    m.advance(3 * pc::kClocksPerSecond);
    EXPECT_EQ(steps.size(), beforePause) << "rate " << c.rate << ": no frame step while paused";
    resumeFrameTimer();
    m.advance(6 * pc::kClocksPerSecond);
    m.cpu().setVector(8, handler);
    stopFrameTimer();

    ASSERT_GT(steps.size(), 6u) << c.rate;
    // Every frame step, the first too and those after the loads and the pause, begins 11/16 of a
    // frame after a retrace began; a step after free-running video frames earlier by up to
    // 10 clocks for each of them (before the first step, two more than between frames).
    const int firstPart = frameTimer().firstPartClocks;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      auto phase = static_cast<int>(steps[i] - retraceBefore(steps[i]));
      EXPECT_LE(phase, firstPart + 40) << "rate " << c.rate << ", step " << i;
      EXPECT_GE(phase, firstPart - 11 * (c.longestGap + 1) - 40)
          << "rate " << c.rate << ", step " << i;
    }
    // Each retrace phase but the first (which comes on the BIOS's schedule) comes shortly before
    // the retrace and returns as soon as it has begun.
    ASSERT_GT(retracePhases.size(), 2u);
    for (std::size_t i = 1; i < retracePhases.size(); ++i) {
      auto [entered, left] = retracePhases[i];
      EXPECT_LT(pc::Vga::nextRetraceStart(entered) - entered, 1600)
          << "rate " << c.rate << ", phase " << i;
      EXPECT_LT(left - entered, 1700) << "rate " << c.rate << ", phase " << i;
    }
  }
}

}  // namespace
}  // namespace showplay
