#pragma once
// The DOS services the player calls: one INT 21h call each.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pc/cpu.h"
#include "pc/dos_calls.h"

namespace fmtune {

// AH=3Dh (mode 0 read, 2 read and write): a handle, or -1.
int dosOpen(const std::string& path, int mode);
// AH=3Eh: -1 on failure.
int dosClose(int handle);
// AH=3Fh: bytes read, or -1.
int dosRead(int handle, std::span<std::uint8_t> buffer);
// AH=42h (seek), 48h and 49h (memory), as every program makes them.
using pc::dosAllocate;
using pc::dosFree;
using pc::dosSeek;
// The bytes of an allocated block (paragraph-sized); empty for any other segment.
std::span<std::uint8_t> dosBlock(std::uint16_t segment);

// AH=40h on handle 2.
void writeStandardError(std::string_view text);
// AH=06h, one character.
void directConsoleOutput(std::uint8_t character);
// AH=0Bh: a character waits on standard input. Finding none is a poll point.
bool keyWaiting();
// AH=08h.
std::uint8_t readKeyNoEcho();

// AH=35h and 25h.
pc::InterruptVector getVector(std::uint8_t number);
void setVector(std::uint8_t number, pc::InterruptVector handler);

// AH=4Ch.
[[noreturn]] void exitProgram(int code);

}  // namespace fmtune
