// Fuzz target of the delta decoder: the input is a delta stream, and its last byte chooses what
// the frame holds before decoding. The decoder's result is checked against a plain byte-at-a-time
// decoder that tests every access; any difference, or a result that breaks the documented
// outcomes, aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "showplay/anim/delta.h"

namespace {

using showplay::DeltaResult;
using showplay::DeltaStatus;
using showplay::frameBytes;

DeltaResult referenceDecode(const std::vector<std::uint8_t>& s, std::vector<std::uint8_t>& frame) {
  std::size_t p = 0;
  std::size_t d = 0;
  const auto has = [&](std::size_t k) { return s.size() - p >= k; };
  const auto ranOff = [&] {
    return DeltaResult{DeltaStatus::RanOffData, static_cast<std::uint32_t>(d)};
  };
  for (;;) {
    if (!has(1)) return ranOff();
    const std::uint8_t b = s[p++];
    enum { Skip, Copy, Run } kind;
    std::size_t length = 0;
    if (b >= 0x01 && b <= 0x7F) {
      kind = Copy;
      length = b;
    } else if (b >= 0x81) {
      kind = Skip;
      length = b - 0x80u;
    } else if (b == 0x00) {
      if (!has(1)) return ranOff();
      kind = Run;
      length = s[p++];
    } else {
      if (!has(2)) return ranOff();
      const unsigned w = s[p] | (s[p + 1] << 8);
      p += 2;
      if (w == 0) return {DeltaStatus::Ended, static_cast<std::uint32_t>(d)};
      if (w < 0x8000) {
        kind = Skip;
        length = w;
      } else if (w < 0xC000) {
        kind = Copy;
        length = w - 0x8000;
      } else {
        kind = Run;
        length = w - 0xC000;
      }
    }
    if (d + length > frameBytes)
      return {DeltaStatus::PastFrameEnd, static_cast<std::uint32_t>(d + length)};
    if (kind == Run) {
      if (!has(1)) return ranOff();
      const std::uint8_t v = s[p++];
      for (std::size_t i = 0; i < length; ++i) frame.at(d + i) = v;
    } else if (kind == Copy) {
      if (!has(length)) return ranOff();
      for (std::size_t i = 0; i < length; ++i) frame.at(d + i) = s.at(p + i);
      p += length;
    }
    d += length;
  }
}

// Four starting contents: zeros, one value, a ramp, noise. They are made once; each input only
// copies one in.
const std::vector<std::uint8_t>& startingFrame(std::uint8_t choice) {
  static const std::vector<std::vector<std::uint8_t>> frames = [] {
    std::vector<std::vector<std::uint8_t>> made(4, std::vector<std::uint8_t>(frameBytes, 0));
    std::uint32_t x = 0x9E3779B9u;
    for (std::size_t i = 0; i < frameBytes; ++i) {
      made[1][i] = 0xA5;
      made[2][i] = static_cast<std::uint8_t>(i);
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      made[3][i] = static_cast<std::uint8_t>(x);
    }
    return made;
  }();
  return frames[choice & 3];
}

[[noreturn]] void broken(const char* what, const DeltaResult& got, const DeltaResult& want) {
  std::fprintf(stderr, "delta fuzz: %s (status %d offset %u, reference status %d offset %u)\n",
               what, static_cast<int>(got.status), got.endOffset, static_cast<int>(want.status),
               want.endOffset);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Exact-size copies, so that the address sanitizer sees any access past the stream or frame.
  const std::vector<std::uint8_t> stream(data, data + size - 1);
  static std::vector<std::uint8_t> frame(frameBytes);
  static std::vector<std::uint8_t> expected(frameBytes);
  const std::vector<std::uint8_t>& start = startingFrame(data[size - 1]);
  std::memcpy(frame.data(), start.data(), frameBytes);
  std::memcpy(expected.data(), start.data(), frameBytes);

  const DeltaResult got =
      showplay::decodeDelta(stream, std::span<std::uint8_t, frameBytes>(frame.data(), frameBytes));
  const DeltaResult want = referenceDecode(stream, expected);

  if (got.status != want.status || got.endOffset != want.endOffset)
    broken("result differs", got, want);
  if (std::memcmp(frame.data(), expected.data(), frameBytes) != 0)
    broken("frame differs", got, want);
  if (got.status == DeltaStatus::Ended && got.endOffset > frameBytes)
    broken("ended past the frame", got, want);
  if (got.status == DeltaStatus::PastFrameEnd && got.endOffset <= frameBytes)
    broken("passing inside the frame", got, want);
  return 0;
}
