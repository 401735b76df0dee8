#pragma once
// The VGA (or MCGA) adapter in its 320 x 200, 256-colour mode: display memory at A000h, the DAC
// and the input status register with the vertical retrace bit.
//
// Its ports are named in pc/ports.h: the DAC's write and read index and data (red, green, blue in
// turn), and input status #1.
#include <array>
#include <cstdint>
#include <span>

#include "pc/clock.h"
#include "pc/ports.h"

namespace pc {

class Vga {
 public:
  static constexpr std::size_t kMemoryBytes = 65536;
  static constexpr std::size_t kScreenBytes = 320 * 200;
  static constexpr std::size_t kDacBytes = 768;

  // Mode 13h timing: a 25.175 MHz dot clock, 800 dots per line, 449 lines per frame, so a frame
  // is 359,200 dots (about 70.086 Hz, 17,025 timer clocks). Lines 0 to 399 show display memory
  // (200 rows, each scanned twice); the vertical blanking runs from line 406 to line 441 and the
  // retrace pulse within it from line 412 to line 414 (CRTC registers 10h, 11h, 15h and 16h of
  // the mode), 2 lines of 449. So a frame's image is scanned from dot 0 of the frame on.
  static constexpr std::int64_t kDotClockHz = 25175000;
  static constexpr std::int64_t kDotsPerLine = 800;
  static constexpr std::int64_t kLinesPerFrame = 449;
  static constexpr std::int64_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;
  static constexpr std::int64_t kRetraceStartDot = 412 * kDotsPerLine;
  static constexpr std::int64_t kRetraceEndDot = 414 * kDotsPerLine;

  Vga();

  std::span<std::uint8_t, kMemoryBytes> memory() { return memory_; }
  std::span<const std::uint8_t, kMemoryBytes> memory() const { return memory_; }

  // The DAC: 256 entries of three 6-bit components, in index order.
  void writeDacWriteIndex(std::uint8_t index);
  void writeDacReadIndex(std::uint8_t index);
  void writeDacData(std::uint8_t value);
  std::uint8_t readDacData();
  const std::array<std::uint8_t, kDacBytes>& dac() const { return dac_; }

  // Input status at a moment of virtual time.
  static std::uint8_t inputStatus(Clocks now);
  static bool inRetrace(Clocks now) { return (inputStatus(now) & port::kStatusRetrace) != 0; }
  // The first moment after `now` at which the input status differs from its value at `now`.
  static Clocks nextStatusChange(Clocks now);
  // The first moment at or after `now` at which a vertical retrace begins.
  static Clocks nextRetraceStart(Clocks now);
  // The number of retraces that began before `now`: frame numbers of the frame log.
  static std::int64_t retracesBefore(Clocks now);
  // The first moment at or after `now` at which the display begins to scan a frame's image, its
  // first displayed line after the vertical blanking. Frame k begins at dot k x frame, after
  // exactly k retraces; frames count from 1, since frame 0, scanned from power-on, follows no
  // blanking.
  static Clocks nextScanStart(Clocks now);

  // A mode set clears display memory (unless bit 7 of the mode asks to keep it) and loads the
  // mode's default colours.
  void setMode(std::uint8_t mode);

 private:
  std::array<std::uint8_t, kMemoryBytes> memory_{};
  std::array<std::uint8_t, kDacBytes> dac_{};
  std::uint8_t writeIndex_ = 0;
  std::uint8_t readIndex_ = 0;
  std::uint8_t writeComponent_ = 0;
  std::uint8_t readComponent_ = 0;
};

}  // namespace pc
