#pragma once
// The character generator's fonts: the 256 characters of code page 437 in cells eight dots
// wide and 8, 14 or 16 rows high, one byte a row, bit 7 the leftmost dot. The BIOS draws with
// them in the graphics modes (8 x 14 in mode 10h, 8 x 8 in mode 13h), and the host shows the
// text modes with them as each adapter does.
//
// They are made at build time by pc/make_fonts.py from free Debian console fonts, which
// `make deps` installs; none is a copy of an adapter's own ROM font. The glyphs a font lacks are
// drawn in that script, for this kit:
// - 8 x 8: Uni2-VGA8 (package console-setup-linux, public domain); drawn: 9Eh, A9h, ECh, EFh, F0h.
// - 8 x 14: Uni2-VGA14 (package console-setup-linux, public domain); drawn: 9Eh, A9h, ECh, EFh,
//   F0h, FCh.
// - 8 x 16: default8x16 (package console-data, GPL 2); all 256 of its own.
// Cell 00h is blank in all three.
#include <array>
#include <cstdint>
#include <span>

namespace pc {

extern const std::array<std::uint8_t, 256 * 8> kFont8x8;
extern const std::array<std::uint8_t, 256 * 14> kFont8x14;
extern const std::array<std::uint8_t, 256 * 16> kFont8x16;

// The rows of a character in the font of that height (8, 14 or 16).
std::span<const std::uint8_t> glyphRows(int height, std::uint8_t character);

}  // namespace pc
