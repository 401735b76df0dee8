/*
 * Looks up a character's rows in the font tables, without copying them.
 */
#include "pc/font.h"

namespace pc {

std::span<const std::uint8_t> glyphRows(int height, std::uint8_t character) {
  const std::uint8_t* font = height == 16   ? kFont8x16.data()
                             : height == 14 ? kFont8x14.data()
                                            : kFont8x8.data();
  // Other heights got the 8-row font, so the stride must match.
  if (height != 16 && height != 14) height = 8;
  return {font + static_cast<std::size_t>(character) * static_cast<std::size_t>(height),
          static_cast<std::size_t>(height)};
}

}  // namespace pc
