#include "pc/vga.h"

#include <algorithm>

namespace pc {

namespace {

__extension__ typedef __int128 Wide;

// Clock t shows the dot being scanned then: floor(t x dot clock / timer clock).
std::int64_t dotAt(Clocks t) {
  return static_cast<std::int64_t>(static_cast<Wide>(t) * Vga::kDotClockHz / kClocksPerSecond);
}

// The first clock at which the scan has reached dot d: ceil(d x timer clock / dot clock).
Clocks clockOfDot(std::int64_t d) {
  Wide num = static_cast<Wide>(d) * kClocksPerSecond;
  return static_cast<Clocks>((num + Vga::kDotClockHz - 1) / Vga::kDotClockHz);
}

// The colours the BIOS loads with a mode set: the 16 EGA colours, then a grey ramp; the rest
// black. (The real BIOS fills the rest with a hue table; nothing here relies on it.)
void loadDefaultColours(std::array<std::uint8_t, Vga::kDacBytes>& dac) {
  dac.fill(0);
  for (int i = 0; i < 16; ++i) {
    int intensity = (i & 8) ? 0x15 : 0;
    int r = ((i & 4) ? 0x2A : 0) + intensity;
    int g = ((i & 2) ? 0x2A : 0) + intensity;
    int b = ((i & 1) ? 0x2A : 0) + intensity;
    if (i == 6) g = 0x15;  // brown, not dark yellow
    dac[i * 3] = static_cast<std::uint8_t>(r);
    dac[i * 3 + 1] = static_cast<std::uint8_t>(g);
    dac[i * 3 + 2] = static_cast<std::uint8_t>(b);
  }
  for (int i = 0; i < 16; ++i) {
    auto grey = static_cast<std::uint8_t>(i * 63 / 15);
    std::fill_n(dac.begin() + (16 + i) * 3, 3, grey);
  }
}

}  // namespace

Vga::Vga() {
  loadDefaultColours(dac_);
}

void Vga::writeDacWriteIndex(std::uint8_t index) {
  writeIndex_ = index;
  writeComponent_ = 0;
}

void Vga::writeDacReadIndex(std::uint8_t index) {
  readIndex_ = index;
  readComponent_ = 0;
}

void Vga::writeDacData(std::uint8_t value) {
  dac_[writeIndex_ * 3 + writeComponent_] = value & 0x3F;  // the DAC keeps 6 bits
  if (++writeComponent_ == 3) {
    writeComponent_ = 0;
    ++writeIndex_;  // wraps from 255 to 0 as the 8-bit index register does
  }
}

std::uint8_t Vga::readDacData() {
  std::uint8_t value = dac_[readIndex_ * 3 + readComponent_];
  if (++readComponent_ == 3) {
    readComponent_ = 0;
    ++readIndex_;
  }
  return value;
}

std::uint8_t Vga::inputStatus(Clocks now) {
  std::int64_t inFrame = dotAt(now) % kDotsPerFrame;
  bool retrace = inFrame >= kRetraceStartDot && inFrame < kRetraceEndDot;
  return retrace ? 0x09 : 0x00;
}

Clocks Vga::nextStatusChange(Clocks now) {
  std::int64_t dot = dotAt(now);
  std::int64_t frameStart = dot - dot % kDotsPerFrame;
  std::int64_t inFrame = dot - frameStart;
  std::int64_t target;
  if (inFrame < kRetraceStartDot) {
    target = frameStart + kRetraceStartDot;
  } else if (inFrame < kRetraceEndDot) {
    target = frameStart + kRetraceEndDot;
  } else {
    target = frameStart + kDotsPerFrame + kRetraceStartDot;
  }
  return std::max(clockOfDot(target), now + 1);
}

Clocks Vga::nextRetraceStart(Clocks now) {
  std::int64_t dot = dotAt(now);
  std::int64_t frameStart = dot - dot % kDotsPerFrame;
  Clocks start = clockOfDot(frameStart + kRetraceStartDot);
  if (start < now) start = clockOfDot(frameStart + kDotsPerFrame + kRetraceStartDot);
  return start;
}

std::int64_t Vga::retracesBefore(Clocks now) {
  if (now <= 0) return 0;
  // Retrace k (from 0) begins at dot k x frame + retrace start.
  std::int64_t dot = dotAt(now - 1);
  if (dot < kRetraceStartDot) return 0;
  return (dot - kRetraceStartDot) / kDotsPerFrame + 1;
}

Clocks Vga::nextScanStart(Clocks now) {
  std::int64_t frame = std::max<std::int64_t>(1, dotAt(now) / kDotsPerFrame);
  Clocks start = clockOfDot(frame * kDotsPerFrame);
  if (start < now) start = clockOfDot((frame + 1) * kDotsPerFrame);
  return start;
}

void Vga::setMode(std::uint8_t mode) {
  if ((mode & 0x80) == 0) memory_.fill(0);
  loadDefaultColours(dac_);
  writeIndex_ = readIndex_ = 0;
  writeComponent_ = readComponent_ = 0;
}

}  // namespace pc
