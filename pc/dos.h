#pragma once
// The DOS services of the virtual PC (INT 21h and the vectors it calls, 23h and 24h) over the
// host's files. Each service is one call named after the INT 21h function it is, answering
// what DOS answers: a value (AX, or what the function puts elsewhere) and, with carry set, an
// error code. Every call costs a little virtual time; a read costs by its size.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/dos_drives.h"
#include "pc/dos_files.h"
#include "pc/dos_memory.h"

namespace pc {

class Machine;

// A read of a host file that fails on purpose, so that disk-error paths can be tested: the
// `readNumber`-th read (from 1, counting every handle's reads of the file) fails with the
// critical-error code given, `times` attempts in a row (a retry is another attempt).
struct InjectedReadFailure {
  std::filesystem::path hostPath;
  int readNumber = 1;
  std::uint8_t errorCode = 0x0B;  // read fault
  int times = 1;
};

struct DosConfig {
  std::vector<std::pair<char, std::string>> drives;  // extra or moved drives: letter, host folder
  std::uint32_t memoryKilobytes = 600;               // free conventional memory, at most 960
  std::uint32_t diskKilobytesPerSecond = 64000;      // a 64 KB read takes 1 ms
  std::filesystem::path workingFolder;               // empty: the process's current folder
  std::vector<InjectedReadFailure> readFailures;
  // Where the program's standard output goes: the host's standard output, or, for a tool that
  // keeps its own standard output for its report, the host's standard error.
  bool outputToError = false;
};

// Reads one --drive X=DIR option into the configuration: "" when fine, else a message.
std::string parseDriveOption(std::string_view text, DosConfig& config);

// DOS error codes.
namespace dos_error {
inline constexpr std::uint16_t kInvalidFunction = 1;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInsufficientMemory = 8;
inline constexpr std::uint16_t kInvalidBlock = 9;
inline constexpr std::uint16_t kInvalidAccess = 12;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kFailOnInt24 = 83;
}  // namespace dos_error

// What a DOS call answers. `error` is nonzero exactly when DOS sets the carry flag.
template <typename T>
struct DosAnswer {
  T value{};
  std::uint16_t error = 0;
  bool carry() const { return error != 0; }
};
using DosResult = DosAnswer<std::uint16_t>;

// The registers a critical-error handler (INT 24h) reads and answers in, while DOS calls it.
struct CriticalErrorCall {
  // The answers DOS acts on.
  static constexpr std::uint8_t kIgnore = 0;
  static constexpr std::uint8_t kRetry = 1;
  static constexpr std::uint8_t kAbort = 2;
  static constexpr std::uint8_t kFail = 3;

  std::uint8_t errorCode = 0;   // low byte of DI: 0Bh read fault, 0Ch general failure, ...
  std::uint8_t drive = 0;       // AL: the drive, 0 = A
  bool writing = false;         // AH bit 0
  std::uint8_t answer = kFail;  // AL on return
};

class Dos {
 public:
  // Virtual time of any DOS call (about 20 microseconds).
  static constexpr Clocks kCallClocks = 24;
  // The exit code of a program that DOS ends: by the break key (INT 23h's default) or by the
  // answer "abort" to a critical error.
  static constexpr int kBreakExitCode = 0;
  static constexpr int kAbortExitCode = 0;

  Dos(Machine& machine, const DosConfig& config);

  // At power-on, once the BIOS has set up its data area: the diskette bits of the equipment
  // byte, the single-drive byte, and DOS's own break and critical-error handlers.
  void boot();

  // --- Drives and directories ---
  // AH=19h: the current drive, 0 = A.
  std::uint8_t getCurrentDrive();
  // AH=0Eh: selects a drive (0 = A; an unmounted one changes nothing); answers the number of
  // drives.
  std::uint8_t selectDrive(std::uint8_t drive);
  // AH=47h: the current directory of a drive (0 = current, 1 = A) into the 64-byte buffer, NUL
  // terminated, with no drive and no leading backslash. Error 15 for an unmounted drive.
  DosResult getCurrentDirectory(std::uint8_t drive, std::span<char, 64> buffer);
  // AH=3Bh: changes the current directory of the drive the path names, or of the current one.
  DosResult changeDirectory(std::string_view path);
  // AX=7160h CL=01h, the long-name DOS's "get short path name": the full DOS path of an
  // existing file or folder ("C:\PICS\VERYLO~1.ANM"), from any name it may be typed by.
  DosAnswer<std::string> shortPathName(std::string_view path);

