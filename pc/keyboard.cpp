/*
 * Turns key names and characters into 16-bit codes and queues codes in order of arrival. A name is
 * sought in the table first; a single printable character then gets its scan code from its place
 * in the keyboard rows. Once the escape flood starts, both queries answer Esc and the queue is
 * left untouched.
 */
#include "pc/keyboard.h"

#include <array>
#include <string>

namespace pc {

namespace {

struct NamedKey {
  std::string_view name;
  std::uint16_t code;
};

constexpr std::array<NamedKey, 24> kNamedKeys{{
    {"Esc", key::kEsc},
    {"Enter", key::kEnter},
    {"Space", key::kSpace},
    {"Tab", key::kTab},
    {"Backspace", key::kBackspace},
    {"Home", key::kHome},
    {"End", key::kEnd},
    {"Up", key::kUp},
    {"Down", key::kDown},
    {"Left", key::kLeft},
    {"Right", key::kRight},
    {"PgUp", key::kPgUp},
    {"PgDn", key::kPgDn},
    {"CtrlHome", key::kCtrlHome},
    {"F1", 0x3B00},
    {"F2", 0x3C00},
    {"F3", 0x3D00},
    {"F4", 0x3E00},
    {"F5", 0x3F00},
    {"F6", 0x4000},
    {"F7", 0x4100},
    {"F8", 0x4200},
    {"F9", 0x4300},
    {"F10", 0x4400},
}};

// Scan codes of the US layout, by row: the digits row, then the three letter rows.
constexpr std::string_view kRow1 = "1234567890-=";  // 02h..0Dh
constexpr std::string_view kRow2 = "qwertyuiop[]";  // 10h..1Bh
constexpr std::string_view kRow3 = "asdfghjkl;'`";  // 1Eh..29h
constexpr std::string_view kRow4 = "\\zxcvbnm,./";  // 2Bh..35h
// Each shifted row must match its plain row place for place, as both share one scan code base.
constexpr std::string_view kShifted1 = "!@#$%^&*()_+";
constexpr std::string_view kShifted2 = "QWERTYUIOP{}";
constexpr std::string_view kShifted3 = "ASDFGHJKL:\"~";
constexpr std::string_view kShifted4 = "|ZXCVBNM<>?";

// The row's first code plus the place in it: 'd' and 'D' both give 1Eh + 2 = 20h. 0 means that no
// key here makes the character.
std::uint8_t scanCodeFor(char c) {
  struct Row {
    std::string_view plain, shifted;
    std::uint8_t first;
  };
  constexpr std::array<Row, 4> rows{{{kRow1, kShifted1, 0x02},
                                     {kRow2, kShifted2, 0x10},
                                     {kRow3, kShifted3, 0x1E},
                                     {kRow4, kShifted4, 0x2B}}};
  for (const Row& row : rows) {
    if (auto at = row.plain.find(c); at != std::string_view::npos)
      return static_cast<std::uint8_t>(row.first + at);
    if (auto at = row.shifted.find(c); at != std::string_view::npos)
      return static_cast<std::uint8_t>(row.first + at);
  }
  if (c == ' ') return 0x39;
  return 0;
}

}  // namespace

std::uint16_t keyCodeForChar(char c) {
  // 'a' gives 1E61h and 'A' 1E41h. The cast keeps a negative char from spilling ones into the scan
  // code.
  return static_cast<std::uint16_t>((scanCodeFor(c) << 8) | static_cast<std::uint8_t>(c));
}

std::optional<std::uint16_t> keyCodeForName(std::string_view name) {
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == name) return k.code;
  }
  // A blank is not accepted as a name; that key is "Space".
  if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F) return keyCodeForChar(name[0]);
  return std::nullopt;
}

bool Keyboard::push(std::uint16_t code) {
  if (buffer_.size() >= kCapacity) return false;
  buffer_.push_back(code);
  return true;
}

std::optional<std::uint16_t> Keyboard::peek() const {
  if (escapeFlood_) return key::kEsc;
  if (buffer_.empty()) return std::nullopt;
  return buffer_.front();
}

std::optional<std::uint16_t> Keyboard::pop() {
  if (escapeFlood_) return key::kEsc;
  if (buffer_.empty()) return std::nullopt;
  std::uint16_t code = buffer_.front();
  buffer_.pop_front();
  return code;
}

}  // namespace pc
