/*
 * Tries the key in a fixed order: Ctrl+Home, the refusal of Alt, the named keys, F1 to F10, then
 * one printable character. Names get their codes from pc::keyCodeForName and characters from
 * pc::keyCodeForChar.
 */
#include "host/web_keys.h"

#include <array>

#include "pc/keyboard.h"

namespace host {

namespace {

struct DomName {
  std::string_view dom;
  std::string_view kit;  // as --keys names it
};

constexpr std::array<DomName, 13> kDomNames{{
    {"Escape", "Esc"},
    {"Enter", "Enter"},
    {" ", "Space"},
    {"Tab", "Tab"},
    {"Backspace", "Backspace"},
    {"Home", "Home"},
    {"End", "End"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"PageUp", "PgUp"},
    {"PageDown", "PgDn"},
}};

bool isFunctionKey(std::string_view key) {
  return key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9' &&
         (key.size() == 2 || key == "F10");
}

}  // namespace

std::optional<std::uint16_t> biosKeyForDomKey(std::string_view key, bool ctrl, bool alt) {
  // Tested before the table, which would give plain Home's code and lose the Ctrl.
  if (key == "Home" && ctrl) return pc::key::kCtrlHome;
  if (alt) return std::nullopt;
  for (const DomName& name : kDomNames) {
    if (name.dom == key) return pc::keyCodeForName(name.kit);
  }
  if (isFunctionKey(key)) return pc::keyCodeForName(key);
  if (key.size() != 1 || key[0] <= ' ' || key[0] >= 0x7F) return std::nullopt;
  char c = key[0];
  if (ctrl) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return std::nullopt;
    // The high byte stays the letter's own and the low byte becomes the control character: Ctrl+C
    // gives 'c' - 'a' + 1 = 3.
    return static_cast<std::uint16_t>((pc::keyCodeForChar(c) & 0xFF00) | (c - 'a' + 1));
  }
  return pc::keyCodeForChar(c);
}

}  // namespace host
