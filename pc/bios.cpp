/*
 * Carries out the firmware's services on the emulated machine, with state held in two places. The
 * video mode, tick count and midnight flag live in machine memory at segment 0040h and are read
 * back from there when needed, while the adapter, cursor and text page are fields. Setting a mode
 * stores the byte that later character writes consult, so it decides whether they also draw into
 * the EGA planes or the VGA memory.
 */
#include "pc/bios.h"

#include "pc/font.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace pc {

namespace {
constexpr std::uint16_t kBiosData = 0x0040;

std::uint8_t displayCodeOf(Adapter adapter) {
  switch (adapter) {
    case Adapter::VgaColour:
      return 0x08;
    case Adapter::Mcga:
      return 0x0C;
    case Adapter::Ega:
      return 0x04;
    case Adapter::Cga:
      return 0x02;
    case Adapter::Mda:
      return 0x01;
  }
  // Reached only by a value outside the enumeration; the switch has no default.
  return 0x00;
}
}  // namespace

Bios::Bios(Machine& machine) : machine_(machine) {}

void Bios::reset(Adapter adapter) {
  adapter_ = adapter;
  // Equipment: bits 4-5 the initial video mode (10b 80 x 25 colour, 11b monochrome); no
  // diskette drives (bit 0) until DOS mounts one.
  std::uint8_t equipment = adapter == Adapter::Mda ? 0x30 : 0x20;
  machine_.pokeByte(kBiosData, kEquipmentOffset, equipment);
  machine_.pokeByte(kBiosData, kVideoModeOffset, adapter == Adapter::Mda ? 0x07 : 0x03);
  machine_.pokeWord(kBiosData, kTickCountOffset, 0);
  machine_.pokeWord(kBiosData, kTickCountOffset + 2, 0);
  machine_.pokeByte(kBiosData, kMidnightOffset, 0);
  machine_.pokeByte(0x0050, 0x0004, 0);  // the single diskette drive answers to A
  text_.fill(0x0720);
}

std::uint32_t Bios::tickCount() const {
  // The high word is widened before the shift, because as a promoted int 8000h or more would not
  // fit.
  return machine_.peekWord(kBiosData, kTickCountOffset) |
         (static_cast<std::uint32_t>(machine_.peekWord(kBiosData, kTickCountOffset + 2)) << 16);
}

// The new count is stored before INT 1Ch, so a hook reads the current tick, and the interrupt is
// acknowledged only after the hook returns. At 1800AFh the next tick gives 1800B0h, which becomes
// 0 and sets the midnight flag.
void Bios::timerInterrupt() {
  std::uint32_t ticks = tickCount() + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    machine_.pokeByte(kBiosData, kMidnightOffset, 1);
  }
  machine_.pokeWord(kBiosData, kTickCountOffset, static_cast<std::uint16_t>(ticks));
  machine_.pokeWord(kBiosData, kTickCountOffset + 2, static_cast<std::uint16_t>(ticks >> 16));
  machine_.softwareInterrupt(0x1C);  // the user timer hook, an IRET unless a program set it
  machine_.out(port::kPicCommand, port::kEndOfInterrupt);
}

// The flag is copied before it is cleared, so one caller alone sees a given midnight; being set to
// 1 and not counted, two midnights without a read look like one.
Bios::TimeOfDay Bios::readTime() {
  TimeOfDay time{tickCount(), machine_.peekByte(kBiosData, kMidnightOffset)};
  machine_.pokeByte(kBiosData, kMidnightOffset, 0);
  return time;
}

std::optional<std::uint16_t> Bios::keyStatus() {
  auto code = machine_.keyboard().peek();
  if (!code) {
    // The second peek picks up a key that arrived during the poll.
    machine_.pollPoint();
    code = machine_.keyboard().peek();
  }
  return code;
}

std::uint16_t Bios::readKey() {
  for (;;) {
    if (auto code = machine_.keyboard().pop()) return *code;
    machine_.pollPoint();
  }
}

Bios::VideoState Bios::videoState() const {
  std::uint8_t mode = machine_.peekByte(kBiosData, kVideoModeOffset);
  std::uint8_t columns = (mode == 0x13 || mode == 0x04 || mode == 0x05 || mode == 0x0D) ? 40 : 80;
  return {mode, columns, 0};
}

