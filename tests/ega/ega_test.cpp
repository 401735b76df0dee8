// The EGA: the map mask between processor writes and the planes, the palette registers set by
// the BIOS, the displayed pixels, and what a mode 10h set leaves.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pc/machine.h"
#include "pc/ports.h"

namespace pc {
namespace {

// These tests drive a Machine through BIOS calls, sequencer ports and processor writes to segment
// A000h, then look at the planes, registers and rendered pixels that result. A processor write
// goes through the map mask into the planes; rendering gathers one bit per plane into a 4-bit
// value and looks that up in the palette registers. The mask persists between writes, so tests
// select planes before poking. A mode set puts the mask and palette back to defaults, so it has to
// come before any setup of them.
constexpr std::uint16_t kDisplay = 0xA000;

// Hands back the machine it was given. The mode set clears the planes and opens all four to
// writes, so call this before selectPlanes, whose mask it would replace.
Machine& inMode10(Machine& m) {
  m.bios().setVideoMode(0x10);
  return m;
}

// The index must go out first, since it decides which register the data byte reaches. The index
// stays at 2 afterwards, and the mask holds for later writes until it is changed or a mode is set.
void selectPlanes(Machine& m, std::uint8_t mask) {
  m.out(pc::port::kSequencerIndex, 2);
  m.out(pc::port::kSequencerData, mask);
}

TEST(EgaMapMask, EveryMaskWritesExactlyItsPlanes) {
  Machine m;
  inMode10(m);
  // Each mask gets its own offset and value, so bytes from an earlier pass cannot satisfy a later
  // one. Mask 5 writes A5h at 1235h: planes 0 and 2 must hold it, while 1 and 3 keep the 0 left by
  // the mode set. Mask 0 must change nothing.
  for (int mask = 0; mask < 16; ++mask) {
    auto offset = static_cast<std::uint16_t>(0x1230 + mask);
    auto value = static_cast<std::uint8_t>(0xA0 + mask);
    selectPlanes(m, static_cast<std::uint8_t>(mask));
    m.pokeByte(kDisplay, offset, value);
    for (int p = 0; p < 4; ++p) {
      std::uint8_t expected = (mask >> p) & 1 ? value : 0;
      EXPECT_EQ(m.ega().plane(p)[offset], expected) << "mask " << mask << " plane " << p;
    }
  }
}

TEST(EgaMapMask, OnlyIndexTwoIsTheMapMaskAndTheHighBitsDoNotCount) {
  Machine m;
  inMode10(m);
  selectPlanes(m, 0xF2);                // the register has four bits: plane 1 only
  m.out(pc::port::kSequencerIndex, 4);  // another register: the mask stays
  // 01h here and 08h below would select plane 0 or plane 3 if they were taken for the mask, and
  // the checks on planes and mask would then fail.
  m.out(pc::port::kSequencerData, 0x01);
  m.out(pc::port::kSequencerIndex, 7);  // no register at all
  m.out(pc::port::kSequencerData, 0x08);
  // A block write has to obey the mask as a single byte does, at both of its offsets.
  m.pokeBlock(kDisplay, 0x10, std::array<std::uint8_t, 2>{0x11, 0x22});
  EXPECT_EQ(m.ega().mapMask(), 0x02);
  EXPECT_EQ(m.ega().plane(1)[0x10], 0x11);
  EXPECT_EQ(m.ega().plane(1)[0x11], 0x22);
  for (int p : {0, 2, 3}) EXPECT_EQ(m.ega().plane(p)[0x10], 0) << p;
  // The index is still 7, so register 2 must be selected again before the read. The data port
  // returns the whole byte F2h, while mapMask() gives just its low four bits, 2.
  m.out(pc::port::kSequencerIndex, 2);
  EXPECT_EQ(m.in(pc::port::kSequencerData), 0xF2);  // read back as a VGA does
}

TEST(EgaMemory, ABlockWrapsWithinTheSegmentAndReadsGivePlaneZero) {
  Machine m;
  inMode10(m);
  selectPlanes(m, 0x05);
  // Three bytes from FFFEh land at FFFEh, FFFFh and 0000h, because the offset is 16 bits wide and
  // does not carry into the next segment. Mask 5 sends them to planes 0 and 2.
  m.pokeBlock(kDisplay, 0xFFFE, std::array<std::uint8_t, 3>{1, 2, 3});
  EXPECT_EQ(m.ega().plane(0)[0xFFFE], 1);
  EXPECT_EQ(m.ega().plane(2)[0xFFFF], 2);
  EXPECT_EQ(m.ega().plane(0)[0x0000], 3);
  EXPECT_EQ(m.ega().plane(1)[0x0000], 0);
  EXPECT_EQ(m.peekByte(kDisplay, 0xFFFF), 2);
  EXPECT_EQ(m.vga().memory()[0xFFFF], 0) << "the VGA's memory is not written in mode 10h";
}

TEST(EgaMemory, OutsideMode10hDisplayMemoryIsTheVgas) {
  Machine m;
  m.bios().setVideoMode(0x13);
  // The sequencer write must not steer mode 13h writes into the planes: the byte goes to the VGA's
  // memory, and the four planes stay 0.
  selectPlanes(m, 0x01);
  m.pokeByte(kDisplay, 5, 0x42);
  EXPECT_EQ(m.vga().memory()[5], 0x42);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(m.ega().plane(p)[5], 0) << p;
}

TEST(EgaModeSet, ClearsThePlanesUnlessBit7AndResetsTheRegisters) {
  Machine m;
  inMode10(m);
  selectPlanes(m, 0x0F);
  m.pokeByte(kDisplay, 100, 0x5A);
  // Narrowing the mask and changing register 3 give the next mode set something to undo. The 5Ah
  // went in earlier under mask 0Fh, so plane 3 holds it.
  selectPlanes(m, 0x01);
  m.ega().setPaletteRegister(3, 0x3F);
  // 90h is mode 10h with bit 7 set. Memory survives, yet the mask returns to 0Fh and palette
  // register 3 to its default, 03h.
  m.bios().setVideoMode(0x90);
  EXPECT_EQ(m.ega().plane(3)[100], 0x5A) << "bit 7 keeps display memory";
  EXPECT_EQ(m.ega().mapMask(), 0x0F);
  EXPECT_EQ(m.ega().paletteRegister(3), 0x03);
  m.bios().setVideoMode(0x10);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(m.ega().plane(p)[100], 0) << p;
  EXPECT_EQ(m.videoMode(), 0x10);
}

TEST(EgaModeSet, TheMachineCanStartInMode10h) {
  MachineConfig config;
  config.videoMode = 0x10;
  Machine m(config);
  EXPECT_EQ(m.videoMode(), 0x10);
  // The BIOS's own record of the mode must agree with the machine's, though no test code called
  // setVideoMode.
  EXPECT_EQ(m.bios().videoState().mode, 0x10);
  EXPECT_EQ(m.ega().mapMask(), 0x0F);
}

TEST(EgaPalette, TheBiosSetsSixteenRegistersAndTheBorderFromSeventeenBytes) {
  Machine m;
  inMode10(m);
  std::array<std::uint8_t, 17> table;
  // Descending values, 3Fh down to 2Fh, differ from entry to entry, so a register loaded from the
  // wrong position would show. The seventeenth, 2Fh, is the border.
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(0x3F - i);
  table[5] = 0xFF;  // the registers keep six bits
  m.bios().setAllPaletteRegisters(table);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(m.ega().paletteRegister(i), table[static_cast<std::size_t>(i)] & 0x3F) << i;
  }
  EXPECT_EQ(m.ega().overscan(), 0x3F - 16);
}

TEST(EgaPalette, AdaptersWithoutTheCallKeepTheirRegisters) {
  struct Case {
    Adapter adapter;
    bool taken;
  };
  for (Case c :
       {Case{Adapter::Ega, true}, Case{Adapter::VgaColour, true}, Case{Adapter::Mcga, false},
        Case{Adapter::Cga, false}, Case{Adapter::Mda, false}}) {
    MachineConfig config;
    config.adapter = c.adapter;
    Machine m(config);
    std::array<std::uint8_t, 17> table{};
    // 2Ah differs from both defaults, 3Fh in register 15 and 0 in the border, so a call that took
    // effect can be told from one that was ignored.
    table.fill(0x2A);
    m.bios().setAllPaletteRegisters(table);
    EXPECT_EQ(m.ega().paletteRegister(15), c.taken ? 0x2A : 0x3F) << static_cast<int>(c.adapter);
    EXPECT_EQ(m.ega().overscan(), c.taken ? 0x2A : 0x00) << static_cast<int>(c.adapter);
  }
}

TEST(EgaDisplay, PixelsComeFromThePlanesBitsThroughThePaletteRegisters) {
  Machine m;
  inMode10(m);
  // Palette register i shows colour 20h + i, so each pixel names its own 4-bit value.
  std::array<std::uint8_t, 17> table{};
  for (std::size_t i = 0; i < 16; ++i) table[i] = static_cast<std::uint8_t>(0x20 + i);
  m.bios().setAllPaletteRegisters(table);
  // Row 2, bytes 3 and 4: plane p holds bit pattern 1 << p in its byte 3 (pixel 24 + 7 - p)...
  std::uint16_t row = 2 * 80;
  // The mask keeps the four writes to offset 163 apart, one plane each. Plane 2 gets 04h: bit 2 is
  // pixel 29, whose value is then 4 and whose colour is 24h.
  for (int p = 0; p < 4; ++p) {
    selectPlanes(m, static_cast<std::uint8_t>(1 << p));
    m.pokeByte(kDisplay, static_cast<std::uint16_t>(row + 3), static_cast<std::uint8_t>(1 << p));
  }
  // ...and all planes the leftmost pixel of byte 4; the last pixel of the screen is value 9.
  selectPlanes(m, 0x0F);
  m.pokeByte(kDisplay, static_cast<std::uint16_t>(row + 4), 0x80);
  selectPlanes(m, 0x09);
  // Offset 27999 is the last displayed byte and bit 0 its rightmost pixel. Mask 9 sets planes 0
  // and 3, hence value 9 and colour 29h.
  m.pokeByte(kDisplay, 349 * 80 + 79, 0x01);

  std::vector<std::uint8_t> colours(Ega::kPixels);
  m.ega().render(std::span<std::uint8_t, Ega::kPixels>(colours.data(), Ega::kPixels));
  auto at = [&](int x, int y) {
    return colours[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
  };
  struct Case {
    int x, y;
    std::uint8_t colour;
  };
  // Beside the set pixels stand their neighbours in the same row and in the rows above and below,
  // which catch a shift by one pixel or one row.
  const Case cases[] = {
      {31, 2, 0x21}, {30, 2, 0x22},    {29, 2, 0x24},    {28, 2, 0x28},
      {27, 2, 0x20}, {32, 2, 0x2F},    {33, 2, 0x20},    {31, 1, 0x20},
      {31, 3, 0x20}, {639, 349, 0x29}, {638, 349, 0x20},
  };
  for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.colour) << "pixel " << c.x << "," << c.y;
  // Four pixels from byte 3, one from byte 4 and one in the corner make six. The count covers the
  // whole screen, so a stray pixel outside the listed cases fails too.
  int lit = 0;
  for (std::uint8_t colour : colours) lit += colour != 0x20;
  EXPECT_EQ(lit, 6);
}

TEST(EgaDisplay, TheMachineHandsTheEgaImageInMode10h) {
  Machine m;
  inMode10(m);
  selectPlanes(m, 0x04);
  m.pokeByte(kDisplay, 0, 0x80);
  DisplayedImage image = m.displayedImage();
  // The size checks are fatal so that pixels[0] and pixels[1] are not read from an image of the
  // wrong shape.
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 350);
  ASSERT_EQ(image.pixels.size(), Ega::kPixels);
  EXPECT_EQ(image.pixels[0], 0x04);  // value 4, register 4: red
  EXPECT_EQ(image.pixels[1], 0x00);
}

