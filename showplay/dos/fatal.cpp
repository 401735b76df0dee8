/*
 * Ends the program with a message on standard output. The fatal functions run the restore step,
 * print through DOS handle 1 and terminate with the failure status. The step, the hint and the
 * last bug code are kept in the run's MessageState; while the step or the hint is null it is
 * passed over.
 */
#include "showplay/dos/fatal.h"

#include <cstdint>
#include <span>
#include <string>

#include "pc/machine.h"
#include "pc/run_state.h"
#include "pc/visible_text.h"
#include "showplay/dos/services.h"

namespace showplay {

namespace {

MessageState& messageState() {
  return pc::RunState<MessageState>::get();
}

}  // namespace

void setRestoreStep(void (*restore)()) {
  messageState().restore = restore;
}

void setPathHint(PathHint hint) {
  messageState().hint = hint;
}

void runRestoreStep() {
  if (messageState().restore != nullptr) messageState().restore();
}

void printOut(std::string_view text) {
  dosWrite(1, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void endProgram(int status) {
  pc::machine().terminate(status);
}

void fatalMessage(std::string_view message, std::string_view detail) {
  runRestoreStep();
  printOut(message);
  if (!detail.empty()) printOut(pc::visibleText(detail));
  printOut("\n");
  endProgram(exitFailure);
}

void fatalPlain(std::string_view message) {
  fatalMessage(message, {});
}

void fatalWithPath(std::string_view message, const DosPath& path) {
  // The path is copied before the restore releases what it may have been taken from.
  const DosPath file = path;
  runRestoreStep();
  printOut(message);
  printOut(" \"");
  if (!file.directory.empty()) printOut(pc::visibleText(file.directory));
  if (!file.baseName.empty()) printOut(pc::visibleText(file.baseName));
  if (!file.extension.empty()) {
    printOut(".");
    printOut(pc::visibleText(file.extension));
  }
  printOut("\"");
  printOut("\n");
  if (messageState().hint != nullptr) printOut(messageState().hint(message, file));
  endProgram(exitFailure);
}

void programBug(std::string_view code) {
  // Stored first, because fatalMessage does not return; the string in the state also outlives the
  // caller's view.
  messageState().programBugCode = code;
  fatalMessage("Program Bug: ", code);
}

std::string_view lastProgramBug() {
  return messageState().programBugCode;
}

}  // namespace showplay
