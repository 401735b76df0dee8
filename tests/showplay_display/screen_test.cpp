// The screen and the palette: DAC loads, the frame buffers, the block helpers, multiply-divide.
#include "showplay/display/screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "pc/ports.h"
#include "showplay/anim/playback.h"
#include "showplay/control/show.h"
#include "showplay/display/frame_buffer.h"
#include "showplay/display/palette.h"

namespace showplay {
namespace {

// Each test gets a machine and a show of its own. The members are built in the order written, so
// scope_ and show_ must stay below machine_, and destruction runs the other way round, with the
// machine going last.
class ScreenTest : public ::testing::Test {
 protected:
  pc::Machine machine_;
  pc::MachineScope scope_{machine_};
  Show show_;
};

TEST_F(ScreenTest, PaletteReachesTheDacDividedByFourInTheRetrace) {
  Palette palette{};
  // An entry stores blue first while the DAC array holds red first, so the checks read the bytes
  // in reverse. The division drops the fraction: 3 becomes 0 and 255 becomes 63.
  palette[0] = {255, 128, 3, 99};  // blue, green, red, unused
  palette[255] = {4, 8, 252, 0};
  pc::Clocks before = machine_.now();
  loadPalette(palette);
  const auto& dac = machine_.vga().dac();
  EXPECT_EQ(dac[0], 0) << "red 3 / 4";
  EXPECT_EQ(dac[1], 32) << "green 128 / 4";
  EXPECT_EQ(dac[2], 63) << "blue 255 / 4";
  EXPECT_EQ(dac[255 * 3], 63);
  EXPECT_EQ(dac[255 * 3 + 1], 2);
  EXPECT_EQ(dac[255 * 3 + 2], 1);
  // 768 writes at a clock each began in the retrace that followed the call.
  pc::Clocks start = machine_.now() - 1 - 768;
  EXPECT_TRUE(pc::Vga::inRetrace(start))
      << "loaded from " << start << " (called at " << before << ")";
  EXPECT_TRUE(machine_.interruptsEnabled());
}

TEST_F(ScreenTest, InterruptsWaitUntilTheDacIsLoaded) {
  std::vector<bool> flagAtInterrupt;
  int taken = 0;
  machine_.cpu().setVector(8, pc::InterruptVector([&] {
                             ++taken;
                             // The interrupt controller gives no further timer interrupt until it
                             // gets this command. Without it the count could stay at one whatever
                             // loadPalette did.
                             machine_.out(pc::port::kPicCommand, pc::port::kEndOfInterrupt);
                           }));
  machine_.out(pc::port::kPitControl, pc::port::kPitChannel0Mode3);
  machine_.out(pc::port::kPitCount0, 100);
  machine_.out(pc::port::kPitCount0, 0);  // an interrupt every 100 clocks
  int before = taken;
  loadPalette(blackPalette());
  // About 16,000 clocks of retrace wait and DAC writes pass with the flag clear: one request is
  // held and taken when the flag comes back.
  EXPECT_EQ(taken - before, 1);
}

TEST_F(ScreenTest, BlackPaletteBlanksWithoutTouchingVideoMemory) {
  // The mode comes before the test pixel because a BIOS mode set clears video memory.
  machine_.bios().setVideoMode(0x13);
  machine_.vga().memory()[123] = 44;
  loadPalette(blackPalette());
  for (std::uint8_t v : machine_.vga().dac()) ASSERT_EQ(v, 0);
  EXPECT_EQ(machine_.vga().memory()[123], 44);
}

TEST_F(ScreenTest, PaletteSpanLoadsOnlyItsRegisters) {
  Palette copy{};
  // The neighbours hold 0x3F, so a load that strayed to register 6 or 8 would show in the last two
  // checks.
  for (auto& e : copy) e = {0x3F, 0x3F, 0x3F, 0};
  // A span takes 6-bit values as they are, without the division by four: 0x41 arrives as 1 and
  // 0x82 as 2.
  copy[7] = {1 | 0x40, 2 | 0x80, 3, 0};  // bits 6 and 7 do not reach the DAC
  loadPaletteSpan(copy, 7, 7);
  const auto& dac = machine_.vga().dac();
  EXPECT_EQ(dac[7 * 3], 3);
  EXPECT_EQ(dac[7 * 3 + 1], 2);
  EXPECT_EQ(dac[7 * 3 + 2], 1);
  EXPECT_NE(dac[6 * 3], 0x3F);
  EXPECT_NE(dac[8 * 3], 0x3F);
}

TEST_F(ScreenTest, PaletteSpanSkipsTheRetraceWaitWhileTheFrameTimerRuns) {
  Palette copy{};
  frameTimer().running = true;
  machine_.advanceTo(1000);  // far from a retrace
  pc::Clocks start = machine_.now();
  loadPaletteSpan(copy, 0, 9);
  // Ten entries are 30 data writes, so 100 clocks leave no room for a wait.
  EXPECT_LT(machine_.now() - start, 100);
  frameTimer().running = false;
  start = machine_.now();
  loadPaletteSpan(copy, 0, 9);
  EXPECT_GT(machine_.now() - start, 10000) << "waited for the retrace";
}

TEST_F(ScreenTest, VideoModeAndEquipmentComeBack) {
  // Bits 4 and 5 of the equipment byte give the initial video mode: 0x31 has both set, 0x21 only
  // bit 5. Bit 0, the diskette, has to survive.
  machine_.pokeByte(0x40, 0x10, 0x31);  // monochrome initial mode and a diskette
  saveVideoMode();
  setGraphicsMode();
  EXPECT_EQ(machine_.bios().videoState().mode, 0x13);
  EXPECT_EQ(machine_.peekByte(0x40, 0x10), 0x21) << "80 x 25 colour, other bits kept";
  restoreVideoMode();
  EXPECT_EQ(machine_.bios().videoState().mode, 0x03);
  EXPECT_EQ(machine_.peekByte(0x40, 0x10), 0x31);
}

TEST_F(ScreenTest, OffscreenImageIsCopiedToTheScreen) {
  // The block is larger than the 64,000 bytes of the image, which lets the test mark a byte behind
  // it.
  std::vector<std::uint8_t> block(65520, 0);
  FrameBuffer offscreen = offscreenFrameBuffer(block);
  EXPECT_EQ(offscreen.width, 320);
  EXPECT_EQ(offscreen.height, 200);
  EXPECT_EQ((*offscreen.rowOffsets)[199], 199 * 320);
  offscreen.pixels()[0] = 1;
  offscreen.pixels()[63999] = 2;
  block[64000] = 3;  // beyond the image
  showOffscreen(block);
  EXPECT_EQ(machine_.vga().memory()[0], 1);
  EXPECT_EQ(machine_.vga().memory()[63999], 2);
  EXPECT_EQ(machine_.vga().memory()[64000], 0);
}

TEST(BlockHelpers, CopyOfNothingAndFillOfOne) {
  std::vector<std::uint8_t> a = {1, 2, 3, 4};
  std::vector<std::uint8_t> b = {9, 9, 9, 9};
  // The arguments are source and offset, destination and offset, then the count; farFill takes
  // block, offset, count and value.
  farCopy(a, 1, b, 2, 0);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{9, 9, 9, 9}));
  farCopy(a, 1, b, 2, 2);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{9, 9, 2, 3}));
  farFill(b, 3, 1, 7);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{9, 9, 2, 7}));
  farFill(b, 0, 3, 5);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{5, 5, 5, 7}));
}

