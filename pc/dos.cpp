/*
 * Carries out a program's DOS calls against host files, the memory arena, the console and the
 * keyboard. A call charges virtual time through callCost, finds its drive, path or handle, and
 * answers a value with a DOS error code. A file read that fails goes through raiseCriticalError,
 * which calls the handler the critical-error vector holds and gives its choice back to readFile.
 * boot has to run before a program starts, because terminate puts back the two vectors that boot
 * saved.
 */
#include "pc/dos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/visible_text.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kBreakVector = 0x23;
constexpr std::uint8_t kCriticalErrorVector = 0x24;
constexpr std::size_t kMaxTransfer = 0xFFFF;  // CX is 16 bits
constexpr std::uint8_t kReadFault = 0x0B;
constexpr std::uint8_t kGeneralFailure = 0x0C;
constexpr std::uint8_t kCtrlC = 0x03;

fs::path startFolder(const DosConfig& config) {
  if (!config.workingFolder.empty()) return config.workingFolder;
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  return ec ? fs::path("/") : here;
}

// A kilobyte is 64 paragraphs of 16 bytes: 600 KB are 38400. The product is formed in 64 bits,
// since a large count would wrap in 32 and slip under the limit.
std::uint32_t paragraphsOf(std::uint32_t kilobytes) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{kilobytes} * 64, DosArena::kMaxFreeParagraphs));
}

// weakly_canonical accepts a path whose last parts do not exist, so a failure can be registered
// before its file is there.
fs::path canonicalOrSelf(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path : canonical;
}

// The console's text for a critical-error code, as DOS words it.
const char* criticalErrorText(std::uint8_t code) {
  static constexpr std::array<const char*, 13> kTexts{"Write protect",
                                                      "Unknown unit",
                                                      "Not ready",
                                                      "Unknown command",
                                                      "Data",
                                                      "Bad request structure length",
                                                      "Seek",
                                                      "Unknown media type",
                                                      "Sector not found",
                                                      "Printer out of paper",
                                                      "Write fault",
                                                      "Read fault",
                                                      "General failure"};
  return code < kTexts.size() ? kTexts[code] : "General failure";
}

}  // namespace

// Mounts pile up in option order and the DosDrives constructor applies them in that order, so the
// last one for a letter wins.
std::string parseDriveOption(std::string_view text, DosConfig& config) {
  return parseDriveMount(text, config.drives);
}

// freeParagraphs_ keeps the arena's size for terminate, which builds a fresh arena from it. A disk
// speed of 0 becomes 1, since callCost divides by it.
Dos::Dos(Machine& machine, const DosConfig& config)
    : machine_(machine),
      drives_(config.drives, startFolder(config)),
      arena_(paragraphsOf(config.memoryKilobytes)),
      freeParagraphs_(paragraphsOf(config.memoryKilobytes)),
      diskKilobytesPerSecond_(std::max<std::uint32_t>(config.diskKilobytesPerSecond, 1)),
      standardOutput_(config.outputToError ? stderr : stdout) {
  for (const InjectedReadFailure& f : config.readFailures) injectReadFailure(f);
  drives_.onHostWork([this] { machine_.heedStopRequest(); });
}

void Dos::boot() {
  // Equipment byte: bit 0 set when there are diskette drives, bits 6-7 their number less one.
  int diskettes = (drives_.mounted(0) ? 1 : 0) + (drives_.mounted(1) ? 1 : 0);
  // 0x3E keeps bits 1 to 5 as they stand and clears the diskette bits. Two drives then add 0x01
  // and 1 << 6, together 0x41; one adds 0x01; none adds nothing.
  std::uint8_t equipment = machine_.peekByte(0x0040, Bios::kEquipmentOffset) & 0x3E;
  if (diskettes > 0)
    equipment = static_cast<std::uint8_t>(equipment | 0x01 | ((diskettes - 1) << 6));
  machine_.pokeByte(0x0040, Bios::kEquipmentOffset, equipment);
  // With one drive, the letter it answers to: B when only B: is mounted.
  machine_.pokeByte(0x0050, 0x0004, diskettes == 1 && drives_.mounted(1) ? 1 : 0);

  machine_.cpu().setVector(kBreakVector, InterruptVector([this] { terminate(kBreakExitCode); }));
  machine_.cpu().setVector(kCriticalErrorVector,
                           InterruptVector([this] { defaultCriticalError(); }));
  // Copies of the defaults just set: a program may replace both through setVector, and terminate
  // restores them from here.
  startBreakVector_ = machine_.cpu().vector(kBreakVector);
  startCriticalErrorVector_ = machine_.cpu().vector(kCriticalErrorVector);
}

