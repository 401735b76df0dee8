#pragma once
// The FM chip's register writes as a VGM file (version 1.51, the first to know the YM3812), the
// format chip-music players read.
//
// The file is made whole in memory and handed over at the end: its header holds the total length
// and the size, and the destination may be a pipe. Each write's place is its absolute time at
// VGM's 44,100 samples a second, rounded, and each wait is the step from the place before, so no
// rounding error builds up over a song.
#include <cstdint>
#include <vector>

namespace host {

class VgmEncoder {
 public:
  static constexpr int kSampleRateHz = 44100;
  static constexpr std::uint32_t kVersion = 0x151;
  // The YM3812's clock as the header gives it: the PC's 14.318 MHz crystal divided by 4.
  static constexpr std::uint32_t kYm3812ClockHz = 3579545;
  static constexpr std::size_t kHeaderBytes = 0x80;

  // Offsets into the header (each a 32-bit little-endian field).
  static constexpr std::size_t kIdent = 0x00;         // "Vgm "
  static constexpr std::size_t kEofOffset = 0x04;     // file size - 4
  static constexpr std::size_t kVersionField = 0x08;  // BCD
  static constexpr std::size_t kTotalSamples = 0x18;  // at 44,100 Hz
  static constexpr std::size_t kDataOffset = 0x34;    // relative to itself
  static constexpr std::size_t kYm3812Clock = 0x50;

  // Commands.
  static constexpr std::uint8_t kWriteYm3812 = 0x5A;    // 5A aa dd
  static constexpr std::uint8_t kWait = 0x61;           // 61 nn nn: 1 to 65535 samples
  static constexpr std::uint8_t kWaitNtscFrame = 0x62;  // 735 samples
  static constexpr std::uint8_t kWaitPalFrame = 0x63;   // 882 samples
  static constexpr std::uint8_t kWaitShort = 0x70;      // 7n: n + 1 samples
  static constexpr std::uint8_t kEnd = 0x66;

  // A VGM sample: the one `masterClocks` of the chip's 3 x 1,193,182 Hz master clock falls
  // nearest to.
  static std::int64_t sampleAt(std::int64_t masterClocks);

  VgmEncoder();
  // A register write at its time on the chip's master clock; times never go back.
  void write(std::int64_t masterClocks, std::uint8_t reg, std::uint8_t value);
  // The file, lasting until `endMasterClocks` (or the last write, if that is later).
  std::vector<std::uint8_t> finish(std::int64_t endMasterClocks);

 private:
  void waitUntil(std::int64_t sample);

  std::vector<std::uint8_t> bytes_;
  std::int64_t sample_ = 0;  // the place the commands so far reach
};

}  // namespace host
