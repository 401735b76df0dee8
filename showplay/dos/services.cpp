/*
 * Wraps the machine's DOS, BIOS and mouse calls in plain functions with simple results. File calls
 * go through fileCallResult, which joins the carry flag with the critical errors that the INT 24h
 * handler leaves in the run's ServiceState. The handler stores each error twice: the pending copy
 * is used up by the next file call, the recorded one stays until it is asked for. Neither is
 * filled before installCriticalErrorHandler has run.
 */
#include "showplay/dos/services.h"

#include <algorithm>
#include <string>

#include "pc/machine.h"
#include "pc/run_state.h"

namespace showplay {

namespace {

ServiceState& serviceState() {
  return pc::RunState<ServiceState>::get();
}

pc::Dos& dos() {
  return pc::machine().dos();
}

// The answer of a file call: -1 when a critical error was recorded during it (the call then
// completed as if it had worked) or DOS set the carry flag, else AX.
int fileCallResult(const pc::DosResult& result) {
  // Looked at before the carry flag, so that the error is cleared even when both are set and
  // cannot fail the next call too.
  if (takeCriticalError() != 0) return -1;
  if (result.carry()) return -1;
  return result.value;
}

}  // namespace

bool keyAvailable() {
  return pc::machine().bios().keyStatus().has_value();
}

std::uint16_t readKey() {
  std::uint16_t ax = pc::machine().bios().readKey();
  std::uint16_t al = ax & 0xFF;
  // The A key (1E61h) answers 0061h; F1 (3B00h) has AL 0 and keeps its scan code.
  return al != 0 ? al : ax;
}

std::uint16_t mouseReset() {
  return pc::machine().mouse().reset();
}

std::uint16_t mousePresses() {
  pc::Mouse& mouse = pc::machine().mouse();
  std::uint16_t buttons = 0;
  if (mouse.takePresses(pc::Mouse::kLeft) != 0) buttons |= 1;
  if (mouse.takePresses(pc::Mouse::kRight) != 0) buttons |= 2;
  return buttons;
}

std::uint16_t readTickCount() {
  return static_cast<std::uint16_t>(pc::machine().bios().readTime().ticks);
}

int getCurrentDrive() {
  return dos().getCurrentDrive();
}

int selectDrive(int drive) {
  return dos().selectDrive(static_cast<std::uint8_t>(drive));
}

void getCurrentDirectory(std::span<char, 64> buffer) {
  if (dos().getCurrentDirectory(0, buffer).carry()) buffer[0] = 0;
}

int changeDirectory(const char* path) {
  return dos().changeDirectory(path).error;
}

int getShortPathName(const char* path, std::span<char, 128> buffer) {
  pc::DosAnswer<std::string> answer = dos().shortPathName(path);
  buffer[0] = 0;
  if (answer.carry()) return answer.error;
  // At most 127 characters are copied, which leaves room for the terminating 0.
  std::size_t length = std::min(answer.value.size(), buffer.size() - 1);
  std::copy_n(answer.value.begin(), length, buffer.begin());
  buffer[length] = 0;
  return 0;
}

int dosOpen(const char* name, int mode) {
  return fileCallResult(dos().open(name, static_cast<std::uint8_t>(mode)));
}

int dosClose(int handle) {
  return fileCallResult(dos().close(static_cast<std::uint16_t>(handle))) < 0 ? -1 : 0;
}

int dosRead(int handle, std::span<std::uint8_t> buffer) {
  return fileCallResult(dos().read(static_cast<std::uint16_t>(handle), buffer));
}

int dosWrite(int handle, std::span<const std::uint8_t> buffer) {
  return fileCallResult(dos().write(static_cast<std::uint16_t>(handle), buffer));
}

void ignoreBreak() {
  dos().setVector(0x23, pc::InterruptVector([] {}));  // answers and returns: the program goes on
}

void installCriticalErrorHandler() {
  dos().setVector(0x24, pc::InterruptVector([] {
                    pc::machine().enableInterrupts();
                    pc::CriticalErrorCall* call = pc::machine().dos().criticalErrorCall();
                    if (call == nullptr) return;
                    // DOS counts these errors from 0, a write-protected disk, so 1 is added to
                    // keep 0 for none.
                    serviceState().pendingCriticalError = call->errorCode + 1;
                    serviceState().recordedCriticalError = call->errorCode + 1;
                    call->answer = pc::CriticalErrorCall::kIgnore;
                  }));
}

int takeCriticalError() {
  int error = serviceState().pendingCriticalError;
  serviceState().pendingCriticalError = 0;
  return error;
}

int takeRecordedCriticalError() {
  int error = serviceState().recordedCriticalError;
  serviceState().recordedCriticalError = 0;
  return error;
}

bool detectAdapter() {
  pc::Machine& machine = pc::machine();
  std::uint8_t equipment = machine.peekByte(0x40, 0x10);
  // Bits 4 and 5 become 10b, so 31h turns into 21h. The old byte is put back before the answer is
  // judged, so both returns leave it unchanged.
  machine.pokeByte(0x40, 0x10, static_cast<std::uint8_t>((equipment & ~0x30) | 0x20));
  pc::Bios::DisplayCombination answer = machine.bios().displayCombination();
  machine.pokeByte(0x40, 0x10, equipment);
  // A BIOS that knows the call echoes 1Ah. Codes 07h and 08h are VGA, 0Bh and 0Ch MCGA, each pair
  // monochrome and colour.
  if (answer.function != 0x1A) return false;
  return answer.active == 0x07 || answer.active == 0x08 || answer.active == 0x0B ||
         answer.active == 0x0C;
}

}  // namespace showplay
