/*
 * Walks the stream once, front to back, while a source pointer and a destination offset move
 * forward, and changes the frame in place so that skipped pixels keep the previous picture. Each
 * op byte selects a branch that checks its length before touching the frame. Every exit returns a
 * status with an offset, and what earlier operations wrote stays in the frame.
 */
#include "showplay/anim/delta.h"

#include <cstring>

namespace showplay {

namespace {

constexpr std::uint8_t longOp = 0x80;
constexpr std::uint16_t longCopyBase = 0x8000;
constexpr std::uint16_t longRunBase = 0xC000;

}  // namespace

DeltaResult decodeDelta(std::span<const std::uint8_t> data,
                        std::span<std::uint8_t, frameBytes> frame) {
  const std::uint8_t* src = data.data();
  const std::uint8_t* const srcEnd = src + data.size();
  std::uint8_t* const dstBase = frame.data();
  std::size_t dst = 0;

  // Each operation first learns its length, then tests it against the room left in the frame,
  // then against the stream bytes left; only then does it move bytes.
  const auto left = [&] { return static_cast<std::size_t>(srcEnd - src); };
  const auto pastFrame = [&](std::size_t length) {
    return DeltaResult{DeltaStatus::PastFrameEnd, static_cast<std::uint32_t>(dst + length)};
  };
  const auto ranOff = [&] { return DeltaResult{DeltaStatus::RanOffData, static_cast<std::uint32_t>(dst)}; };

  while (src != srcEnd) {
    const std::uint8_t op = *src++;
    if (op > longOp) {  // short skip
      const std::size_t length = op - longOp;
      // The subtraction cannot wrap, because dst starts at 0 and each branch makes this test
      // before adding to it, so dst never exceeds frameBytes.
      if (length > frameBytes - dst) return pastFrame(length);
      dst += length;
    } else if (op != 0 && op != longOp) {  // short copy
      const std::size_t length = op;
      if (length > frameBytes - dst) return pastFrame(length);
      if (length > left()) return ranOff();
      std::memcpy(dstBase + dst, src, length);
      src += length;
      dst += length;
    } else if (op == 0) {  // short run
      if (left() < 1) return ranOff();
      // The count is read before the value byte is known to exist, so a run that is too long
      // reports PastFrameEnd even when the data stops here.
      const std::size_t length = src[0];
      if (length > frameBytes - dst) return pastFrame(length);
      if (left() < 2) return ranOff();
      std::memset(dstBase + dst, src[1], length);
      src += 2;
      dst += length;
    } else {  // long operation
      if (left() < 2) return ranOff();
      // Low byte first: 05h 80h gives 8005h, a long copy of 5 bytes.
      const std::uint16_t word = static_cast<std::uint16_t>(src[0] | (src[1] << 8));
      src += 2;
      if (word == 0) return {DeltaStatus::Ended, static_cast<std::uint32_t>(dst)};
      if (word < longCopyBase) {  // long skip
        if (word > frameBytes - dst) return pastFrame(word);
        dst += word;
      } else if (word < longRunBase) {  // long copy
        const std::size_t length = word - longCopyBase;
        if (length > frameBytes - dst) return pastFrame(length);
        if (length > left()) return ranOff();
        std::memcpy(dstBase + dst, src, length);
        src += length;
        dst += length;
      } else {  // long run
        // C100h gives a run of 256; C000h gives length 0 but still consumes its value byte.
        const std::size_t length = word - longRunBase;
        if (length > frameBytes - dst) return pastFrame(length);
        if (left() < 1) return ranOff();
        std::memset(dstBase + dst, src[0], length);
        src += 1;
        dst += length;
      }
    }
  }
  return ranOff();
}

}  // namespace showplay
