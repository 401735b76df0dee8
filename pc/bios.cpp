#include "pc/bios.h"

#include "pc/machine.h"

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
  return machine_.peekWord(kBiosData, kTickCountOffset) |
         (static_cast<std::uint32_t>(machine_.peekWord(kBiosData, kTickCountOffset + 2)) << 16);
}

void Bios::timerInterrupt() {
  std::uint32_t ticks = tickCount() + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    machine_.pokeByte(kBiosData, kMidnightOffset, 1);
  }
  machine_.pokeWord(kBiosData, kTickCountOffset, static_cast<std::uint16_t>(ticks));
  machine_.pokeWord(kBiosData, kTickCountOffset + 2, static_cast<std::uint16_t>(ticks >> 16));
  machine_.softwareInterrupt(0x1C);  // the user timer hook, an IRET unless a program set it
  machine_.out(0x20, 0x20);
}

Bios::TimeOfDay Bios::readTime() {
  TimeOfDay time{tickCount(), machine_.peekByte(kBiosData, kMidnightOffset)};
  machine_.pokeByte(kBiosData, kMidnightOffset, 0);
  return time;
}

std::optional<std::uint16_t> Bios::keyStatus() {
  auto code = machine_.keyboard().peek();
  if (!code) {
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

void Bios::writeCharAttr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count) {
  int cell = cursorRow_ * kTextColumns + cursorColumn_;
  for (int i = 0; i < count && cell + i < kTextColumns * kTextRows; ++i) {
    text_[static_cast<std::size_t>(cell + i)] =
        static_cast<std::uint16_t>((attribute << 8) | character);
  }
}

}  // namespace pc