TEST(EgaColours, AllSixtyFourAgainstTheirBits) {
  for (int c = 0; c < 64; ++c) {
    auto rgb = Ega::rgbOf(static_cast<std::uint8_t>(c));
    // A primary bit adds 170 and a secondary bit 85, so a gun has levels 0, 85, 170 and 255.
    // Colour 14h has bits 4 and 2: red 170, green 85, blue 0.
    auto level = [c](int primary, int secondary) {
      return ((c >> primary) & 1) * 170 + ((c >> secondary) & 1) * 85;
    };
    EXPECT_EQ(rgb[0], level(2, 5)) << c;
    EXPECT_EQ(rgb[1], level(1, 4)) << c;
    EXPECT_EQ(rgb[2], level(0, 3)) << c;
  }
  EXPECT_EQ(Ega::rgbOf(0x14), (std::array<std::uint8_t, 3>{0xAA, 0x55, 0x00}));  // brown
  EXPECT_EQ(Ega::rgbOf(0x3F), (std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF}));
}

TEST(EgaDisplayStart, TheDisplayBeginsAtTheStartAddressUntilAModeSet) {
  struct Case {
    std::uint16_t start;
    std::uint16_t shownFirst;  // the plane offset of the display's first byte
  };
  // FFFFh is the wrapping case: the display's first byte is the last of the plane, and its second
  // is at offset 0.
  const Case cases[] = {{0x0000, 0x0000}, {0x8000, 0x8000}, {0xFFFF, 0xFFFF}};
  for (const Case& c : cases) {
    MachineConfig config;
    config.videoMode = 0x10;
    config.displayStart = c.start;
    Machine m(config);
    EXPECT_EQ(m.ega().displayStart(), c.start);
    selectPlanes(m, 0x0F);
    m.pokeByte(kDisplay, c.shownFirst, 0x80);  // the leftmost pixel of the byte, colour 15
    // The cast wraps FFFFh + 1 to 0, where the display must continue. Bit 0 of that second byte is
    // pixel 15 of the top row.
    m.pokeByte(kDisplay, static_cast<std::uint16_t>(c.shownFirst + 1), 0x01);  // the 16th pixel
    std::vector<std::uint8_t> colours(Ega::kPixels);
    m.ega().render(std::span<std::uint8_t, Ega::kPixels>(colours.data(), Ega::kPixels));
    EXPECT_EQ(colours[0], m.ega().paletteRegister(15)) << c.start;
    EXPECT_EQ(colours[1], m.ega().paletteRegister(0)) << c.start;
    EXPECT_EQ(colours[15], m.ega().paletteRegister(15)) << c.start;
    m.bios().setVideoMode(0x10);
    EXPECT_EQ(m.ega().displayStart(), 0) << "a mode set starts the display at 0 again";
  }
}

}  // namespace
}  // namespace pc
