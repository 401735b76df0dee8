/*
 * Describes the screen and the off-screen image through one frame layout, and supplies
 * bounds-checked copy and fill plus scaling arithmetic. Descriptors only refer to their memory, so
 * the block behind one must outlive it. A range outside its block aborts the program.
 */
#include "showplay/display/frame_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/machine.h"

namespace showplay {

namespace {

[[noreturn]] void outOfRange(const char* what) {
  std::fprintf(stderr, "internal error: %s outside its block\n", what);
  std::abort();
}

bool fits(std::size_t size, std::size_t offset, std::size_t count) {
  // Subtracting avoids the wrap that offset + count could have: size 64000, offset 63999, count 2
  // fails because 2 > 1.
  return offset <= size && count <= size - offset;
}

}  // namespace

const std::array<std::uint16_t, screenHeight>& screenRowOffsets() {
  // Built on the first call and kept for good, since descriptors hold a pointer to it. The last
  // row starts at 63680, which fits 16 bits.
  static const auto offsets = [] {
    std::array<std::uint16_t, screenHeight> rows{};
    for (std::uint16_t y = 0; y < screenHeight; ++y)
      rows[y] = static_cast<std::uint16_t>(y * screenWidth);
    return rows;
  }();
  return offsets;
}

FrameBuffer offscreenFrameBuffer(std::span<std::uint8_t> block) {
  // Checked here so that pixels() can take its first 64,000 bytes without a check.
  if (block.size() < frameBytes) outOfRange("frame buffer");
  FrameBuffer frame;
  frame.rowOffsets = &screenRowOffsets();
  frame.memory.fill(block);
  frame.shownMemory.fill(block);
  return frame;
}

FrameBuffer screenFrameBuffer() {
  return offscreenFrameBuffer(pc::machine().vga().memory());
}

void showOffscreen(std::span<const std::uint8_t> offscreenBlock) {
  farCopy(offscreenBlock, 0, pc::machine().vga().memory(), 0, frameBytes);
}

void farCopy(std::span<const std::uint8_t> source, std::size_t sourceOffset,
             std::span<std::uint8_t> destination, std::size_t destinationOffset,
             std::size_t count) {
  if (!fits(source.size(), sourceOffset, count) ||
      !fits(destination.size(), destinationOffset, count)) {
    outOfRange("far copy");
  }
  // memmove allows both ranges to lie in one block and overlap.
  if (count != 0)
    std::memmove(destination.data() + destinationOffset, source.data() + sourceOffset, count);
}

void farFill(std::span<std::uint8_t> block, std::size_t offset, std::size_t count,
             std::uint8_t value) {
  if (!fits(block.size(), offset, count)) outOfRange("far fill");
  if (count != 0) std::memset(block.data() + offset, value, count);
}

std::uint32_t mulDiv(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
  if (c == 0) return 0xFFFFFFFFu;
  // Widening first keeps the product whole: 65535 x 65535 still fits 32 bits. 100 x 200 / 320
  // gives 62.
  return static_cast<std::uint32_t>(a) * b / c;
}

std::uint32_t mulDivRound(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
  if (c == 0) return 0xFFFFFFFFu;
  // Half the divisor rounds to nearest: (20000 + 160) / 320 gives 63, where mulDiv gives 62.
  return (static_cast<std::uint32_t>(a) * b + c / 2) / c;
}

}  // namespace showplay
