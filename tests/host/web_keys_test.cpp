// The web page's keys against the codes the window gives for the same presses.
#include "host/web_keys.h"

#include <gtest/gtest.h>

#include "pc/keyboard.h"

namespace host {
namespace {

TEST(WebKeys, EachKeyTheWindowKnows) {
  struct Case {
    const char* key;
    bool ctrl;
    bool alt;
    std::optional<std::uint16_t> expected;
  };
  const Case cases[] = {
      {"Escape", false, false, pc::key::kEsc},
      {"Enter", false, false, pc::key::kEnter},
      {" ", false, false, pc::key::kSpace},
      {"Tab", false, false, pc::key::kTab},
      {"Backspace", false, false, pc::key::kBackspace},
      {"Home", false, false, pc::key::kHome},
      {"Home", true, false, pc::key::kCtrlHome},
      {"End", false, false, pc::key::kEnd},
      {"ArrowUp", false, false, pc::key::kUp},
      {"ArrowDown", false, false, pc::key::kDown},
      {"ArrowLeft", false, false, pc::key::kLeft},
      {"ArrowRight", false, false, pc::key::kRight},
      {"PageUp", false, false, pc::key::kPgUp},
      {"PageDown", false, false, pc::key::kPgDn},
      {"F1", false, false, pc::key::kF1},
      {"F10", false, false, 0x4400},
      {"F11", false, false, std::nullopt},
      {"F1x", false, false, std::nullopt},
      {"a", false, false, 0x1E61},
      {"A", false, false, 0x1E41},  // Shift or Caps Lock, as the browser applied them
      {"!", false, false, 0x0221},
      {"a", true, false, 0x1E01},  // Ctrl+A
      {"Z", true, false, 0x2C1A},  // Ctrl+Shift+Z is Ctrl+Z
      {"1", true, false, std::nullopt},
      {"a", false, true, std::nullopt},
      {"Shift", false, false, std::nullopt},
      {"Control", true, false, std::nullopt},
      {"\xC3\xA9", false, false, std::nullopt},  // é: no code on a US keyboard
  };
  for (const Case& c : cases) {
    EXPECT_EQ(biosKeyForDomKey(c.key, c.ctrl, c.alt), c.expected)
        << "key=" << c.key << " ctrl=" << c.ctrl << " alt=" << c.alt;
  }
}

}  // namespace
}  // namespace host
