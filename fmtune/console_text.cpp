/*
 * Passes text through one per-run string, which queueing and flushing touch only with interrupts
 * disabled.
 */
#include "fmtune/console_text.h"

#include "fmtune/services.h"
#include "pc/machine.h"
#include "pc/run_state.h"

namespace fmtune {

ConsoleText& consoleText() {
  return pc::RunState<ConsoleText>::get();
}

void resetConsoleText() {
  consoleText() = ConsoleText{};
}

void queueConsoleText(std::string_view text) {
  pc::Machine& m = pc::machine();
  bool enabled = m.interruptsEnabled();
  m.disableInterrupts();
  consoleText().text.append(text);
  // A caller that came in with interrupts off keeps them off.
  m.restoreInterrupts(enabled);
}

void flushConsoleText() {
  pc::Machine& m = pc::machine();
  bool enabled = m.interruptsEnabled();
  m.disableInterrupts();
  std::string waiting;
  // Swapping keeps the stretch with interrupts disabled short; text queued during the output below
  // waits for the next flush.
  waiting.swap(consoleText().text);
  m.restoreInterrupts(enabled);
  for (char c : waiting) {
    if (c == '\n') directConsoleOutput('\r');
    directConsoleOutput(static_cast<std::uint8_t>(c));
  }
}

}  // namespace fmtune
