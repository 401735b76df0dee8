/*
 * Thin forwarders from the player to the emulated machine's DOS, which narrow arguments to
 * register width and turn open, close and read results into one int, -1 on failure.
 */
#include "fmtune/services.h"

#include "pc/dos_calls.h"
#include "pc/machine.h"

namespace fmtune {

namespace {

pc::Dos& dos() {
  return pc::machine().dos();
}

}  // namespace

int dosOpen(const std::string& path, int mode) {
  return pc::dosAnswer(dos().open(path, static_cast<std::uint8_t>(mode)));
}

int dosClose(int handle) {
  // The cast turns a handle of -1 into 65535, so callers such as bankClose test for a negative
  // handle first.
  return pc::dosAnswer(dos().close(static_cast<std::uint16_t>(handle)));
}

int dosRead(int handle, std::span<std::uint8_t> buffer) {
  return pc::dosAnswer(dos().read(static_cast<std::uint16_t>(handle), buffer));
}

std::span<std::uint8_t> dosBlock(std::uint16_t segment) {
  return dos().block(segment);
}

void writeStandardError(std::string_view text) {
  // Handle 2 is standard error; the length is passed along, so the text needs no terminating zero.
  dos().write(2, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void directConsoleOutput(std::uint8_t character) {
  dos().directConsoleOutput(character);
}

bool keyWaiting() {
  return dos().keyboardStatus() != 0;
}

std::uint8_t readKeyNoEcho() {
  return dos().readCharNoEcho();
}

pc::InterruptVector getVector(std::uint8_t number) {
  return dos().getVector(number);
}

void setVector(std::uint8_t number, pc::InterruptVector handler) {
  dos().setVector(number, std::move(handler));
}

void exitProgram(int code) {
  // Only the low 8 bits survive: 256 exits as 0.
  dos().terminate(static_cast<std::uint8_t>(code));
}

}  // namespace fmtune
