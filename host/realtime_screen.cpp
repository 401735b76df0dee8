/*
 * Turns a picture of colour indexes into scaled output pixels. The indexes first become 32-bit
 * colours, through a palette built from the DAC or through the 64 EGA colours; letterbox gives a
 * 4:3 rectangle, and scaleNearest can stretch the colours into such a target. No state is kept
 * between calls, and the pixel buffers belong to the caller. Row spans let a caller rescale part
 * of a picture and learn which output rows changed hands.
 */
#include "host/realtime_screen.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "host/image.h"
#include "pc/ega.h"

namespace host {

std::array<std::uint32_t, 256> paletteFromDac(
    std::span<const std::uint8_t, pc::Vga::kDacBytes> dac) {
  std::array<std::uint32_t, 256> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = argb(dacTo8Bit(dac[i * 3]), dacTo8Bit(dac[i * 3 + 1]), dacTo8Bit(dac[i * 3 + 2]));
  }
  return palette;
}

void indexedToArgb(std::span<const std::uint8_t> pixels,
                   const std::array<std::uint32_t, 256>& palette, std::span<std::uint32_t> out) {
  // The shorter span sets the count, so surplus output pixels keep their old contents.
  std::size_t n = std::min(pixels.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = palette[pixels[i]];
}

void egaColoursToArgb(std::span<const std::uint8_t> colours, std::span<std::uint32_t> out) {
  std::array<std::uint32_t, 64> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const auto rgb = pc::Ega::rgbOf(static_cast<std::uint8_t>(i));
    palette[i] = argb(rgb[0], rgb[1], rgb[2]);
  }
  std::size_t n = std::min(colours.size(), out.size());
  // The mask keeps the index inside the 64 entries: 47h looks up entry 07h.
  for (std::size_t i = 0; i < n; ++i) out[i] = palette[colours[i] & 0x3F];
}

Rect letterbox(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  // An output wider than 4:3 gets bars left and right, a narrower one above and below.
  if (static_cast<std::int64_t>(width) * 3 > static_cast<std::int64_t>(height) * 4) {
    // For 1920 x 1080, 5760 > 4320, so the width becomes 1440 and each side bar 240.
    int w = static_cast<int>(static_cast<std::int64_t>(height) * 4 / 3);
    return {(width - w) / 2, 0, w, height};
  }
  int h = static_cast<int>(static_cast<std::int64_t>(width) * 3 / 4);
  return {0, (height - h) / 2, width, h};
}

Rows Rows::joined(const Rows& other) const {
  // Empty spans are sorted out first because their bounds would still count in min and max: {0, 0}
  // with {50, 60} would give {0, 60}.
  if (other.empty()) return *this;
  if (empty()) return other;
  return {std::min(first, other.first), std::max(end, other.end)};
}

namespace {

// One picture row widened to `times` output pixels a pixel; the usual scales have a loop of
// their own, which the compiler unrolls.
template <int kTimes>
void widenBy(const std::uint32_t* source, int width, std::uint32_t* line) {
  for (int x = 0; x < width; ++x, line += kTimes) {
    for (int i = 0; i < kTimes; ++i) line[i] = source[x];
  }
}

void widen(const std::uint32_t* source, int width, int times, std::uint32_t* line) {
  switch (times) {
    case 1:
      std::copy(source, source + width, line);
      break;
    case 2:
      widenBy<2>(source, width, line);
      break;
    case 3:
      widenBy<3>(source, width, line);
      break;
    case 4:
      widenBy<4>(source, width, line);
      break;
    default:
      for (int x = 0; x < width; ++x, line += times) std::fill_n(line, times, source[x]);
  }
}

}  // namespace

Rows scaleNearest(std::span<const std::uint32_t> picture, int width, int height,
                  std::span<std::uint32_t> out, int pitch, const Rect& target, Rows source) {
  if (width <= 0 || height <= 0 || target.w <= 0 || target.h <= 0) return {};
  if (picture.size() < static_cast<std::size_t>(width) * height) return {};
  // The last target row needs room only up to its right edge, not a full pitch.
  if (out.size() < static_cast<std::size_t>(target.y + target.h - 1) * pitch + target.x + target.w)
    return {};
  // Clamping turns kAllRows into the picture's real rows and keeps the reads below inside it.
  source.first = std::max(source.first, 0);
  source.end = std::min(source.end, height);
  if (source.empty()) return {};
  // A whole number of output columns a pixel (the usual --scale) needs no column table.
  const bool whole = target.w % width == 0;
  std::vector<int> columns;
  if (!whole) {
    columns.resize(static_cast<std::size_t>(target.w));
    for (int x = 0; x < target.w; ++x) {
      // This is (x + 1/2) * width / target.w, doubled to stay in integers. From 320 to 480
      // columns, x = 0, 1, 2, 3 take source columns 0, 1, 1, 2. At a whole multiple it reduces to
      // x / times, which is what widen produces.
      columns[static_cast<std::size_t>(x)] =
          static_cast<int>((2 * static_cast<std::int64_t>(x) + 1) * width / (2 * target.w));
    }
  }
  Rows written;
  int lastRow = -1;
  std::uint32_t* last = nullptr;
  for (int y = 0; y < target.h; ++y) {
    const int row =
        static_cast<int>((2 * static_cast<std::int64_t>(y) + 1) * height / (2 * target.h));
    // row never decreases as y grows, so rows before the span are skipped and the first one past
    // it ends the loop.
    if (row < source.first) continue;
    if (row >= source.end) break;
    std::uint32_t* line = out.data() + static_cast<std::ptrdiff_t>(target.y + y) * pitch + target.x;
    // lastRow starts at -1, which no row equals, so last is set before it is first read.
    if (row == lastRow) {
      std::copy(last, last + target.w, line);
    } else {
      const std::uint32_t* from = picture.data() + static_cast<std::ptrdiff_t>(row) * width;
      if (whole) {
        widen(from, width, target.w / width, line);
      } else {
        for (int x = 0; x < target.w; ++x) line[x] = from[columns[static_cast<std::size_t>(x)]];
      }
      lastRow = row;
    }
    last = line;
    // Stays empty when shrinking drops the wanted rows: from 200 to 100 rows only odd ones are
    // sampled, so a source of {4, 5} writes nothing.
    if (written.empty()) written.first = target.y + y;
    written.end = target.y + y + 1;
  }
  return written;
}

}  // namespace host
