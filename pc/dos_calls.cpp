/*
 * Narrows C-style arguments to register widths, makes the call on the bound machine and folds a
 * DOS error into -1 or 0.
 */
#include "pc/dos_calls.h"

#include "pc/machine.h"

namespace pc {

std::int32_t dosSeek(int handle, std::int32_t offset, int origin) {
  const DosAnswer<std::uint32_t> answer = machine().dos().seek(
      static_cast<std::uint16_t>(handle), offset, static_cast<std::uint8_t>(origin));
  return answer.carry() ? -1 : static_cast<std::int32_t>(answer.value);
}

std::uint16_t dosAllocate(std::uint32_t bytes) {
  // Rounds up: 17 bytes take (17 + 15) / 16 = 2 paragraphs.
  const std::uint32_t paragraphs = (bytes + 15) / 16;
  if (paragraphs > 0xFFFF) return 0;
  const DosResult result = machine().dos().allocate(static_cast<std::uint16_t>(paragraphs));
  return result.carry() ? 0 : result.value;
}

void dosFree(std::uint16_t segment) {
  if (segment != 0) machine().dos().free(segment);
}

}  // namespace pc
