// The VGA, the keyboard, the mouse and the BIOS services.
#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/ports.h"

namespace pc {
namespace {

TEST(Vga, RetraceRecursAtTheMode13hRate) {
  Machine m;
  std::vector<Clocks> starts;
  // 71 starts bound 70 whole frames.
  for (int i = 0; i < 71; ++i) {
    // Leaves any retrace still under way before waiting for the next to begin; without this, one
    // retrace would be counted many times. Both loops rely on port reads moving the machine's
    // clock.
    while (m.in(pc::port::kInputStatus)&pc::port::kStatusRetrace) {
    }
    while (!(m.in(pc::port::kInputStatus)&pc::port::kStatusRetrace)) {
    }
    starts.push_back(m.now());
  }
  for (std::size_t i = 1; i < starts.size(); ++i) {
    Clocks period = starts[i] - starts[i - 1];
    EXPECT_TRUE(period >= 17024 && period <= 17026) << "period " << i << ": " << period;
  }
  // 70 frames: 70 x 359,200 dots at 25.175 MHz is 0.99877 s.
  double seconds = static_cast<double>(starts.back() - starts.front()) / kClocksPerSecond;
  // The tolerance is little more than two clocks over all 70 frames. Rounding every frame to a
  // whole clock would drift by about 30 clocks, so the fraction has to be carried along.
  EXPECT_NEAR(seconds, 70.0 * 800 * 449 / 25175000.0, 2e-6);
}

TEST(Vga, RetraceBitHoldsForTwoLinesOfEachFrame) {
  Clocks set = 0;
  Clocks frame = 0;
  // Steps through about ten frames clock by clock. Two lines are some 76 of a frame's 17,025
  // clocks, and no machine is needed because the bit depends on time alone.
  for (Clocks t = 0; t < 17025 * 10; ++t) {
    if (Vga::inRetrace(t)) ++set;
    ++frame;
  }
  // 2 of 449 lines.
  EXPECT_NEAR(static_cast<double>(set) / static_cast<double>(frame), 2.0 / 449.0, 1e-4);
}

TEST(Vga, ObserversSeeEveryFrameAsItsScanBegins) {
  Machine m;
  std::vector<DisplayedImage> seen;
  std::vector<std::uint8_t> firstPixels;
  m.addRetraceObserver([&](const DisplayedImage& image) {
    seen.push_back(image);
    // Pixel 0 is taken during the call, so the check at the end tests what the observer saw at
    // that moment.
    firstPixels.push_back(image.pixels[0]);
  });
  m.vga().memory()[0] = 7;
  m.advance(kClocksPerSecond);
  ASSERT_EQ(seen.size(),
            70u);  // frames 1 to 70 begin at k x 17,024.6 clocks within the first second
  // The first image is frame 1, not 0. Going back 2000 clocks from a scan start passes this
  // frame's retrace, about 1403 clocks earlier, but not the one before it, so the next retrace
  // found is the frame's own.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    auto frame = static_cast<std::int64_t>(i) + 1;
    EXPECT_EQ(seen[i].retrace, frame);
    EXPECT_EQ(Vga::retracesBefore(seen[i].time), frame);
    // Line 0 of the frame: 37 lines (29,600 dots) after its retrace began.
    EXPECT_NEAR(static_cast<double>(seen[i].time - Vga::nextRetraceStart(seen[i].time - 2000)),
                1402.9, 1.0);
    // A time that is itself a scan start is its own answer; the search does not skip to the
    // following frame.
    EXPECT_EQ(Vga::nextScanStart(seen[i].time), seen[i].time);
    EXPECT_EQ(Vga::nextScanStart(seen[i].time - 1), seen[i].time);
    EXPECT_EQ(seen[i].pixels.size(), 64000u);
  }
  EXPECT_EQ(firstPixels[0], 7);
}

TEST(Vga, WhatIsDoneInTheRetraceIsInTheFrameThatFollows) {
  Machine m;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> seen;  // pixel 0 and DAC entry 0's red
  m.addRetraceObserver(
      [&](const DisplayedImage& image) { seen.emplace_back(image.pixels[0], image.dac[0]); });
  for (std::uint8_t k = 1; k <= 20; ++k) {
    while (m.in(pc::port::kInputStatus)&pc::port::kStatusRetrace) {
    }
    while (!(m.in(pc::port::kInputStatus)&pc::port::kStatusRetrace)) {
    }
    m.vga().memory()[0] = k;
    // Setting the index again makes the next data write the red component. Only red is written in
    // each round, and it has to show without green and blue following.
    m.out(pc::port::kDacWriteIndex, 0);
    m.out(pc::port::kDacData, k);
  }
  // The last writes came just after retrace 20 began. One more frame period passes that frame's
  // scan start but stops short of the next, which lies 1403 clocks after its retrace, so exactly
  // 20 images arrive.
  m.advance(17025);
  ASSERT_EQ(seen.size(), 20u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, i + 1) << "frame " << i + 1;
    EXPECT_EQ(seen[i].second, i + 1) << "frame " << i + 1;
  }
}

