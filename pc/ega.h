#pragma once
// The EGA adapter in its 640 x 350, 16-colour mode (10h): four bit planes of 64 KB at A000h, the
// sequencer's map mask that picks the planes a processor write reaches, and the attribute
// controller's 16 palette registers and overscan (border) register.
//
// 3C4h  sequencer index      3C5h  sequencer data
//   index 0 reset, 1 clocking mode, 2 map mask (bits 0-3: planes 0-3), 3 character map select,
//   4 memory mode. Only the map mask changes what this device does; the others are kept.
//
// What is not here: the graphics controller (3CEh/3CFh) stays as a BIOS mode set leaves it (write
// mode 0, no set/reset, no rotate, bit mask FFh, read mode 0, read map select 0), so a processor
// write puts its byte unchanged into every plane the map mask enables and a read gives plane 0;
// the latches, the CRT controller's ports (only its start address is kept: where in the planes
// the display begins, 0 after a mode set, 8000h for the second page of mode 10h) and the
// attribute controller's own port (3C0h: the BIOS sets the registers directly).
#include <array>
#include <cstdint>
#include <span>

namespace pc {

class Ega {
 public:
  static constexpr std::size_t kPlaneBytes = 65536;
  static constexpr int kPlanes = 4;
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 350;
  static constexpr int kBytesPerRow = kWidth / 8;
  static constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
  static constexpr int kPaletteRegisters = 16;
  static constexpr std::uint8_t kMapMaskIndex = 2;

  Ega();

  // The sequencer's ports. The data port reads back the selected register, as a VGA's does; an
  // EGA's registers are write-only, so no program written for one reads them.
  void writeSequencerIndex(std::uint8_t index) { sequencerIndex_ = index; }
  void writeSequencerData(std::uint8_t value);
  std::uint8_t sequencerIndex() const { return sequencerIndex_; }
  std::uint8_t readSequencerData() const;
  std::uint8_t mapMask() const { return sequencer_[kMapMaskIndex] & 0x0F; }

  // A processor access to A000h:offset in write mode 0 with bit mask FFh: the byte goes to every
  // plane the map mask selects. A read gives plane 0 (read map select 0).
  void write(std::uint16_t offset, std::uint8_t value);
  std::uint8_t read(std::uint16_t offset) const { return planes_[0][offset]; }

  std::span<std::uint8_t, kPlaneBytes> plane(int number) {
    return planes_.at(static_cast<std::size_t>(number));
  }
  std::span<const std::uint8_t, kPlaneBytes> plane(int number) const {
    return planes_.at(static_cast<std::size_t>(number));
  }

  // The attribute controller's palette registers (6 bits: the colour rgbRGB the monitor shows
  // for a 4-bit pixel value) and the overscan register (6 bits: the border colour).
  void setPaletteRegister(int index, std::uint8_t colour);
  void setOverscan(std::uint8_t colour) { overscan_ = colour & 0x3F; }
  std::uint8_t paletteRegister(int index) const {
    return palette_.at(static_cast<std::size_t>(index));
  }
  std::uint8_t overscan() const { return overscan_; }

  // The CRT controller's start address (registers 0Ch and 0Dh): the plane offset of the display's
  // first byte. A mode set puts it back at 0.
  void setDisplayStart(std::uint16_t offset) { displayStart_ = offset; }
  std::uint16_t displayStart() const { return displayStart_; }

  // What the display shows: for each of the 640 x 350 pixels, in rows from the top, the 4-bit
  // value from the planes from the display start on (plane 0 the lowest bit; the leftmost pixel
  // of a byte is its bit 7; the offset wraps at 64 KB), through its palette register: the 6-bit
  // colour.
  void render(std::span<std::uint8_t, kPixels> colours) const;

  // A set of mode 10h: the planes are cleared (unless bit 7 of the mode asks to keep them), the
  // sequencer gets the mode's values and the palette registers the mode's defaults.
  void setMode(std::uint8_t mode);

  // The enhanced colour display's colours: 6-bit colour rgbRGB (bit 5 red at a third, bit 2 red
  // at two thirds, and so on) to 8-bit red, green and blue: two thirds is AAh, a third 55h.
  static constexpr std::array<std::uint8_t, 3> rgbOf(std::uint8_t colour) {
    auto level = [colour](int primaryBit, int secondaryBit) {
      return static_cast<std::uint8_t>(((colour >> primaryBit) & 1) * 0xAA +
                                       ((colour >> secondaryBit) & 1) * 0x55);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
  }

 private:
  std::array<std::array<std::uint8_t, kPlaneBytes>, kPlanes> planes_{};
  std::array<std::uint8_t, 5> sequencer_{};
  std::uint8_t sequencerIndex_ = 0;
  std::array<std::uint8_t, kPaletteRegisters> palette_{};
  std::uint8_t overscan_ = 0;
  std::uint16_t displayStart_ = 0;
};

}  // namespace pc
