#pragma once
// Text the sequencer reports from inside the timer interrupt, handed to the main program, which
// writes it to the console with direct console output (AH=06h, each "\n" as CR LF) between its
// keyboard polls. A DOS call from inside the interrupt could break into the main program's own
// DOS call; the hand-over keeps DOS to one context.
#include <array>
#include <cstdint>
#include <string_view>

namespace fmtune {

struct ConsoleText {
  // Text that does not fit before the main program takes it is dropped.
  static constexpr std::size_t kCapacity = 1024;
  std::array<char, kCapacity> text{};
  std::size_t length = 0;
};
ConsoleText& consoleText();
void resetConsoleText();

// From the interrupt: keeps the text for the main program.
void queueConsoleText(std::string_view text);
// From the main program: writes what is waiting and empties the store.
void flushConsoleText();

}  // namespace fmtune
