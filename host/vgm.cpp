/*
 * Builds the file as one growing byte vector. Each write turns its clock into an absolute sample,
 * emits the waits that lead there and appends the register command, while sample_ carries the
 * place reached between calls. The end offset and sample total stay zero until finish() knows
 * them; it then moves the bytes out, header included, so it must be the last call.
 */
#include "host/vgm.h"

#include <algorithm>

#include "pc/clock.h"

namespace host {

namespace {

// Three master clocks per timer clock: the chip's crystal is the timer's times three.
constexpr std::int64_t kMasterClocksPerSecond = 3 * pc::kClocksPerSecond;

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

// Adding half the divisor rounds to the nearest sample: 40 clocks give 0, 41 give 1. The 128-bit
// product cannot overflow on long times.
std::int64_t VgmEncoder::sampleAt(std::int64_t masterClocks) {
  __extension__ typedef __int128 Wide;
  return static_cast<std::int64_t>(
      (static_cast<Wide>(masterClocks) * kSampleRateHz * 2 + kMasterClocksPerSecond) /
      (2 * kMasterClocksPerSecond));
}

VgmEncoder::VgmEncoder() : bytes_(kHeaderBytes, 0) {
  bytes_[0] = 'V';
  bytes_[1] = 'g';
  bytes_[2] = 'm';
  bytes_[3] = ' ';
  put32(bytes_, kVersionField, kVersion);
  put32(bytes_, kDataOffset, static_cast<std::uint32_t>(kHeaderBytes - kDataOffset));
  put32(bytes_, kYm3812Clock, kYm3812ClockHz);
}

void VgmEncoder::waitUntil(std::int64_t sample) {
  std::int64_t wait = sample - sample_;
  while (wait > 0) {
    if (wait <= 16) {
      bytes_.push_back(static_cast<std::uint8_t>(kWaitShort + wait - 1));
      wait = 0;
    } else if (wait == 735 || wait == 882) {
      bytes_.push_back(wait == 735 ? kWaitNtscFrame : kWaitPalFrame);
      wait = 0;
    } else {
      // A longer gap is split: 70000 samples become waits of 65535 and 4465.
      const auto step = static_cast<std::uint16_t>(std::min<std::int64_t>(wait, 65535));
      bytes_.insert(bytes_.end(),
                    {kWait, static_cast<std::uint8_t>(step), static_cast<std::uint8_t>(step >> 8)});
      wait -= step;
    }
  }
  // A sample at or before the place reached emits nothing and must not move it back.
  sample_ = std::max(sample_, sample);
}

void VgmEncoder::write(std::int64_t masterClocks, std::uint8_t reg, std::uint8_t value) {
  waitUntil(sampleAt(masterClocks));
  bytes_.insert(bytes_.end(), {kWriteYm3812, reg, value});
}

std::vector<std::uint8_t> VgmEncoder::finish(std::int64_t endMasterClocks) {
  waitUntil(sampleAt(endMasterClocks));
  bytes_.push_back(kEnd);
  put32(bytes_, kEofOffset, static_cast<std::uint32_t>(bytes_.size() - kEofOffset));
  put32(bytes_, kTotalSamples, static_cast<std::uint32_t>(sample_));
  std::vector<std::uint8_t> file;
  file.swap(bytes_);
  return file;
}

}  // namespace host
