// The terminal's bytes as keys: plain keys, escape sequences, and a lone Esc told from the start
// of a sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal_console.h"
#include "pc/keyboard.h"

namespace host {
namespace {

TEST(TerminalKeys, BytesAndSequencesAsBiosKeys) {
  struct Case {
    std::string bytes;
    std::vector<std::uint16_t> keys;
    bool pendingAfter = false;
  };
  const Case cases[] = {
      {"a", {0x1E61}},
      {"Az ", {0x1E41, 0x2C7A, pc::key::kSpace}},
      {"\r", {pc::key::kEnter}},
      {"\n", {pc::key::kEnter}},  // the terminal's own CR to NL mapping stays on
      {"\t\x7f", {pc::key::kTab, pc::key::kBackspace}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {pc::key::kUp, pc::key::kDown, pc::key::kRight, pc::key::kLeft}},
      {"\x1bOA\x1bOD", {pc::key::kUp, pc::key::kLeft}},  // application cursor keys
      {"\x1b[H\x1b[F\x1bOH", {pc::key::kHome, pc::key::kEnd, pc::key::kHome}},
      {"\x1b[1~\x1b[4~\x1b[5~\x1b[6~",
       {pc::key::kHome, pc::key::kEnd, pc::key::kPgUp, pc::key::kPgDn}},
      {"\x1b[1;5H", {pc::key::kCtrlHome}},
      {"\x1b[15~x", {0x2D78}},  // F5: no key the programs read, and the next byte is a key
      {"\x1b[1;2A", {pc::key::kUp}},
      {"\x1b", {}, true},  // Esc or the start of a sequence: the timeout decides
      {"\x1b\x1b[A", {pc::key::kEsc, pc::key::kUp}},
      {"\x1bq", {pc::key::kEsc, 0x1071}},  // Esc, then a key typed at once after it
      {"\x03\x1a\x80\xc3\xa9", {}},        // control bytes and other bytes than ASCII: no key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    TerminalKeyParser parser;
    std::vector<std::uint16_t> keys;
    for (char b : c.bytes) parser.feed(static_cast<std::uint8_t>(b), keys);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(parser.pending(), c.pendingAfter);
  }
}

TEST(TerminalKeys, ALoneEscIsEscOnceItsTimeHasPassed) {
  TerminalKeyParser parser;
  std::vector<std::uint16_t> keys;
  parser.feed(0x1B, keys);
  EXPECT_TRUE(keys.empty());
  parser.timeout(keys);
  EXPECT_EQ(keys, std::vector<std::uint16_t>{pc::key::kEsc});
  EXPECT_FALSE(parser.pending());
  // A sequence cut off is dropped, not taken for keys.
  keys.clear();
  for (char b : std::string("\x1b[1")) parser.feed(static_cast<std::uint8_t>(b), keys);
  parser.timeout(keys);
  EXPECT_TRUE(keys.empty());
  parser.feed('a', keys);
  EXPECT_EQ(keys, std::vector<std::uint16_t>{0x1E61});
}

}  // namespace
}  // namespace host
