#pragma once
// The real-time host's own 8 x 8 text font: printable ASCII (20h..7Eh), each glyph five dots
// wide in the left of its cell, seven rows high and a row below for descenders. Every other
// character shows as a blank cell.
#include <array>
#include <cstdint>

namespace host {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 8;

// The eight rows of a character, bit 7 the leftmost dot.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;
const Glyph& glyphFor(std::uint8_t character);

}  // namespace host
