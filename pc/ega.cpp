#include "pc/ega.h"

namespace pc {

namespace {

// The sequencer after the BIOS sets mode 10h: reset off (03h), 8-dot characters (01h), all planes
// (0Fh), character map 0, extended memory with odd/even off (06h).
constexpr std::array<std::uint8_t, 5> kMode10Sequencer = {0x03, 0x01, 0x0F, 0x00, 0x06};

// The palette registers the BIOS loads for mode 10h on an enhanced colour display: the 16 colours
// of the text modes, brown as 14h (red with a third of green), the bright ones as 38h-3Fh.
constexpr std::array<std::uint8_t, Ega::kPaletteRegisters> kMode10Palette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace

Ega::Ega() {
  setMode(0x10);
}

void Ega::writeSequencerData(std::uint8_t value) {
  // The index register decodes 3 bits; 5 to 7 name no register and take nothing.
  std::uint8_t index = sequencerIndex_ & 0x07;
  if (index < sequencer_.size()) sequencer_[index] = value;
}

std::uint8_t Ega::readSequencerData() const {
  std::uint8_t index = sequencerIndex_ & 0x07;
  return index < sequencer_.size() ? sequencer_[index] : 0xFF;
}

void Ega::write(std::uint16_t offset, std::uint8_t value) {
  std::uint8_t mask = mapMask();
  for (int p = 0; p < kPlanes; ++p) {
    if ((mask >> p) & 1) planes_[static_cast<std::size_t>(p)][offset] = value;
  }
}

void Ega::setPaletteRegister(int index, std::uint8_t colour) {
  palette_.at(static_cast<std::size_t>(index)) = colour & 0x3F;
}

void Ega::render(std::span<std::uint8_t, kPixels> colours) const {
  std::size_t pixel = 0;
  for (std::size_t offset = 0; offset < static_cast<std::size_t>(kBytesPerRow) * kHeight;
       ++offset) {
    for (int bit = 7; bit >= 0; --bit) {
      unsigned value = 0;
      const std::size_t byte = (displayStart_ + offset) % kPlaneBytes;
      for (int p = 0; p < kPlanes; ++p)
        value |= ((planes_[static_cast<std::size_t>(p)][byte] >> bit) & 1u) << p;
      colours[pixel++] = palette_[value];
    }
  }
}

void Ega::setMode(std::uint8_t mode) {
  if ((mode & 0x80) == 0) {
    for (auto& plane : planes_) plane.fill(0);
  }
  sequencer_ = kMode10Sequencer;
  sequencerIndex_ = 0;
  palette_ = kMode10Palette;
  overscan_ = 0;
  displayStart_ = 0;
}

}  // namespace pc