// Charges the fixed price of a call plus the transfer time of the bytes. 65536 bytes at 64000 KB a
// second come to 65536 / 65536000, a thousandth of kClocksPerSecond.
void Dos::callCost(std::uint32_t bytesRead) {
  Clocks transfer = static_cast<Clocks>(bytesRead) * kClocksPerSecond /
                    (static_cast<Clocks>(diskKilobytesPerSecond_) * 1024);
  machine_.advance(kCallClocks + transfer);
}

// --- Drives and directories ---

std::uint8_t Dos::getCurrentDrive() {
  callCost();
  return drives_.currentDrive();
}

std::uint8_t Dos::selectDrive(std::uint8_t drive) {
  drives_.select(drive);
  callCost();
  return drives_.driveCount();
}

DosResult Dos::getCurrentDirectory(std::uint8_t drive, std::span<char, 64> buffer) {
  callCost();
  // The caller counts from 1 and DosDrives from 0: drive 3 becomes index 2, which is C:.
  std::uint8_t d = drive == 0 ? drives_.currentDrive() : static_cast<std::uint8_t>(drive - 1);
  std::optional<std::string> text = drives_.currentDirectory(d);
  if (!text) return {0, dos_error::kInvalidDrive};
  std::size_t length = std::min(text->size(), buffer.size() - 1);
  std::copy_n(text->begin(), length, buffer.begin());
  buffer[length] = '\0';
  return {0x0100, 0};  // AX as DOS leaves it
}

DosResult Dos::changeDirectory(std::string_view path) {
  DosDrives::Lookup lookup = drives_.changeDirectory(path);
  noteFailedLookup(path, lookup);
  callCost();
  return {0, lookup.error};
}

DosAnswer<std::string> Dos::shortPathName(std::string_view path) {
  callCost();
  DosDrives::Found found = drives_.find(path);
  noteFailedLookup(path, found);
  if (found.error != 0) return {"", found.error};
  return {found.dosPath, 0};
}

// Called after lookups that worked as well, for which outsideNote is empty. The flag is set only
// when a note is printed, so ordinary failures do not use up the one message.
void Dos::noteFailedLookup(std::string_view path, const DosDrives::Lookup& lookup) {
  if (outsideNoted_) return;
  std::string note = drives_.outsideNote(path, lookup);
  if (note.empty()) return;
  outsideNoted_ = true;
  writeConsole(stderr, "DOS: " + visibleText(note) + "\n");
}

// --- Files ---

DosResult Dos::open(std::string_view path, std::uint8_t mode) {
  callCost();
  std::uint8_t access = mode & 0x07;
  if (access > 2) return {0, dos_error::kInvalidAccess};
  // Tested before the lookup, so a full table opens no host file and answers error 4 even for a
  // path that does not exist.
  if (handles_.full()) return {0, dos_error::kTooManyOpenFiles};
  DosDrives::Found found = drives_.findFile(path);
  noteFailedLookup(path, found);
  if (found.error != 0) return {0, found.error};
  HostOpenAnswer opened = openHostFile(found.folder.descriptor(), found.fileName, found.status,
                                       static_cast<DosAccess>(access), found.drive, found.hostPath);
  if (!opened.handle) return {0, opened.error};
  std::optional<std::uint16_t> handle = handles_.add(std::move(*opened.handle));
  if (!handle) return {0, dos_error::kTooManyOpenFiles};
  return {*handle, 0};
}