TEST(Vga, DacIndexAdvancesAfterThreeComponents) {
  Machine m;
  m.out(pc::port::kDacWriteIndex, 254);
  // Three writes fill an entry: 1, 2, 3 go to 254, then 4, 5, 46h to 255, then 7, 8, 9 to 0. 46h
  // loses its top bits and becomes 06h.
  for (std::uint8_t v : {1, 2, 3, 4, 5, 0x46, 7, 8, 9}) m.out(pc::port::kDacData, v);
  const auto& dac = m.vga().dac();
  EXPECT_EQ(dac[254 * 3], 1);
  EXPECT_EQ(dac[255 * 3 + 2], 0x06) << "only 6 bits are kept";
  EXPECT_EQ(dac[0], 7) << "the index wraps from 255 to 0";
  m.out(pc::port::kDacReadIndex, 255);
  EXPECT_EQ(m.in(pc::port::kDacData), 4);
}

TEST(Keyboard, NamedKeysGiveBiosCodes) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> code;
  };
  // The high byte is the scan code and the low byte the ASCII code, as in 1E61h for "a"; keys
  // without a character, such as Home, have a low byte of 0. Unknown and empty names give no code.
  const Case cases[] = {
      {"Esc", 0x011B}, {"Enter", 0x1C0D},       {"Space", 0x3920},  {"Home", 0x4700},
      {"Up", 0x4800},  {"Left", 0x4B00},        {"Right", 0x4D00},  {"CtrlHome", 0x7700},
      {"F1", 0x3B00},  {"F10", 0x4400},         {"a", 0x1E61},      {"Q", 0x1051},
      {"7", 0x0837},   {"Bogus", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(keyCodeForName(c.name), c.code) << c.name;
}

TEST(Keyboard, BufferHoldsFifteenKeys) {
  Keyboard k;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(k.push(static_cast<std::uint16_t>(i + 1)));
  // The sixteenth key is refused and must not displace the oldest, which is still the first to
  // come out.
  EXPECT_FALSE(k.push(99));
  EXPECT_EQ(k.pop(), std::optional<std::uint16_t>(1));
}

TEST(Mouse, PressesAreCountedPerButtonSinceTheLastQuery) {
  MachineConfig config;
  config.input = {{100, InputEvent::Kind::LeftClick, 0},
                  {200, InputEvent::Kind::BothClick, 0},
                  {300, InputEvent::Kind::RightClick, 0}};
  Machine m(config);
  EXPECT_EQ(m.mouse().reset(), 0xFFFF);
  // The clicks are due at clocks 100, 200 and 300, so time has to pass them first. A click of both
  // buttons counts once for each, giving 2 and 2.
  m.advance(1000);
  EXPECT_EQ(m.mouse().takePresses(Mouse::kLeft), 2);
  EXPECT_EQ(m.mouse().takePresses(Mouse::kRight), 2);
  EXPECT_EQ(m.mouse().takePresses(Mouse::kLeft), 0);

  MachineConfig none;
  none.mousePresent = false;
  Machine absent(none);
  EXPECT_EQ(absent.mouse().reset(), 0);
}

TEST(Bios, VideoModeAndEquipment) {
  Machine m;
  EXPECT_EQ(m.bios().videoState().mode, 0x03);
  EXPECT_EQ(m.peekByte(0x40, 0x10) & 0x30, 0x20) << "80 x 25 colour";
  std::vector<std::uint8_t> modes;
  // Added after the machine has started in mode 03h, so the list holds only the two changes made
  // below.
  m.addModeObserver([&](std::uint8_t mode, Clocks) { modes.push_back(mode); });
  m.vga().memory()[5] = 9;
  m.bios().setVideoMode(0x13);
  EXPECT_EQ(m.bios().videoState().mode, 0x13);
  EXPECT_EQ(m.vga().memory()[5], 0) << "a mode set clears display memory";
  m.bios().setVideoMode(0x03);
  EXPECT_EQ(modes, (std::vector<std::uint8_t>{0x13, 0x03}));
}

TEST(Bios, DisplayCombinationCodeOfEachAdapter) {
  struct Case {
    Adapter adapter;
    std::uint8_t code;
  };
  for (Case c : {Case{Adapter::VgaColour, 0x08}, Case{Adapter::Mcga, 0x0C},
                 Case{Adapter::Ega, 0x04}, Case{Adapter::Cga, 0x02}, Case{Adapter::Mda, 0x01}}) {
    MachineConfig config;
    config.adapter = c.adapter;
    Machine m(config);
    // The function number comes back as 1Ah for all five adapters; only the active code tells them
    // apart.
    auto dcc = m.bios().displayCombination();
    EXPECT_EQ(dcc.function, 0x1A);
    EXPECT_EQ(dcc.active, c.code);
  }
}

TEST(Bios, WriteCharacterWithAttributeRepeatsWithoutMovingTheCursor) {
  Machine m;
  // Row 1, column 78 is cell 158, so three characters fill cells 158 to 160. Cell 161 must still
  // be a blank in attribute 07h.
  m.bios().setCursor(1, 78);
  m.bios().writeCharAttr('x', 0x1F, 3);
  const auto& text = m.bios().textScreen();
  EXPECT_EQ(text[80 + 78], 0x1F78);
  EXPECT_EQ(text[80 + 79], 0x1F78);
  EXPECT_EQ(text[160], 0x1F78) << "runs on into the next row";
  EXPECT_EQ(text[161], 0x0720);
}

TEST(Terminate, UnwindsWithTheCode) {
  Machine m;
  try {
    m.terminate(7);
    // Reached only if terminate returns; it has to leave by throwing.
    FAIL();
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 7);
  }
}

}  // namespace
}  // namespace pc
