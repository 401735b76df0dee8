#pragma once
// The DOS calls every program makes the same way, as a program's C library would wrap INT 21h,
// on the bound machine. Where a program's own wrapper answers differently (showplay's file calls
// also fail on a critical error), it keeps its own.
#include <cstdint>

#include "pc/dos.h"

namespace pc {

// The answer of a call: AX, or -1 when DOS set the carry flag.
inline int dosAnswer(const DosResult& result) {
  return result.carry() ? -1 : result.value;
}

// AH=42h: origin 0 start, 1 current, 2 end. The new position, or -1.
std::int32_t dosSeek(int handle, std::int32_t offset, int origin);
// AH=48h with the byte count rounded up to paragraphs: a segment, or 0.
std::uint16_t dosAllocate(std::uint32_t bytes);
// AH=49h; nothing for segment 0.
void dosFree(std::uint16_t segment);

}  // namespace pc
