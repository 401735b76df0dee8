#pragma once
// The 320 x 200 frame buffers (the screen, and the off-screen copy in page buffer 0), their
// descriptor, and the block copy, fill and multiply-divide helpers of the animation and picture
// code.
#include <array>
#include <cstdint>
#include <span>

namespace showplay {

inline constexpr std::uint16_t screenWidth = 320;
inline constexpr std::uint16_t screenHeight = 200;
// 200 rows of 320 pixels, one byte each; pixel (x, y) at 320 x y + x.
inline constexpr std::size_t frameBytes = 64000;

// The descriptor pictures are written through. Built once from the screen's constants; the
// off-screen one is a copy whose memory references name page buffer 0.
struct FrameBuffer {
  std::uint16_t kind = 2;
  std::uint16_t bytesPerRow = screenWidth;
  std::array<std::uint16_t, 2> unusedWords{};
  std::uint16_t width = screenWidth;
  std::uint16_t height = screenHeight;
  std::uint16_t planeCount = 1;
  const std::array<std::uint16_t, screenHeight>* rowOffsets = nullptr;
  std::array<std::span<std::uint8_t>, 4> memory{};
  std::array<std::span<std::uint8_t>, 4> shownMemory{};

  // The image's 64,000 pixels.
  std::span<std::uint8_t> pixels() const { return memory[0].first(frameBytes); }
};

// Row y starts at 320 x y.
const std::array<std::uint16_t, screenHeight>& screenRowOffsets();

// Video memory at A000h.
FrameBuffer screenFrameBuffer();
// The same layout over a block of at least 64,000 bytes (page buffer 0).
FrameBuffer offscreenFrameBuffer(std::span<std::uint8_t> block);

// Copies the off-screen block's first 64,000 bytes to the screen.
void showOffscreen(std::span<const std::uint8_t> offscreenBlock);

// count bytes from source + sourceOffset to destination + destinationOffset, forward. Both ranges
// must lie inside their blocks; a request outside them is a program fault and aborts.
void farCopy(std::span<const std::uint8_t> source, std::size_t sourceOffset,
             std::span<std::uint8_t> destination, std::size_t destinationOffset, std::size_t count);
// count bytes of the block from offset on set to value.
void farFill(std::span<std::uint8_t> block, std::size_t offset, std::size_t count,
             std::uint8_t value);

// a x b / c and (a x b + c / 2) / c over a 32-bit product. The quotient of a 16-bit division may
// not fit in 16 bits: it is returned whole, and the callers clamp. c = 0 gives 0xFFFFFFFF, the
// largest quotient, rather than a fault.
std::uint32_t mulDiv(std::uint16_t a, std::uint16_t b, std::uint16_t c);
std::uint32_t mulDivRound(std::uint16_t a, std::uint16_t b, std::uint16_t c);

}  // namespace showplay
