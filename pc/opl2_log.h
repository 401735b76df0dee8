// The chip's register log: one write per line, "SAMPLE RR VV CLOCK [LEAD]" -- the chip sample the
// write falls in (decimal), the register and the value (two hex digits each), the master clock
// (decimal, 0-71) within that sample at which the data write lands, and how many master clocks
// before it the write's address was written (decimal, 0-99999; a longer wait is written as
// 99999). CLOCK may be left out: the write then lands at clock 20 (Opl2::kDefaultWriteClock).
// LEAD may be left out: the address then came with the data sheet's rests after the write before
// and changes nothing of it (Opl2::kRestedAddress). Lines that begin with '#' are comments; blank
// lines are allowed. Sample indexes never go back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

inline constexpr std::uint8_t kOplLogDefaultClock = 20;  // Opl2::kDefaultWriteClock
inline constexpr std::int32_t kOplLogRestedLead = -1;    // Opl2::kRestedAddress
inline constexpr std::int32_t kOplLogMaxLead = 99999;
inline constexpr int kOplLogClocksPerSample = 72;

struct OplLogEntry {
  std::int64_t sample = 0;
  std::uint8_t reg = 0;
  std::uint8_t value = 0;
  std::uint8_t clock = kOplLogDefaultClock;
  std::int32_t lead = kOplLogRestedLead;  // master clocks from the address write to the data's
  bool operator==(const OplLogEntry&) const = default;
};

struct OplLogReadResult {
  std::vector<OplLogEntry> entries;
  std::string error;  // empty when the log was read; otherwise "line N: what is wrong"
  bool ok() const { return error.empty(); }
};

// The largest sample index a log may name: about 5.9 million years of chip time, which keeps
// every sum of index and tail far from overflow.
inline constexpr std::int64_t kOplLogMaxSample = 999'999'999'999'999;

// The longest line a log may hold: far more than any write or comment the kit writes, and a
// bound on what a reader holds of a stream that never ends a line (/dev/zero through a pipe).
inline constexpr std::size_t kOplLogMaxLineBytes = 4096;

// Takes a log one line at a time (without its line feed). After a faulty line it takes no more.
class OplLogParser {
 public:
  // The line's write; nothing for a comment, a blank line or a fault.
  std::optional<OplLogEntry> line(std::string_view line);
  // Empty while the lines read; otherwise "line N: what is wrong".
  const std::string& error() const { return error_; }

 private:
  std::int64_t previousSample_ = 0;
  std::size_t lineNumber_ = 0;
  std::string error_;
};

OplLogReadResult parseOplLog(std::string_view text);

// A log file read as a stream, line by line: a pipe, a FIFO or process substitution as well as
// a file; only a line at a time is held. A folder or a device is refused by its kind, before
// anything is read. Opening a FIFO waits for its writer.
class OplLogFile {
 public:
  explicit OplLogFile(const std::filesystem::path& path);
  ~OplLogFile();
  OplLogFile(const OplLogFile&) = delete;
  OplLogFile& operator=(const OplLogFile&) = delete;

  // The next write; nothing at the log's end or at a fault.
  std::optional<OplLogEntry> next();
  // Empty while all is well; otherwise one line that names the file (in visible form) and says
  // what is wrong.
  const std::string& error() const { return error_; }

 private:
  bool fill();

  std::string name_;
  int descriptor_ = -1;
  std::string buffer_;
  std::size_t taken_ = 0;  // the bytes of buffer_ already given out as lines
  OplLogParser parser_;
  std::string error_;
};

// A whole log file in memory, for logs known to be small (a test's own recording).
OplLogReadResult readOplLogFile(const std::filesystem::path& path);

// "SAMPLE RR VV CLOCK\n" with upper-case hex digits, and " LEAD" before the newline when the
// entry has one.
std::string formatOplLogLine(const OplLogEntry& entry);

class OplLogWriter {
 public:
  explicit OplLogWriter(std::ostream& out) : out_(out) {}
  void comment(std::string_view text);  // one "# ..." line per line of text
  void write(const OplLogEntry& entry);

 private:
  std::ostream& out_;
};

}  // namespace pc
