/*
 * Turns a picture file's raw bytes into something the frame buffer can take. A 20-byte big-endian
 * header becomes a native record, which the hook compares with the screen to decide whether to
 * paint the background first. Planar rows are then merged into one byte per pixel, with frame rows
 * handed out as bounds-checked spans. Buffers for the read live in a DOS block owned by an object.
 * Running out of DOS memory is reported through held(), while a request that breaks the size rules
 * ends the program.
 */
#include "showplay/picture/picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "pc/machine.h"
#include "showplay/dos/services.h"

namespace showplay {

namespace {

// The high byte comes first: bytes 01h 40h give 0140h, or 320. The caller must make sure that at +
// 1 lies inside the span.
std::uint16_t bigEndian16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

[[noreturn]] void badRequest(const char* what) {
  std::fprintf(stderr, "internal error: %s\n", what);
  std::abort();
}

}  // namespace

PictureHeader parsePictureHeader(std::span<const std::uint8_t, pictureHeaderBytes> b) {
  PictureHeader h;
  h.width = bigEndian16(b, 0);
  h.height = bigEndian16(b, 2);
  // The cast keeps the bit pattern, so FFFFh becomes -1 and not 65535.
  h.x = static_cast<std::int16_t>(bigEndian16(b, 4));
  h.y = static_cast<std::int16_t>(bigEndian16(b, 6));
  h.planes = b[8];
  h.masking = b[9];
  h.compression = b[10];
  h.pad = b[11];
  h.transparentColour = bigEndian16(b, 12);
  h.xAspect = b[14];
  h.yAspect = b[15];
  h.pageWidth = static_cast<std::int16_t>(bigEndian16(b, 16));
  h.pageHeight = static_cast<std::int16_t>(bigEndian16(b, 18));
  return h;
}

int fillBackground(const PictureInfo& info, const PictureHeader& header) {
  // One short side is enough to clear the whole frame, since the picture then leaves a strip
  // uncovered.
  if (header.width < screenWidth || header.height < screenHeight) {
    farFill(info.frameBuffer->memory[0], 0, frameBytes, info.backgroundColour);
  }
  return 0;
}

void planesToPixels(std::span<const std::uint8_t> source, std::size_t planeStride,
                    std::size_t planeCount, std::span<std::uint8_t> destination,
                    std::size_t pixelCount, int destinationDepth, std::size_t skip) {
  if (planeStride == 0 || pixelCount == 0 || planeCount == 0) return;
  if (destination.size() < pixelCount) badRequest("planesToPixels: destination too small");
  if (source.size() / planeStride < planeCount) badRequest("planesToPixels: source too small");
  std::fill_n(destination.begin(), pixelCount, std::uint8_t{0});
  if (destinationDepth != 8) return;
  // With 10 pixels, skip 3 and a stride of 2 bytes, this is min(13, 16) = 13, so bits 3 to 12 land
  // in pixels 0 to 9.
  const std::size_t bits = std::min(pixelCount + skip, planeStride * 8);
  // Planes past the eighth have no bit of an 8-bit pixel to give.
  const std::size_t planes = std::min<std::size_t>(planeCount, 8);
  for (std::size_t p = 0; p < planes; ++p) {
    const std::uint8_t* plane = source.data() + p * planeStride;
    const auto value = static_cast<std::uint8_t>(1u << p);
    std::uint8_t* out = destination.data();
    for (std::size_t bit = skip; bit < bits; ++bit) {
      // Bit 7 of a plane byte is the leftmost pixel. ORing keeps what lower planes set: a pixel
      // set in planes 0 and 2 ends as 5.
      if ((plane[bit >> 3] & (0x80u >> (bit & 7))) != 0) out[bit - skip] |= value;
    }
  }
}

PictureBlock::PictureBlock(std::size_t bytes)
    : segment_(bytes <= 0xFFFF0 ? dosAllocate(static_cast<std::uint32_t>(bytes)) : 0),
      bytes_(bytes) {}

PictureBlock::~PictureBlock() {
  dosFree(segment_);
}

bool PictureBlock::held() const {
  return segment_ != 0 && pc::machine().dos().block(segment_).size() >= bytes_;
}

std::span<std::uint8_t> PictureBlock::bytes() const {
  // Callers must test held() first, because asking for the bytes of a refused block aborts.
  if (!held()) badRequest("a picture block DOS did not give");
  return pc::machine().dos().block(segment_).first(bytes_);
}

std::span<std::uint8_t> frameRow(const FrameBuffer& frame, std::size_t y) {
  if (frame.rowOffsets == nullptr || y >= frame.rowOffsets->size())
    badRequest("frame row outside the frame");
  std::size_t offset = (*frame.rowOffsets)[y];
  std::span<std::uint8_t> memory = frame.memory[0];
  // Comparing by subtraction after the offset test cannot wrap, as offset + bytesPerRow might.
  if (offset > memory.size() || memory.size() - offset < frame.bytesPerRow) {
    badRequest("frame row outside its memory");
  }
  return memory.subspan(offset, frame.bytesPerRow);
}

std::size_t frameRowsFor(const FrameBuffer& frame, std::uint16_t height) {
  std::size_t rows = std::min(frame.height, height);
  if (frame.rowOffsets != nullptr) rows = std::min(rows, frame.rowOffsets->size());
  return rows;
}

}  // namespace showplay