// Bit 7 is stripped from the stored number but passed on to the adapters: 90h is stored as 10h and
// leaves the text page as it was. The cursor goes home either way.
void Bios::setVideoMode(std::uint8_t mode) {
  std::uint8_t number = mode & 0x7F;
  machine_.pokeByte(kBiosData, kVideoModeOffset, number);
  machine_.vga().setMode(mode);
  if (number == 0x10) machine_.ega().setMode(mode);
  if ((mode & 0x80) == 0) text_.fill(0x0720);
  cursorRow_ = cursorColumn_ = 0;
  machine_.videoModeSet(number);
}

Bios::DisplayCombination Bios::displayCombination() const {
  return {0x1A, displayCodeOf(adapter_), 0x00};
}

void Bios::setAllPaletteRegisters(std::span<const std::uint8_t, kPaletteTableBytes> table) {
  if (adapter_ != Adapter::Ega && adapter_ != Adapter::VgaColour) return;
  Ega& ega = machine_.ega();
  for (int i = 0; i < Ega::kPaletteRegisters; ++i)
    ega.setPaletteRegister(i, table[static_cast<std::size_t>(i)]);
  ega.setOverscan(table[Ega::kPaletteRegisters]);
}

void Bios::setCursor(std::uint8_t row, std::uint8_t column) {
  cursorRow_ = row;
  cursorColumn_ = column;
}

// The text page and the picture are clipped separately, as their row lengths can differ. In mode
// 13h, row 2, column 5 is text cell 2 x 80 + 5 = 165 but graphics cell 2 x 40 + 5 = 85.
void Bios::writeCharAttr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count) {
  int cell = cursorRow_ * kTextColumns + cursorColumn_;
  for (int i = 0; i < count && cell + i < kTextColumns * kTextRows; ++i) {
    text_[static_cast<std::size_t>(cell + i)] =
        static_cast<std::uint16_t>((attribute << 8) | character);
  }
  const std::uint8_t mode = videoState().mode;
  if (mode != 0x10 && mode != 0x13) return;
  const int columns = mode == 0x10 ? kTextColumns : kTextColumns / 2;
  const int first = cursorRow_ * columns + cursorColumn_;
  for (int i = 0; i < count && first + i < columns * kTextRows; ++i)
    drawGraphicsCell(mode, first + i, character, attribute);
}

void Bios::drawGraphicsCell(std::uint8_t mode, int cell, std::uint8_t character,
                            std::uint8_t attribute) {
  if (mode == 0x10) {
    constexpr int kRows = 14;  // 350 lines: 25 rows of the 8 x 14 font
    const std::span<const std::uint8_t> glyph = glyphRows(kRows, character);
    const bool exclusiveOr = (attribute & 0x80) != 0;
    const int row = cell / kTextColumns;
    const int column = cell % kTextColumns;
    Ega& ega = machine_.ega();
    for (int p = 0; p < Ega::kPlanes; ++p) {
      const bool colourBit = ((attribute >> p) & 1) != 0;
      std::span<std::uint8_t, Ega::kPlaneBytes> plane = ega.plane(p);
      for (int y = 0; y < kRows; ++y) {
        std::uint8_t& byte =
            plane[static_cast<std::size_t>((row * kRows + y) * Ega::kBytesPerRow + column)];
        const std::uint8_t dots = colourBit ? glyph[static_cast<std::size_t>(y)] : 0;
        // With bit 7 set, a plane outside the colour is XORed with 0 and stays as it is, and
        // drawing the same cell twice restores it; otherwise that plane's byte is cleared.
        byte = exclusiveOr ? static_cast<std::uint8_t>(byte ^ dots) : dots;
      }
    }
    return;
  }
  constexpr int kRows = 8, kWidth = 320, kColumns = kWidth / 8;
  const std::span<const std::uint8_t> glyph = glyphRows(kRows, character);
  const int row = cell / kColumns;
  const int column = cell % kColumns;
  std::span<std::uint8_t> memory = machine_.vga().memory();
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool dot = (glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
      // One byte per dot, the glyph's top bit leftmost: cell 85 is row 2, column 5, so its first
      // dot is at 16 x 320 + 40 = 5160.
      memory[static_cast<std::size_t>((row * kRows + y) * kWidth + column * 8 + x)] =
          dot ? attribute : 0;
    }
  }
}

}  // namespace pc
