#pragma once
// The DOS and BIOS services and the port the page loader uses: one call each.
#include <cstdint>
#include <span>

namespace pageload {

// INT 21h AH=3Dh: a handle, or -1.
int dosOpen(const char* name, int mode);
// INT 21h AH=3Eh: -1 on failure.
int dosClose(int handle);
// INT 21h AH=3Fh into ordinary memory: bytes read, or -1.
int dosRead(int handle, std::span<std::uint8_t> buffer);
// INT 21h AH=3Fh with DS:DX at A000h:offset: the bytes go into display memory, through whatever
// the adapter does with processor writes there. Bytes read, or -1.
int dosReadToDisplay(int handle, std::uint16_t offset, std::uint16_t count);
// INT 21h AH=4Ch.
[[noreturn]] void dosTerminate(int code);

// INT 10h AX=1002h: the 16 palette registers and the border colour from a 17-byte table.
void setPaletteRegisters(std::span<const std::uint8_t, 17> table);
// INT 10h AH=09h: the character and attribute `count` times at the cursor.
void writeCharAttr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count);

// OUT port, AL.
void outByte(std::uint16_t port, std::uint8_t value);

}  // namespace pageload
