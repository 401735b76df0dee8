#pragma once
// What the show and both picture readers share: the picture header handed to the show's hook,
// the picture request, the hook itself and the plane-to-pixel conversion.
#include <cstdint>
#include <span>

#include "showplay/display/cycling.h"
#include "showplay/display/frame_buffer.h"

namespace showplay {

// The BMHD chunk's 20 bytes in native order; the PCX reader builds the same record.
struct PictureHeader {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t x = 0;  // the position fields never move the picture
  std::int16_t y = 0;
  std::uint8_t planes = 0;
  std::uint8_t masking = 0;      // 1: a mask plane follows each row's bit planes
  std::uint8_t compression = 0;  // 0 none, 1 ByteRun1
  std::uint8_t pad = 0;
  std::uint16_t transparentColour = 0;
  std::uint8_t xAspect = 0;
  std::uint8_t yAspect = 0;
  std::int16_t pageWidth = 0;
  std::int16_t pageHeight = 0;
};
inline constexpr std::size_t pictureHeaderBytes = 20;
// The header from the BMHD's big-endian bytes.
PictureHeader parsePictureHeader(std::span<const std::uint8_t, pictureHeaderBytes> bytes);

// One picture read: where it goes and where its colour ranges go.
struct PictureInfo {
  FrameBuffer* frameBuffer = nullptr;
  std::uint8_t backgroundColour = 15;  // the caller's default; the reader may set its own
  std::span<CycleRange> cycleRanges;   // empty: colour ranges are skipped
  std::int16_t cycleCapacity = 0;      // slots that may be filled (never more than the span)
};

// Called once the picture's header is known and before any pixel is written; nonzero refuses the
// picture.
using PictureHook = int (*)(const PictureInfo& info, const PictureHeader& header);

// The show's hook: a picture smaller than the screen is shown on its background colour, not on
// what the frame buffer held before. Always accepts.
int fillBackground(const PictureInfo& info, const PictureHeader& header);

// The plane rows of one picture row, `planeStride` bytes apart in the source, into pixelCount
// destination pixels: plane p gives bit p. Pixels are cleared first; with a destination depth
// other than 8 nothing more is written. `skip` bits of each plane are passed over. A plane stops
// after pixelCount + skip bits or planeStride bytes, whichever comes first.
void planesToPixels(std::span<const std::uint8_t> source, std::size_t planeStride,
                    std::size_t planeCount, std::span<std::uint8_t> destination,
                    std::size_t pixelCount, int destinationDepth, std::size_t skip);

// A DOS block for the buffers of one picture read, given back when the reader is done with it.
class PictureBlock {
 public:
  explicit PictureBlock(std::size_t bytes);
  ~PictureBlock();
  PictureBlock(const PictureBlock&) = delete;
  PictureBlock& operator=(const PictureBlock&) = delete;

  // DOS gave the block.
  bool held() const;
  std::span<std::uint8_t> bytes() const;

 private:
  std::uint16_t segment_;
  std::size_t bytes_;
};

// The frame buffer's row y, from column 0: at most the descriptor's bytesPerRow bytes, never
// beyond its memory.
std::span<std::uint8_t> frameRow(const FrameBuffer& frame, std::size_t y);
// Rows a picture of `height` rows gets in the frame buffer.
std::size_t frameRowsFor(const FrameBuffer& frame, std::uint16_t height);

}  // namespace showplay
