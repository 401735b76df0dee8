/*
 * Turns an SDL key press into a 16-bit BIOS key code, using no state beyond constant tables.
 * Chords are settled first, then named keys by table lookup, and printable characters last,
 * adjusted for Shift, Ctrl and Caps Lock before pc::keyCodeForChar supplies the code. The
 * fullscreen chords F11 and Alt+Enter get no code from biosKeyFor, so the two functions never
 * claim the same press.
 */
#include "host/realtime_keys.h"

#include <array>
#include <string_view>

#include "pc/keyboard.h"

namespace host {

namespace {

struct SpecialKey {
  SDL_Keycode key;
  std::uint16_t code;
};

constexpr std::array<SpecialKey, 24> kSpecialKeys{{
    {SDLK_ESCAPE, pc::key::kEsc},
    {SDLK_RETURN, pc::key::kEnter},
    {SDLK_KP_ENTER, pc::key::kEnter},
    {SDLK_SPACE, pc::key::kSpace},
    {SDLK_TAB, pc::key::kTab},
    {SDLK_BACKSPACE, pc::key::kBackspace},
    {SDLK_HOME, pc::key::kHome},
    {SDLK_END, pc::key::kEnd},
    {SDLK_UP, pc::key::kUp},
    {SDLK_DOWN, pc::key::kDown},
    {SDLK_LEFT, pc::key::kLeft},
    {SDLK_RIGHT, pc::key::kRight},
    {SDLK_PAGEUP, pc::key::kPgUp},
    {SDLK_PAGEDOWN, pc::key::kPgDn},
    {SDLK_F1, 0x3B00},
    {SDLK_F2, 0x3C00},
    {SDLK_F3, 0x3D00},
    {SDLK_F4, 0x3E00},
    {SDLK_F5, 0x3F00},
    {SDLK_F6, 0x4000},
    {SDLK_F7, 0x4100},
    {SDLK_F8, 0x4200},
    {SDLK_F9, 0x4300},
    {SDLK_F10, 0x4400},
}};

// The US layout's shifted punctuation and digits, position for position.
constexpr std::string_view kUnshifted = "1234567890-=[];'`\\,./";
// Must stay as long as kUnshifted, because a position found there indexes this string unchecked.
constexpr std::string_view kShifted = "!@#$%^&*()_+{}:\"~|<>?";

}  // namespace

std::optional<std::uint16_t> biosKeyFor(SDL_Keycode key, std::uint16_t modifiers) {
  const bool shift = (modifiers & KMOD_SHIFT) != 0;
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  const bool alt = (modifiers & KMOD_ALT) != 0;
  // Comes before the Alt test and the table, which would drop Ctrl+Alt+Home and give Ctrl+Home the
  // plain Home code.
  if (key == SDLK_HOME && ctrl) return pc::key::kCtrlHome;
  if (alt) return std::nullopt;
  for (const SpecialKey& special : kSpecialKeys) {
    if (special.key == key) return special.code;
  }
  // SDL names a printable key by its unshifted character.
  if (key < 0x21 || key > 0x7E) return std::nullopt;
  char c = static_cast<char>(key);
  if (ctrl) {
    if (c < 'a' || c > 'z') return std::nullopt;
    // Keeps the letter's high byte and replaces the low one: for Ctrl+C it is 'c' - 'a' + 1 = 3.
    return static_cast<std::uint16_t>((pc::keyCodeForChar(c) & 0xFF00) | (c - 'a' + 1));
  }
  if (c >= 'a' && c <= 'z') {
    const bool caps = (modifiers & KMOD_CAPS) != 0;
    // Shift and Caps Lock cancel each other, so exactly one of them gives a capital.
    if (shift != caps) c = static_cast<char>(c - 'a' + 'A');
  } else if (shift) {
    std::size_t at = kUnshifted.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    c = kShifted[at];
  }
  return pc::keyCodeForChar(c);
}

bool isFullscreenToggle(SDL_Keycode key, std::uint16_t modifiers) {
  const bool alt = (modifiers & KMOD_ALT) != 0;
  return key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER));
}

}  // namespace host
