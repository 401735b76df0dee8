/*
 * Passes the player's file, memory, console and vector requests to the DOS of the shared machine,
 * and folds the carry flag into the return value. Handles and segments are not tracked here, so
 * callers must close and free them.
 */
#include "fmtune/services.h"

#include "pc/machine.h"

namespace fmtune {

namespace {

pc::Dos& dos() {
  return pc::machine().dos();
}

// A set carry means failure and becomes -1, whatever value came with it.
int answer(const pc::DosResult& result) {
  return result.carry() ? -1 : result.value;
}

}  // namespace

int dosOpen(const std::string& path, int mode) {
  return answer(dos().open(path, static_cast<std::uint8_t>(mode)));
}

int dosClose(int handle) {
  return answer(dos().close(static_cast<std::uint16_t>(handle)));
}

int dosRead(int handle, std::span<std::uint8_t> buffer) {
  return answer(dos().read(static_cast<std::uint16_t>(handle), buffer));
}

std::int32_t dosSeek(int handle, std::int32_t offset, int origin) {
  pc::DosAnswer<std::uint32_t> a =
      dos().seek(static_cast<std::uint16_t>(handle), offset, static_cast<std::uint8_t>(origin));
  return a.carry() ? -1 : static_cast<std::int32_t>(a.value);
}

std::uint16_t dosAllocate(std::uint32_t bytes) {
  // Rounds up to 16-byte paragraphs: 100 bytes take 7, which is 112 bytes.
  std::uint32_t paragraphs = (bytes + 15) / 16;
  // A larger count would wrap in the 16-bit cast and allocate too little.
  if (paragraphs > 0xFFFF) return 0;
  pc::DosResult r = dos().allocate(static_cast<std::uint16_t>(paragraphs));
  return r.carry() ? 0 : r.value;
}

std::span<std::uint8_t> dosBlock(std::uint16_t segment) {
  return dos().block(segment);
}

void dosFree(std::uint16_t segment) {
  // Segment 0 is dosAllocate's failure value, so there is no block to free.
  if (segment != 0) dos().free(segment);
}

void writeStandardError(std::string_view text) {
  // Handle 2 is DOS's standard error. No line break is added.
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
  dos().terminate(static_cast<std::uint8_t>(code));
}

}  // namespace fmtune
