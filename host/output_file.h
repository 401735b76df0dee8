#pragma once
// A file the kit was asked to write. Every recording of a run (frame log, snapshots, video state,
// GIF, WAV, register log) and every tool's output goes through one, and it keeps them honest:
//
// - Every write, seek, flush and close is checked. The first failure becomes the file's one
//   error line, "cannot write NAME: REASON" (NAME as the user gave it, "standard output" for
//   "-"); whatever is written after it is dropped, so a writer may carry on and ask once, at the
//   end.
// - Nothing half-made is left under the asked name. A regular file, or a name not yet taken, is
//   written beside it, as a hidden file in the same folder, and commit() renames it over the name;
//   on failure, discard(), or destruction before commit(), the hidden file is removed and the name
//   keeps whatever it held. Hidden files of the same name left by a process that is gone (killed
//   before it could remove them) are removed at open(). Any other destination (a device such as
//   /dev/null or /dev/full, a FIFO, a terminal, "-" for standard output, a stream already open such
//   as /dev/stdout or /dev/fd/N) is written in place and never renamed or removed.
// - A FIFO that no process reads is refused at open(), which never waits for a reader. A write
//   that finds a FIFO full waits for its reader to take more until the wait is abandoned (see
//   abandonWaitsWhen), and then the file fails.
// - open() makes the file, or opens the destination, at once: a writer opened before the run finds
//   an unwritable destination (a missing folder, no permission) before the run starts.
//
//   OutputFile out;
//   if (!out.open(name)) return out.error();   // before the run
//   out.write(bytes);                          // during it: false once the file has failed
//   if (!out.commit()) report(out.error());    // at the end
//
// Writes are buffered. seek() and tell() serve writers that go back to a header (libsndfile), on
// seekable destinations only. A writer built over a library that finds faults of its own (a GIF
// or PNG encoder) reports them with fail(), so they read as this file's error.
#include <atomic>
#include <cstdint>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False, with error() set, when the destination cannot be written.
  bool open(const std::string& name);
  bool isOpen() const { return fd_ >= 0; }
  // True when written in place (a device, a FIFO, standard output).
  bool inPlace() const { return inPlace_; }
  bool seekable() const { return seekable_; }

  // Each is false once the file has failed, and then does nothing.
  bool write(std::span<const std::uint8_t> bytes);
  bool write(std::string_view text);
  bool print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // As lseek: the new position, or -1 (not seekable, or the seek failed: the file fails).
  std::int64_t seek(std::int64_t offset, int whence);
  std::int64_t tell();
  std::int64_t size();

  // Fails the file with the writer's own reason; the first reason stays.
  void fail(const std::string& reason);
  bool failed() const { return !error_.empty(); }
  // "cannot write NAME: REASON", or "" while all is well.
  const std::string& error() const { return error_; }
  // The destination as the user named it.
  const std::string& name() const { return name_; }

  // The end of a whole file: buffered bytes out, the file closed and (written beside) renamed
  // over the asked name. False when anything failed, and then nothing is left under the name
  // (for a file written beside it).
  bool commit();
  // Drops an unfinished file: written beside, it is removed; in place, it is only closed.
  void discard();

 private:
  // Writes every byte, or fails the file.
  bool writeAll(const std::uint8_t* bytes, std::size_t count);
  bool flushBuffer();
  void failWithErrno();
  void closeDescriptor();

  std::string name_;
  std::string target_;     // the file renamed over at commit (links resolved)
  std::string temporary_;  // the file written beside it; empty when written in place
  int fd_ = -1;
  bool inPlace_ = false;
  bool ofStandardOutput_ = false;  // the program's own output is flushed first, to keep the order
  bool seekable_ = false;
  std::vector<std::uint8_t> buffer_;
  std::string error_;
};

// From now on, a write waiting for a FIFO's reader gives up as soon as `flag` is true (the stop
// signals' hard stop); nullptr: waits never give up. One flag for the process.
void abandonWaitsWhen(const std::atomic<bool>* flag);

// An output stream over an OutputFile, for writers that take a std::ostream.
class OutputFileStreamBuf : public std::streambuf {
 public:
  explicit OutputFileStreamBuf(OutputFile& file) : file_(file) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize count) override;

 private:
  OutputFile& file_;
};

}  // namespace host