TEST(BlockHelpers, OutsideTheBlockAborts) {
  std::vector<std::uint8_t> a(4);
  // Offset 3 plus 2 bytes ends at 5 in a block of 4. In the copy the source range fits exactly and
  // only the destination, 1 plus 4, runs over.
  EXPECT_DEATH(farFill(a, 3, 2, 0), "far fill outside its block");
  EXPECT_DEATH(farCopy(a, 0, a, 1, 4), "far copy outside its block");
}

TEST(MulDiv, ComputedWideAndRounded) {
  struct Case {
    std::uint16_t a, b, c;
    std::uint32_t truncated, rounded;
  };
  // The largest true quotient is 65535 x 65535 / 1 = 4294836225, below 0xFFFFFFFF, so all ones can
  // stand for a division by zero without being mistaken for a result.
  const Case cases[] = {
      {100, 3, 7, 42, 43},                          // 300 / 7 = 42.86
      {1000, 1000, 1000, 1000, 1000},               // a 32-bit product
      {65535, 65535, 1, 4294836225u, 4294836225u},  // does not fit 16 bits: whole, for the caller
      {65535, 65535, 65535, 65535, 65535},
      {5, 1, 2, 2, 3},  // halves round up
      {7, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.truncated) << c.a << " " << c.b << " " << c.c;
    EXPECT_EQ(mulDivRound(c.a, c.b, c.c), c.rounded) << c.a << " " << c.b << " " << c.c;
  }
}

}  // namespace
}  // namespace showplay
