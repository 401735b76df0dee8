// Writer of the page loader's files: a 640 x 350, 16-colour picture as its data file (the four
// bit planes, plane 3 first, 28,000 bytes each, the leftmost pixel in bit 7) and its 17-byte
// palette file (the EGA's 16 palette registers, then the border).
//
//   formats::Page page;                       // 640 x 350 colour numbers 0-15, row by row
//   page.pixels[y * 640 + x] = 9;
//   std::vector<std::uint8_t> data = formats::buildPageData(page);
//   std::vector<std::uint8_t> palette = formats::buildPagePalette(registers, border);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace formats {

inline constexpr int kPageWidth = 640;
inline constexpr int kPageHeight = 350;
inline constexpr std::size_t kPagePlaneBytes = kPageWidth / 8 * kPageHeight;  // 28,000

struct Page {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kPageWidth * kPageHeight, 0);
};

std::vector<std::uint8_t> buildPageData(const Page& page);

// Each register a six-bit colour of the enhanced colour display (bits 5-0: r g b R G B).
std::vector<std::uint8_t> buildPagePalette(const std::array<std::uint8_t, 16>& registers,
                                           std::uint8_t border);

}  // namespace formats
