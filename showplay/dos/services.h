#pragma once
// The DOS, BIOS and mouse services the show calls: one service call each. Only the results
// listed by each operation are relied on above this layer.
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/dos_calls.h"

namespace showplay {

// The critical errors DOS reported through the show's handler: the one the next call takes,
// and the one a whole read takes.
struct ServiceState {
  int pendingCriticalError = 0;
  int recordedCriticalError = 0;
};

// INT 16h AH=01h: a key waits. Finding none lets the machine run on (a poll point).
bool keyAvailable();
// INT 16h AH=00h: AL when it is not 0, else the whole of AX (scan code x 256).
std::uint16_t readKey();

// INT 33h AX=0: FFFFh with a driver, 0 without.
std::uint16_t mouseReset();
// INT 33h AX=5 for the left, then the right button: bit 0 left pressed since the last call,
// bit 1 right.
std::uint16_t mousePresses();

// INT 1Ah AH=00h: the low 16 bits of the BIOS tick count.
std::uint16_t readTickCount();

// INT 21h AH=19h: the current drive, 0 = A.
int getCurrentDrive();
// INT 21h AH=0Eh: selects the drive; answers with the number of drives.
int selectDrive(int drive);
// INT 21h AH=47h, DL=0: the current directory of the current drive, without drive and leading
// backslash, NUL-terminated, into 64 bytes at most.
void getCurrentDirectory(std::span<char, 64> buffer);
// INT 21h AH=3Bh: 0, or the DOS error code.
int changeDirectory(const char* path);
// INT 21h AX=7160h CL=01h: the full short (8.3) path of an existing file, whatever name it was
// given by, NUL-terminated into 128 bytes ("C:\PICS\VERYLO~1.ANM"); 0, or the DOS error code.
int getShortPathName(const char* path, std::span<char, 128> buffer);

// INT 21h AH=3Dh: a handle, or -1.
int dosOpen(const char* name, int mode);
// INT 21h AH=3Eh: -1 on failure.
int dosClose(int handle);
// INT 21h AH=3Fh and 40h: bytes moved, or -1.
int dosRead(int handle, std::span<std::uint8_t> buffer);
int dosWrite(int handle, std::span<const std::uint8_t> buffer);
// INT 21h AH=42h (seek), 48h and 49h (memory), as every program makes them.
using pc::dosAllocate;
using pc::dosFree;
using pc::dosSeek;

// INT 21h AX=2523h with a handler that answers and returns: Ctrl-C and Ctrl-Break no longer end
// the program. DOS puts the vector back at exit.
void ignoreBreak();
// INT 21h AX=2524h: the critical-error handler that only records the error. DOS puts the vector
// back at exit.
void installCriticalErrorHandler();
// The pending critical error (0 = none), which is cleared. The file calls take it as their own
// failure.
int takeCriticalError();
// The last critical error recorded since the previous call (0 = none), which is cleared, whether
// or not a file call has taken it since: a reader that turns a failed call into an end of data
// or a status of its own does not hide it from the show.
int takeRecordedCriticalError();

// INT 10h AX=1A00h with the equipment byte set to 80 x 25 colour for the call: a VGA or an MCGA
// is the active display.
bool detectAdapter();

}  // namespace showplay