  // --- Files ---
  // AH=3Dh: opens a file (AL: access 0 read, 1 write, 2 read and write; the sharing bits are
  // not looked at); answers the handle.
  DosResult open(std::string_view path, std::uint8_t mode);
  // AH=3Eh.
  DosResult close(std::uint16_t handle);
  // AH=3Fh: reads up to the buffer's size (at most FFFFh bytes); answers the bytes read.
  DosResult read(std::uint16_t handle, std::span<std::uint8_t> buffer);
  // AH=40h: writes the bytes (at most FFFFh); handles 0 and 1 are the host's standard output,
  // 2 its standard error, 3 and 4 take the bytes and drop them.
  DosResult write(std::uint16_t handle, std::span<const std::uint8_t> bytes);
  // AH=42h: moves the file pointer (AL origin: 0 start, 1 current, 2 end; CX:DX the signed
  // offset); answers the new position (DX:AX). A position before the start is refused.
  DosAnswer<std::uint32_t> seek(std::uint16_t handle, std::int32_t offset, std::uint8_t origin);

  // --- Memory ---
  // AH=48h: allocates a block of paragraphs; answers its segment, or with error 8 the largest
  // block there is (BX).
  DosResult allocate(std::uint16_t paragraphs);
  // AH=49h: frees the block at the segment (ES).
  DosResult free(std::uint16_t segment);
  // The bytes of an allocated block, sized to it; empty for a segment that is not one.
  std::span<std::uint8_t> block(std::uint16_t segment) { return arena_.block(segment); }

  // --- Console ---
  // AH=09h: writes the text up to its "$" (or its end) to standard output.
  void printString(std::string_view text);
  // AH=06h with DL other than FFh: writes the character to standard output (FFh, the input
  // form, writes nothing).
  void directConsoleOutput(std::uint8_t character);
  // AH=02h: writes the character to standard output.
  void characterOutput(std::uint8_t character);
  // AH=0Bh: FFh when a character waits on standard input, else 0. Finding none is a poll point.
  std::uint8_t keyboardStatus();
  // AH=08h: waits for a character and takes it, without echo; an extended key gives 0, then
  // its scan code at the next call.
  std::uint8_t readCharNoEcho();
  // 0Bh and 08h take a Ctrl-C (character 03h) as the break key and call INT 23h for it.

  // Whether the program's last byte to a host stream (stdout or stderr) left a line open, and
  // which stream got its last byte of all (nullptr before any): a host ends the line the
  // program left open on a terminal.
  bool consoleMidLine(std::FILE* stream) const {
    return stream == stderr ? errorMidLine_ : stream == stdout && outputMidLine_;
  }
  std::FILE* lastConsoleStream() const { return lastConsoleStream_; }

  // --- Vectors and exit ---
  // AH=35h.
  InterruptVector getVector(std::uint8_t number);
  // AH=25h (AX=2524h sets the critical-error handler, AX=2523h the break handler).
  void setVector(std::uint8_t number, InterruptVector handler);
  // AH=4Ch: ends the program with the exit code. DOS closes its files and puts back the break
  // and critical-error vectors it had at the program's start.
  [[noreturn]] void terminate(std::uint8_t code);

  // While DOS calls the critical-error handler: its registers; otherwise nothing.
  CriticalErrorCall* criticalErrorCall() { return criticalError_ ? &*criticalError_ : nullptr; }

  // Test hook: the n-th read of the host file fails with a critical error.
  void injectReadFailure(InjectedReadFailure failure);

  DosDrives& drives() { return drives_; }
  DosArena& arena() { return arena_; }

 private:
  void callCost(std::uint32_t bytesRead = 0);
  // Calls INT 24h for a failed transfer on a drive; answers the handler's choice after DOS's
  // own handling of abort.
  std::uint8_t raiseCriticalError(std::uint8_t errorCode, std::uint8_t drive, bool writing);
  // Whether this attempt at the file's read number `number` is to fail, and with what code.
  std::optional<std::uint8_t> takeInjectedFailure(const std::filesystem::path& file, int number);
  // The bytes moved by a read of a file, or the DOS error.
  DosResult readFile(DosHandle& handle, std::span<std::uint8_t> buffer);
  DosResult writeFile(DosHandle& handle, std::span<const std::uint8_t> bytes);
  // A lookup failed: when the path tried to reach outside the drives, the user is told once
  // what C: is and how to mount more.
  void noteFailedLookup(std::string_view path, const DosDrives::Lookup& lookup);
  // A Ctrl-C at the head of the keyboard buffer: taken, and INT 23h called.
  void checkBreak();
  void defaultCriticalError();
  // Every byte the program writes to its console goes through here.
  void writeConsole(std::FILE* stream, std::string_view bytes);

  Machine& machine_;
  DosDrives drives_;
  DosArena arena_;
  HandleTable handles_;
  std::uint32_t freeParagraphs_;
  std::uint32_t diskKilobytesPerSecond_;
  std::vector<InjectedReadFailure> failures_;
  std::map<std::filesystem::path, int> readsOfFile_;
  std::optional<CriticalErrorCall> criticalError_;
  std::optional<std::uint8_t> pendingScanCode_;  // the second byte of an extended key
  bool outsideNoted_ = false;
  std::FILE* standardOutput_;
  bool outputMidLine_ = false;
  bool errorMidLine_ = false;
  std::FILE* lastConsoleStream_ = nullptr;
  InterruptVector startBreakVector_;
  InterruptVector startCriticalErrorVector_;
};

}  // namespace pc
