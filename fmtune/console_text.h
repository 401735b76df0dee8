#pragma once
// Text the sequencer reports from inside the timer interrupt, handed to the main program, which
// writes it to the console with direct console output (AH=06h, each "\n" as CR LF) between its
// keyboard polls. A DOS call from inside the interrupt could break into the main program's own
// DOS call; the hand-over keeps DOS to one context. The store grows as needed, so every message
// is printed whole and in order, however many fall due between two polls.
#include <string>
#include <string_view>

namespace fmtune {

struct ConsoleText {
  std::string text;
};
ConsoleText& consoleText();
void resetConsoleText();

// From the interrupt: keeps the text for the main program.
void queueConsoleText(std::string_view text);
// From the main program: writes what is waiting and empties the store.
void flushConsoleText();

}  // namespace fmtune
