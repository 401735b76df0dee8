#include "pageload/services.h"

#include <vector>

#include "pc/dos_calls.h"
#include "pc/machine.h"

namespace pageload {

namespace {

constexpr std::uint16_t kDisplaySegment = 0xA000;

}  // namespace

int dosOpen(const char* name, int mode) {
  return pc::dosAnswer(pc::machine().dos().open(name, static_cast<std::uint8_t>(mode)));
}

int dosClose(int handle) {
  return pc::dosAnswer(pc::machine().dos().close(static_cast<std::uint16_t>(handle)));
}

int dosRead(int handle, std::span<std::uint8_t> buffer) {
  return pc::dosAnswer(pc::machine().dos().read(static_cast<std::uint16_t>(handle), buffer));
}

int dosReadToDisplay(int handle, std::uint16_t offset, std::uint16_t count) {
  // DOS hands file data to the machine's memory as the processor would write it, so a read
  // aimed at display memory is a read into ordinary memory and then the same bytes written at
  // A000h:offset: what the adapter does with them (the EGA's map mask) applies to each.
  std::vector<std::uint8_t> bounce(count);
  pc::DosResult result = pc::machine().dos().read(static_cast<std::uint16_t>(handle), bounce);
  if (result.carry()) return -1;
  pc::machine().pokeBlock(kDisplaySegment, offset,
                          std::span<const std::uint8_t>(bounce).first(result.value));
  return result.value;
}

void dosTerminate(int code) {
  pc::machine().dos().terminate(static_cast<std::uint8_t>(code));
}

void setPaletteRegisters(std::span<const std::uint8_t, 17> table) {
  pc::machine().bios().setAllPaletteRegisters(table);
}

void writeCharAttr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count) {
  pc::machine().bios().writeCharAttr(character, attribute, count);
}

void outByte(std::uint16_t port, std::uint8_t value) {
  pc::machine().out(port, value);
}

}  // namespace pageload
