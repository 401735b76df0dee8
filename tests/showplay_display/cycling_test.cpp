// Colour cycling: which ranges step, how they rotate, and the DAC loads they make.
#include "showplay/display/cycling.h"

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/ports.h"
#include "showplay/control/show.h"
#include "showplay/control/show_state.h"
#include "showplay/display/frame_timer.h"

namespace showplay {
namespace {

class CyclingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entryColours().cycleFlag = 1;
    // Entry i holds red i x 4 (6-bit i in the DAC copy).
    for (int i = 0; i < 256; ++i)
      showPalette()[static_cast<std::size_t>(i)].red = static_cast<std::uint8_t>(i * 4 % 256);
  }

  std::uint8_t copyRed(int i) {
    return cyclingState().cyclePalette[static_cast<std::size_t>(i)].red;
  }

  pc::Machine machine_;
  pc::MachineScope scope_{machine_};
  Show show_;
};

TEST_F(CyclingTest, RatesStepAtTheirShareOfTicks) {
  struct Case {
    std::uint16_t rate;
    int steps;  // in 16 ticks
  };
  for (Case c : {Case{16384, 16}, Case{8192, 8}, Case{4096, 4}, Case{0, 0}}) {
    currentCycleRanges() = {};
    currentCycleRanges()[0] = {0, c.rate, 0, 1, 2};
    cyclingState() = {};
    startCycling(false);
    int steps = 0;
    for (int tick = 0; tick < 16; ++tick) {
      std::uint8_t before = copyRed(1);
      cycleStep();
      if (copyRed(1) != before) ++steps;
    }
    EXPECT_EQ(steps, c.steps) << "rate " << c.rate;
    stopCycling();
  }
}

TEST_F(CyclingTest, ForwardAndReverseRotation) {
  currentCycleRanges()[0] = {0, 16384, 0, 10, 12};
  currentCycleRanges()[1] = {0, 16384, 2, 20, 22};
  startCycling(false);
  cycleStep();
  // 10..12 held A, B, C (10, 11, 12): forward gives C, A, B; reverse gives B, C, A.
  EXPECT_EQ(copyRed(10), 12);
  EXPECT_EQ(copyRed(11), 10);
  EXPECT_EQ(copyRed(12), 11);
  EXPECT_EQ(copyRed(20), 21);
  EXPECT_EQ(copyRed(21), 22);
  EXPECT_EQ(copyRed(22), 20);
  EXPECT_EQ(showPalette()[10].red, 40) << "the palette itself never changes";
}

TEST_F(CyclingTest, RangesThatDoNotTakePartNeverStep) {
  currentCycleRanges()[0] = {0, 16384, 2, 7, 7};    // one entry
  currentCycleRanges()[1] = {0, 0, 0, 30, 40};      // no rate
  currentCycleRanges()[2] = {0, 16384, 0, 50, 45};  // bounds the wrong way round
  EXPECT_FALSE(anyRangeActive());
  startCycling(false);
  auto dac = machine_.vga().dac();
  for (int i = 0; i < 5; ++i) cycleStep();
  EXPECT_EQ(machine_.vga().dac(), dac) << "no DAC load";
  EXPECT_EQ(copyRed(30), 30);
  EXPECT_EQ(copyRed(45), 45);
}

TEST_F(CyclingTest, OneDacLoadCoversEveryRangeThatStepped) {
  currentCycleRanges()[0] = {0, 16384, 0, 5, 9};
  currentCycleRanges()[1] = {0, 16384, 0, 20, 30};
  startCycling(false);
  machine_.out(pc::port::kDacWriteIndex, 0);
  for (int i = 0; i < 256 * 3; ++i) machine_.out(pc::port::kDacData, 0x3F);
  cycleStep();
  const auto& dac = machine_.vga().dac();
  EXPECT_EQ(dac[4 * 3], 0x3F);
  EXPECT_EQ(dac[5 * 3], 9) << "rotated";
  EXPECT_EQ(dac[15 * 3], 15) << "entries between the ranges are loaded too";
  EXPECT_EQ(dac[30 * 3], 29);
  EXPECT_EQ(dac[31 * 3], 0x3F);
}

TEST_F(CyclingTest, OffWhenTheEntrySaysSo) {
  currentCycleRanges()[0] = {0, 16384, 0, 5, 9};
  EXPECT_TRUE(anyRangeActive());
  entryColours().cycleFlag = 0;
  EXPECT_FALSE(anyRangeActive());
}

TEST_F(CyclingTest, ItsOwnHandlerStepsAtEveryBiosTick) {
  currentCycleRanges()[0] = {0, 16384, 0, 1, 4};
  std::uint32_t ticks = machine_.bios().tickCount();
  startCycling(true);
  EXPECT_TRUE(machine_.cpu().vector(8) != pc::InterruptVector());
  machine_.advance(4 * 65536 + 100);
  // Four ticks: the range of four entries is back where it started, and the BIOS counted them.
  EXPECT_EQ(machine_.bios().tickCount() - ticks, 4u);
  EXPECT_EQ(copyRed(1), 1);
  machine_.advance(65536);
  EXPECT_EQ(copyRed(1), 4);
  EXPECT_EQ(machine_.vga().dac()[1 * 3], 4);
  stopCycling();
  EXPECT_FALSE(cyclingState().cyclingRunning);
  EXPECT_EQ(machine_.pit().count(), 0xFFFFu);
}

}  // namespace
}  // namespace showplay
