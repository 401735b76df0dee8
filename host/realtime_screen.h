#pragma once
// What the window shows, as plain pixel arithmetic: the DAC as 32-bit colours and where a 4:3
// picture sits in a window of any shape (text modes: text_screen.h).
#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "pc/bios.h"
#include "pc/vga.h"

namespace host {

// Pixels are 0xAARRGGBB (SDL's ARGB8888), opaque.
constexpr std::uint32_t argb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

// The 256 DAC entries (6-bit components) as colours, each component v x 255 / 63, rounded.
std::array<std::uint32_t, 256> paletteFromDac(
    std::span<const std::uint8_t, pc::Vga::kDacBytes> dac);

// 320 x 200 palette indexes as colours.
inline constexpr int kGraphicsWidth = 320;
inline constexpr int kGraphicsHeight = 200;
void indexedToArgb(std::span<const std::uint8_t> pixels,
                   const std::array<std::uint32_t, 256>& palette, std::span<std::uint32_t> out);

// The EGA's six-bit colours (what mode 10h shows, already through the palette registers) as the
// enhanced colour display's 64 colours.
void egaColoursToArgb(std::span<const std::uint8_t> colours, std::span<std::uint32_t> out);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};
// The largest 4:3 rectangle centred in an output of width x height pixels; the bars beside or
// above and below it stay black.
Rect letterbox(int width, int height);

// Rows [first, end) of a picture or an output; empty when end <= first.
struct Rows {
  int first = 0;
  int end = 0;
  bool empty() const { return end <= first; }
  // The smallest span holding both (an empty one adds nothing).
  Rows joined(const Rows& other) const;
  bool operator==(const Rows&) const = default;
};
inline constexpr Rows kAllRows{0, std::numeric_limits<int>::max()};

// Nearest-neighbour scaling of a picture of width x height pixels into `target` of an output
// `pitch` pixels wide: every output pixel takes the picture's pixel under its centre, and a row
// that repeats the one above is copied whole. Only the output rows that show the picture's rows
// `source` are written; returns them.
Rows scaleNearest(std::span<const std::uint32_t> picture, int width, int height,
                  std::span<std::uint32_t> out, int pitch, const Rect& target,
                  Rows source = kAllRows);

}  // namespace host
