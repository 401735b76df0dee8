// SDL key presses as BIOS key codes.
#include <gtest/gtest.h>

#include "host/realtime_keys.h"
#include "pc/keyboard.h"

namespace host {
namespace {

// A BIOS key code has the scan code in its high byte and the character in its low byte: 0x1E61 is
// scan code 1E with 'a', 61h.
TEST(RealtimeKeys, SdlKeysAsBiosCodes) {
  struct Case {
    const char* name;
    SDL_Keycode key;
    std::uint16_t modifiers;
    // Empty when the press gives the program no key at all, which differs from a code whose
    // character is 0, as the arrows have.
    std::optional<std::uint16_t> code;
  };
  // Shift and CapsLock cancel each other for letters: either alone gives 'A', 41h, both together
  // 'a', 61h. Ctrl keeps the low five bits of the letter, so 'c', 63h, becomes 03h, and Shift held
  // with it changes nothing. Ctrl+Home has a scan code of its own, 77h in place of 47h. Alt leaves
  // no code, even together with Ctrl.
  const Case cases[] = {
      {"Esc", SDLK_ESCAPE, KMOD_NONE, 0x011B},
      {"Enter", SDLK_RETURN, KMOD_NONE, 0x1C0D},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NONE, 0x1C0D},
      {"Space", SDLK_SPACE, KMOD_NONE, 0x3920},
      {"Tab", SDLK_TAB, KMOD_NONE, 0x0F09},
      {"Backspace", SDLK_BACKSPACE, KMOD_NONE, 0x0E08},
      {"Home", SDLK_HOME, KMOD_NONE, 0x4700},
      {"Ctrl+Home", SDLK_HOME, KMOD_LCTRL, 0x7700},
      {"right Ctrl+Home", SDLK_HOME, KMOD_RCTRL, 0x7700},
      {"End", SDLK_END, KMOD_NONE, 0x4F00},
      {"Up", SDLK_UP, KMOD_NONE, 0x4800},
      {"Down", SDLK_DOWN, KMOD_NONE, 0x5000},
      {"Left", SDLK_LEFT, KMOD_NONE, 0x4B00},
      {"Right", SDLK_RIGHT, KMOD_NONE, 0x4D00},
      {"PgUp", SDLK_PAGEUP, KMOD_NONE, 0x4900},
      {"PgDn", SDLK_PAGEDOWN, KMOD_NONE, 0x5100},
      {"F1", SDLK_F1, KMOD_NONE, 0x3B00},
      {"F5", SDLK_F5, KMOD_NONE, 0x3F00},
      {"F10", SDLK_F10, KMOD_NONE, 0x4400},
      {"a", SDLK_a, KMOD_NONE, 0x1E61},
      {"Shift+a", SDLK_a, KMOD_LSHIFT, 0x1E41},
      {"CapsLock a", SDLK_a, KMOD_CAPS, 0x1E41},
      {"CapsLock Shift+a", SDLK_a, KMOD_CAPS | KMOD_RSHIFT, 0x1E61},
      {"q", SDLK_q, KMOD_NONE, 0x1071},
      {"1", SDLK_1, KMOD_NONE, 0x0231},
      {"Shift+1", SDLK_1, KMOD_LSHIFT, 0x0221},
      {"Shift+=", SDLK_EQUALS, KMOD_LSHIFT, 0x0D2B},
      {"Shift+/", SDLK_SLASH, KMOD_LSHIFT, 0x353F},
      {"Shift+'", SDLK_QUOTE, KMOD_LSHIFT, 0x2822},
      {"Shift+backslash", SDLK_BACKSLASH, KMOD_LSHIFT, 0x2B7C},
      {"NumLock does not matter", SDLK_s, KMOD_NUM, 0x1F73},
      {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, std::nullopt},
      {"Ctrl+c", SDLK_c, KMOD_LCTRL, 0x2E03},
      {"Ctrl+a", SDLK_a, KMOD_LCTRL, 0x1E01},
      {"right Ctrl+Shift+z", SDLK_z, KMOD_RCTRL | KMOD_LSHIFT, 0x2C1A},
      {"Ctrl+1", SDLK_1, KMOD_LCTRL, std::nullopt},
      {"Ctrl+Alt+c", SDLK_c, KMOD_LCTRL | KMOD_LALT, std::nullopt},
      {"Alt+x", SDLK_x, KMOD_LALT, std::nullopt},
      {"F11", SDLK_F11, KMOD_NONE, std::nullopt},
      {"non-US letter", 0xE4, KMOD_NONE, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(biosKeyFor(c.key, c.modifiers), c.code) << c.name;
  }
}

// Checks both sides of the split between window and program: which presses switch fullscreen, and
// that those presses give no BIOS code.
TEST(RealtimeKeys, F11AndAltEnterAreTheWindowsOwn) {
  struct Case {
    const char* name;
    SDL_Keycode key;
    std::uint16_t modifiers;
    bool toggle;
  };
  // F11 counts with or without Shift, while either Enter key counts only with an Alt held. F10 and
  // Alt+x show that neither a neighbouring function key nor Alt by itself is enough.
  const Case cases[] = {
      {"F11", SDLK_F11, KMOD_NONE, true},
      {"Shift+F11", SDLK_F11, KMOD_LSHIFT, true},
      {"Alt+Enter", SDLK_RETURN, KMOD_LALT, true},
      {"right Alt+keypad Enter", SDLK_KP_ENTER, KMOD_RALT, true},
      {"Enter", SDLK_RETURN, KMOD_NONE, false},
      {"Alt+x", SDLK_x, KMOD_LALT, false},
      {"F10", SDLK_F10, KMOD_NONE, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isFullscreenToggle(c.key, c.modifiers), c.toggle) << c.name;
    // None of them reaches the program.
    if (c.toggle) {
      // Asked only of the toggles, because other rows do type something: plain Enter is 0x1C0D. If
      // a toggle had a code as well, one press would both switch the window and type into the
      // program.
      EXPECT_EQ(biosKeyFor(c.key, c.modifiers), std::nullopt) << c.name;
    }
  }
}

// Holds two separate mappings together, from SDL keys and from names, so a code changed in only
// one of them fails here.
TEST(RealtimeKeys, EveryNamedKeyOfTheHostOptionsCanBeTyped) {
  // The keys --keys names: each has a real key that gives the same code.
  struct Case {
    // Both the text looked up by keyCodeForName and the label of a failure, so it must be spelled
    // exactly as the option expects, capitals included.
    const char* name;
    SDL_Keycode key;
    std::uint16_t modifiers;
  };
  // The rows are written out by hand: a name added to the options is not covered until it has a
  // row here. 'X', '?' and '~' need Shift, being the upper characters of their keys.
  const Case cases[] = {{"Esc", SDLK_ESCAPE, 0},
                        {"Enter", SDLK_RETURN, 0},
                        {"Space", SDLK_SPACE, 0},
                        {"Tab", SDLK_TAB, 0},
                        {"Backspace", SDLK_BACKSPACE, 0},
                        {"Home", SDLK_HOME, 0},
                        {"End", SDLK_END, 0},
                        {"Up", SDLK_UP, 0},
                        {"Down", SDLK_DOWN, 0},
                        {"Left", SDLK_LEFT, 0},
                        {"Right", SDLK_RIGHT, 0},
                        {"PgUp", SDLK_PAGEUP, 0},
                        {"PgDn", SDLK_PAGEDOWN, 0},
                        {"CtrlHome", SDLK_HOME, KMOD_LCTRL},
                        {"F3", SDLK_F3, 0},
                        {"F9", SDLK_F9, 0},
                        {"x", SDLK_x, 0},
                        {"X", SDLK_x, KMOD_LSHIFT},
                        {"?", SDLK_SLASH, KMOD_LSHIFT},
                        {"~", SDLK_BACKQUOTE, KMOD_LSHIFT}};
  for (const Case& c : cases) {
    EXPECT_EQ(biosKeyFor(c.key, c.modifiers), pc::keyCodeForName(c.name)) << c.name;
  }
}

}  // namespace
}  // namespace host
