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

OplLogReadResult parseOplLog(std::string_view text);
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
