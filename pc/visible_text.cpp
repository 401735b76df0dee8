/*
 * Escapes control bytes one at a time; both text functions append what visibleCharacter returns,
 * so the result can outgrow the input.
 */
#include "pc/visible_text.h"

#include <cstdio>

namespace pc {

std::string visibleCharacter(unsigned char c) {
  // Adding 40h gives the caret's partner: 1Bh + 40h = 5Bh, '['.
  if (c < 0x20) return {'^', static_cast<char>(c + 0x40)};
  if (c == 0x7F) return "^?";
  if (c >= 0x80 && c <= 0x9F) {
    // Four characters, such as \x9B, and the terminating null.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    return hex;
  }
  return std::string(1, static_cast<char>(c));
}

std::string visibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) shown += visibleCharacter(static_cast<unsigned char>(c));
  return shown;
}

std::string visibleLines(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    if (c == '\n' || c == '\t') {
      shown += c;
    } else {
      shown += visibleCharacter(static_cast<unsigned char>(c));
    }
  }
  return shown;
}

}  // namespace pc