DosResult Dos::close(std::uint16_t handle) {
  callCost();
  if (!handles_.close(handle)) return {0, dos_error::kInvalidHandle};
  return {0, 0};
}

DosResult Dos::read(std::uint16_t handle, std::span<std::uint8_t> buffer) {
  DosHandle* h = handles_.find(handle);
  if (h == nullptr) {
    callCost();
    return {0, dos_error::kInvalidHandle};
  }
  if (h->access == DosAccess::Write) {
    callCost();
    return {0, dos_error::kAccessDenied};
  }
  if (h->device != DosDevice::File) {
    // The standard devices give no input: the programs read only files.
    callCost();
    return {0, 0};
  }
  DosResult result = readFile(*h, buffer.first(std::min(buffer.size(), kMaxTransfer)));
  // Charged after the read, because the price depends on the bytes that arrived; a failed read
  // costs only the call.
  callCost(result.carry() ? 0 : result.value);
  return result;
}

// Uses the first entry that matches both path and read number and takes one attempt off it. With
// times = 2 the read and its first retry fail; the second retry finds no entry and reads the file.
std::optional<std::uint8_t> Dos::takeInjectedFailure(const fs::path& file, int number) {
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->hostPath == file && it->readNumber == number) {
      std::uint8_t code = it->errorCode;
      if (--it->times <= 0) failures_.erase(it);
      return code;
    }
  }
  return std::nullopt;
}

DosResult Dos::readFile(DosHandle& handle, std::span<std::uint8_t> buffer) {
  // Counted once for the call and not for each retry, so retries keep matching the same injected
  // failure. terminate does not clear the counts.
  int number = ++readsOfFile_[handle.hostPath];
  for (;;) {
    std::uint8_t errorCode = 0;
    if (auto injected = takeInjectedFailure(handle.hostPath, number)) {
      errorCode = *injected;
    } else {
      ssize_t n;
      // pread takes its offset from the handle, so a retry reads the same place. An interrupting
      // signal is no disk error and does not reach the handler.
      do {
        n = ::pread(handle.file.descriptor(), buffer.data(), buffer.size(),
                    static_cast<off_t>(handle.position));
      } while (n < 0 && errno == EINTR);
      if (n >= 0) {
        handle.position += static_cast<std::uint32_t>(n);
        return {static_cast<std::uint16_t>(n), 0};
      }
      errorCode = errno == EIO ? kReadFault : kGeneralFailure;
    }
    // Abort does not arrive here, since raiseCriticalError ends the program for it. Fail and
    // unknown answers take the default branch, with the pointer unmoved.
    switch (raiseCriticalError(errorCode, handle.drive, false)) {
      case CriticalErrorCall::kRetry:
        continue;
      case CriticalErrorCall::kIgnore: {
        // The call completes as if it had worked: an injected failure reads the real bytes; a
        // failed host read leaves the buffer as it was and moves on by the bytes asked for.
        ssize_t n = ::pread(handle.file.descriptor(), buffer.data(), buffer.size(),
                            static_cast<off_t>(handle.position));
        if (n < 0) {
          struct stat status {};
          std::uint64_t size = ::fstat(handle.file.descriptor(), &status) == 0
                                   ? static_cast<std::uint64_t>(status.st_size)
                                   : 0;
          // The bytes asked for are limited to what the file still holds: size 1000, position 900
          // and a 512-byte buffer move on by 100. Past the end, or when fstat fails, it is 0.
          std::uint64_t left = size > handle.position ? size - handle.position : 0;
          n = static_cast<ssize_t>(std::min<std::uint64_t>(left, buffer.size()));
        }
        handle.position += static_cast<std::uint32_t>(n);
        return {static_cast<std::uint16_t>(n), 0};
      }
      default:
        return {0, dos_error::kFailOnInt24};
    }
  }
}

