#include "fmtune/console_text.h"

#include <algorithm>

#include "fmtune/services.h"
#include "pc/machine.h"

namespace fmtune {

ConsoleText& consoleText() {
  static ConsoleText store;
  return store;
}

void resetConsoleText() {
  consoleText() = ConsoleText{};
}

void queueConsoleText(std::string_view text) {
  pc::Machine& m = pc::machine();
  bool enabled = m.interruptsEnabled();
  m.disableInterrupts();
  ConsoleText& c = consoleText();
  std::size_t n = std::min(text.size(), ConsoleText::kCapacity - c.length);
  std::copy_n(text.begin(), n, c.text.begin() + static_cast<std::ptrdiff_t>(c.length));
  c.length += n;
  m.restoreInterrupts(enabled);
}

void flushConsoleText() {
  pc::Machine& m = pc::machine();
  bool enabled = m.interruptsEnabled();
  m.disableInterrupts();
  ConsoleText& c = consoleText();
  std::array<char, ConsoleText::kCapacity> waiting = c.text;
  std::size_t length = c.length;
  c.length = 0;
  m.restoreInterrupts(enabled);
  for (std::size_t i = 0; i < length; ++i) {
    if (waiting[i] == '\n') directConsoleOutput('\r');
    directConsoleOutput(static_cast<std::uint8_t>(waiting[i]));
  }
}

}  // namespace fmtune
