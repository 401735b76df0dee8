/*
 * Splits a picture's colour numbers into bit planes and packs a palette with its border, both as
 * byte vectors in memory.
 */
#include "formats/page_writer.h"

namespace formats {

std::vector<std::uint8_t> buildPageData(const Page& page) {
  std::vector<std::uint8_t> data(4 * kPagePlaneBytes, 0);
  // Pixels beyond the page are ignored; a short vector leaves colour 0. Pixel 9 of colour 9 sets
  // 0x40 in byte 1 of planes 3 and 0.
  for (std::size_t i = 0; i < page.pixels.size() && i < kPagePlaneBytes * 8; ++i) {
    const auto bit = static_cast<std::uint8_t>(0x80 >> (i % 8));
    for (int plane = 0; plane < 4; ++plane) {
      if ((page.pixels[i] >> plane) & 1) {
        // The file holds plane 3 first.
        data[static_cast<std::size_t>(3 - plane) * kPagePlaneBytes + i / 8] |= bit;
      }
    }
  }
  return data;
}

std::vector<std::uint8_t> buildPagePalette(const std::array<std::uint8_t, 16>& registers,
                                           std::uint8_t border) {
  std::vector<std::uint8_t> palette(registers.begin(), registers.end());
  palette.push_back(border);
  for (std::uint8_t& value : palette) value &= 0x3F;
  return palette;
}

}  // namespace formats