std::uint8_t Dos::raiseCriticalError(std::uint8_t errorCode, std::uint8_t drive, bool writing) {
  // A critical error inside the handler itself is failed at once, as DOS does.
  if (criticalError_) return CriticalErrorCall::kFail;
  // The handler reaches this record through criticalErrorCall. The answer starts as fail, so a
  // handler that sets none fails the call.
  criticalError_ = CriticalErrorCall{errorCode, drive, writing, CriticalErrorCall::kFail};
  machine_.callAsInterrupt(machine_.cpu().vector(kCriticalErrorVector));
  // The record is still there, because a nested error returns above without touching it. It is
  // cleared before a possible abort, so a later error is not taken for a nested one.
  std::uint8_t answer = criticalError_->answer;
  criticalError_.reset();
  if (answer == CriticalErrorCall::kAbort) terminate(kAbortExitCode);
  return answer;
}

void Dos::defaultCriticalError() {
  // DOS would ask "Abort, Retry, Fail?"; there is no one at this console to ask, so it fails.
  CriticalErrorCall& call = *criticalError_;
  writeConsole(stderr, std::string(criticalErrorText(call.errorCode)) +
                           (call.writing ? " error writing drive " : " error reading drive ") +
                           static_cast<char>('A' + call.drive) + "\n");
  call.answer = CriticalErrorCall::kFail;
}

DosResult Dos::write(std::uint16_t handle, std::span<const std::uint8_t> bytes) {
  callCost();
  DosHandle* h = handles_.find(handle);
  if (h == nullptr) return {0, dos_error::kInvalidHandle};
  if (h->access == DosAccess::Read) return {0, dos_error::kAccessDenied};
  bytes = bytes.first(std::min(bytes.size(), kMaxTransfer));
  auto count = static_cast<std::uint16_t>(bytes.size());
  switch (h->device) {
    case DosDevice::Input:
    case DosDevice::Output:
      writeConsole(standardOutput_, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
      return {count, 0};
    case DosDevice::Error:
      writeConsole(stderr, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
      return {count, 0};
    case DosDevice::Aux:
    case DosDevice::Printer:
      return {count, 0};
    case DosDevice::File:
      break;
  }
  return writeFile(*h, bytes);
}

// Unlike a read, a failed write does not call the critical-error handler: whatever the host's
// reason, the answer is access denied.
DosResult Dos::writeFile(DosHandle& handle, std::span<const std::uint8_t> bytes) {
  int fd = handle.file.descriptor();
  // pwrite of zero bytes would leave the size alone. With the pointer at 100, a 300-byte file is
  // cut to 100 and a 40-byte file grows to 100.
  if (bytes.empty()) {
    // A write of nothing sets the file's size to the file pointer.
    if (::ftruncate(fd, static_cast<off_t>(handle.position)) != 0)
      return {0, dos_error::kAccessDenied};
    return {0, 0};
  }
  ssize_t n;
  do {
    n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(handle.position));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return {0, dos_error::kAccessDenied};
  handle.position += static_cast<std::uint32_t>(n);
  return {static_cast<std::uint16_t>(n), 0};
}

DosAnswer<std::uint32_t> Dos::seek(std::uint16_t handle, std::int32_t offset, std::uint8_t origin) {
  callCost();
  DosHandle* h = handles_.find(handle);
  if (h == nullptr) return {0, dos_error::kInvalidHandle};
  if (origin > 2) return {0, dos_error::kInvalidFunction};
  if (h->device != DosDevice::File) return {0, 0};
  std::int64_t base = 0;
  if (origin == 1) base = h->position;
  if (origin == 2) {
    struct stat status {};
    if (::fstat(h->file.descriptor(), &status) != 0) return {0, dos_error::kInvalidHandle};
    base = status.st_size;
  }
  // Formed in 64 bits so that both ends can be checked: position 10 with offset -11 gives -1 and
  // is refused, leaving the pointer as it was. A position beyond the end of the file is allowed.
  std::int64_t position = base + offset;
  if (position < 0 || position > 0xFFFFFFFF) return {0, dos_error::kInvalidFunction};
  h->position = static_cast<std::uint32_t>(position);
  return {h->position, 0};
}

// --- Memory ---

DosResult Dos::allocate(std::uint16_t paragraphs) {
  callCost();
  ArenaAnswer a = arena_.allocate(paragraphs);
  return {a.value, a.error};
}

DosResult Dos::free(std::uint16_t segment) {
  callCost();
  ArenaAnswer a = arena_.free(segment);
  return {a.value, a.error};
}

// --- Console ---

void Dos::printString(std::string_view text) {
  // Without a $, find gives npos and substr takes the whole text.
  writeConsole(standardOutput_, text.substr(0, text.find('$')));
  callCost();
}

void Dos::directConsoleOutput(std::uint8_t character) {
  const char c = static_cast<char>(character);
  // DL=FFh asks for input instead, which the programs never do: it writes nothing.
  if (character != 0xFF) writeConsole(standardOutput_, {&c, 1});
  callCost();
}

void Dos::characterOutput(std::uint8_t character) {
  const char c = static_cast<char>(character);
  writeConsole(standardOutput_, {&c, 1});
  callCost();
}

void Dos::writeConsole(std::FILE* stream, std::string_view bytes) {
  // back() below needs at least one byte, and an empty write must not count as the last output.
  if (bytes.empty()) return;
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  (stream == stderr ? errorMidLine_ : outputMidLine_) = bytes.back() != '\n';
  lastConsoleStream_ = stream;
}

// Looks only at the head of the buffer, so a Ctrl-C behind another key waits its turn. Several in
// a row are taken one by one if the break handler returns.
void Dos::checkBreak() {
  Keyboard& keyboard = machine_.keyboard();
  for (auto code = keyboard.peek(); code && (*code & 0xFF) == kCtrlC; code = keyboard.peek()) {
    // Removed before the handler runs, which may read the keyboard itself or never return.
    keyboard.pop();
    writeConsole(standardOutput_, "^C\n");
    machine_.softwareInterrupt(kBreakVector);
  }
}

std::uint8_t Dos::keyboardStatus() {
  callCost();
  if (pendingScanCode_) return 0xFF;
  checkBreak();
  if (!machine_.keyboard().peek()) {
    machine_.pollPoint();
    // A key may have come in at the poll point; without this second test a Ctrl-C would be
    // reported as a waiting character.
    checkBreak();
  }
  return machine_.keyboard().peek() ? 0xFF : 0x00;
}

std::uint8_t Dos::readCharNoEcho() {
  callCost();
  if (pendingScanCode_) {
    std::uint8_t scan = *pendingScanCode_;
    pendingScanCode_.reset();
    return scan;
  }
  for (;;) {
    checkBreak();
    if (auto code = machine_.keyboard().pop()) {
      auto character = static_cast<std::uint8_t>(*code);
      // The low byte is the character and the high byte the scan code: 0x3B00 answers 0 now and
      // 0x3B at the next call.
      if (character == 0) pendingScanCode_ = static_cast<std::uint8_t>(*code >> 8);
      return character;
    }
    machine_.pollPoint();
  }
}

// --- Vectors and exit ---

InterruptVector Dos::getVector(std::uint8_t number) {
  callCost();
  return machine_.cpu().vector(number);
}

void Dos::setVector(std::uint8_t number, InterruptVector handler) {
  machine_.cpu().setVector(number, std::move(handler));
  callCost();
}

void Dos::terminate(std::uint8_t code) {
  // What DOS takes back from a program at its end: its files, its memory, the vectors it may
  // have changed through its own record of them.
  handles_.reset();
  arena_ = DosArena(freeParagraphs_);
  pendingScanCode_.reset();
  // Still set when the program ends from inside a critical-error handler; left so, the next error
  // would be failed as a nested one.
  criticalError_.reset();
  machine_.cpu().setVector(kBreakVector, startBreakVector_);
  machine_.cpu().setVector(kCriticalErrorVector, startCriticalErrorVector_);
  // Does not return, so everything DOS takes back must be done above.
  machine_.terminate(code);
}

// takeInjectedFailure compares paths for equality, so the path is brought to canonical form first.
void Dos::injectReadFailure(InjectedReadFailure failure) {
  failure.hostPath = canonicalOrSelf(failure.hostPath);
  failures_.push_back(std::move(failure));
}

}  // namespace pc
