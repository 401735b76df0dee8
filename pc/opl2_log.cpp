/*
 * Turns a text log of timed register writes into entries and back, one write per line. Both
 * readers hand each line to an OplLogParser, which carries the line number, the last accepted
 * sample index and the first error from line to line. One reader walks text already in memory; the
 * other pulls bytes from a descriptor into a buffer and cuts lines out of it. After an error,
 * neither reader gives out further entries, and the whole-log functions return the error with an
 * empty entry list. The writing side formats an entry so that its line can be parsed again.
 */
#include "pc/opl2_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "pc/visible_text.h"

namespace pc {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::optional<int> hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// The size test comes first so that both index reads are in range. "5f" gives 5 * 16 + 15 = 95;
// "5" and "05f" are refused.
std::optional<std::uint8_t> parseHexByte(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  const auto high = hexDigit(text[0]);
  const auto low = hexDigit(text[1]);
  if (!high || !low) return std::nullopt;
  return static_cast<std::uint8_t>(*high * 16 + *low);
}

// Splits a line into at most `fields.size()` blank-separated words; returns the number found,
// or fields.size() + 1 when there are more.
std::size_t splitFields(std::string_view line, std::array<std::string_view, 5>& fields) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return count;
    // A sixth word is noticed before anything is stored for it, so the array is not overrun and
    // the caller sees 6.
    if (count == fields.size()) return count + 1;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    fields[count++] = line.substr(start, i - start);
  }
}

// A decimal number from 0 to `largest`, digits only.
bool parseDecimal(std::string_view text, int largest, int& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars accepts a minus sign for an int, so "-0" would pass the range test without the
  // check on the first character. That check needs a non-empty text, which splitFields ensures.
  return error == std::errc{} && end == text.data() + text.size() && text[0] != '-' &&
         number <= largest;
}

}  // namespace

std::optional<OplLogEntry> OplLogParser::line(std::string_view line) {
  // Counted before any test, so comments and blank lines count too and the number in an error
  // matches the line's place in the log.
  ++lineNumber_;
  auto fail = [&](const std::string& what) -> std::optional<OplLogEntry> {
    error_ = "line " + std::to_string(lineNumber_) + ": " + what;
    return std::nullopt;
  };
  // The first error stays: later lines neither replace it nor yield entries.
  if (!error_.empty()) return std::nullopt;
  if (line.size() > kOplLogMaxLineBytes) {
    return fail("longer than " + std::to_string(kOplLogMaxLineBytes) + " bytes");
  }
  // Lets logs with CR LF line ends read the same. The length test above has already counted the
  // carriage return.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  std::size_t first = 0;
  while (first < line.size() && isBlank(line[first])) ++first;
  if (first == line.size() || line[first] == '#') return std::nullopt;

  std::array<std::string_view, 5> fields{};
  const std::size_t count = splitFields(line, fields);
  if (count < 3 || count > 5) return fail("expected \"SAMPLE RR VV [CLOCK [LEAD]]\"");
  std::int64_t sample = 0;
  const std::string_view digits = fields[0];
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), sample);
  // Two cases share this message: a number that does not fit 64 bits, and one that fits but passes
  // the cap, such as 1000000000000000.
  if (error == std::errc::result_out_of_range ||
      (error == std::errc{} && sample > kOplLogMaxSample)) {
    return fail("sample index too large");
  }
  if (error != std::errc{} || end != digits.data() + digits.size() || digits[0] == '-' ||
      digits[0] == '+') {
    return fail("sample index must be a decimal number");
  }
  // Equal indexes pass, so several writes may fall in one sample.
  if (sample < previousSample_) {
    return fail("sample index goes back (" + std::to_string(sample) + " after " +
                std::to_string(previousSample_) + ")");
  }
  const auto reg = parseHexByte(fields[1]);
  if (!reg) return fail("register must be two hex digits");
  const auto value = parseHexByte(fields[2]);
  if (!value) return fail("value must be two hex digits");
  int clock = kOplLogDefaultClock;
  // The default stays when the field is absent, because the count test short-circuits the parse. A
  // parsed clock is at most 71, so the narrowing cast at the end loses nothing.
  if (count >= 4 && !parseDecimal(fields[3], kOplLogClocksPerSample - 1, clock)) {
    return fail("clock must be a decimal number from 0 to 71");
  }
  int lead = kOplLogRestedLead;
  if (count == 5 && !parseDecimal(fields[4], kOplLogMaxLead, lead)) {
    return fail("lead must be a decimal number from 0 to " + std::to_string(kOplLogMaxLead));
  }
  // Moved on only once the whole line has passed, so it holds the index of the last accepted
  // write.
  previousSample_ = sample;
  return OplLogEntry{sample, *reg, *value, static_cast<std::uint8_t>(clock), lead};
}

OplLogReadResult parseOplLog(std::string_view text) {
  OplLogReadResult result;
  OplLogParser parser;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    // Without a line feed the rest of the text is the last line. A line feed at the very end
    // leaves nothing behind it, so it adds no empty line.
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    if (const auto entry = parser.line(line)) result.entries.push_back(*entry);
    if (!parser.error().empty()) {
      result.entries.clear();
      result.error = parser.error();
      break;
    }
  }
  return result;
}

OplLogFile::OplLogFile(const std::filesystem::path& path) : name_(visibleText(path.string())) {
  do {
    // Opening may block, and a signal can interrupt it; only that failure is tried again.
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor_ < 0 && errno == EINTR);
  if (descriptor_ < 0) {
    error_ = "cannot open " + name_ + ": " + std::strerror(errno);
    return;
  }
  struct stat status {};
  // Asks about the open descriptor, not the path, so the answer concerns the very object that
  // would be read. On a refusal the descriptor stays open until the destructor, and the error set
  // here keeps next() from reading.
  if (::fstat(descriptor_, &status) != 0) {
    error_ = "cannot read " + name_ + ": " + std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    error_ = name_ + " is a folder, not a register log";
  } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    error_ = name_ + " is a device, not a register log";
  }
}

OplLogFile::~OplLogFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

// Returns false both at the end of the input and on a failed read; only the latter sets error_,
// which is how next() tells them apart. Moving the buffer invalidates views into it and resets
// taken_.
bool OplLogFile::fill() {
  // What is left of the buffer moves to its front; a line never outgrows the cap plus a read.
  buffer_.erase(0, taken_);
  taken_ = 0;
  char piece[65536];
  ssize_t count;
  do {
    count = ::read(descriptor_, piece, sizeof piece);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    error_ = "cannot read " + name_ + ": " + std::strerror(errno);
    return false;
  }
  if (count == 0) return false;
  buffer_.append(piece, static_cast<std::size_t>(count));
  return true;
}

std::optional<OplLogEntry> OplLogFile::next() {
  while (error_.empty()) {
    std::size_t newline = buffer_.find('\n', taken_);
    bool last = false;
    // Reads on only while the unfinished line is within the cap. At 4097 pending bytes without a
    // line feed it stops, since the line is already too long.
    while (newline == std::string::npos && buffer_.size() - taken_ <= kOplLogMaxLineBytes) {
      const std::size_t searched = buffer_.size() - taken_;
      if (!fill()) {
        if (!error_.empty()) return std::nullopt;
        last = true;
        break;
      }
      // Searches only the new bytes. fill() has set taken_ to 0 and kept the pending bytes in
      // front, so with 100 of them the search resumes at index 100.
      newline = buffer_.find('\n', taken_ + searched);
    }
    // Only an empty remainder is the log's end; a last line without a line feed still goes to the
    // parser.
    if (last && buffer_.size() == taken_) return std::nullopt;
    // A line past the cap is cut there: the parser refuses it by its length.
    const std::size_t end = newline != std::string::npos
                                ? newline
                                : std::min(buffer_.size(), taken_ + kOplLogMaxLineBytes + 1);
    // A view into buffer_, used up by the parser before the next fill() can move the bytes.
    const std::string_view line(buffer_.data() + taken_, end - taken_);
    taken_ = newline != std::string::npos ? newline + 1 : end;
    const auto entry = parser_.line(line);
    if (!parser_.error().empty()) {
      error_ = name_ + ": " + parser_.error();
      return std::nullopt;
    }
    // Comments and blank lines yield no entry and no error, so the loop goes on to the following
    // line.
    if (entry) return entry;
  }
  return std::nullopt;
}

OplLogReadResult readOplLogFile(const std::filesystem::path& path) {
  OplLogFile file(path);
  OplLogReadResult result;
  while (const auto entry = file.next()) result.entries.push_back(*entry);
  if (!file.error().empty()) {
    result.entries.clear();
    result.error = file.error();
  }
  return result;
}

// The clock is written even at its default, because the lead is recognised only as the fifth
// field. Sample 100, register A0h, value 5Fh, clock 20 and no lead give "100 A0 5F 20".
std::string formatOplLogLine(const OplLogEntry& entry) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line = std::to_string(entry.sample);
  line += ' ';
  line += kHex[entry.reg >> 4];
  line += kHex[entry.reg & 0xF];
  line += ' ';
  line += kHex[entry.value >> 4];
  line += kHex[entry.value & 0xF];
  line += ' ';
  line += std::to_string(entry.clock);
  if (entry.lead >= 0) {
    line += ' ';
    line += std::to_string(entry.lead);
  }
  line += '\n';
  return line;
}

void OplLogWriter::comment(std::string_view text) {
  while (true) {
    const std::size_t newline = text.find('\n');
    // Each piece gets its own "#", or the parser would take the later lines for writes. Empty text
    // still gives one comment line, and text ending in a line feed gives an empty comment last.
    out_ << "# " << text.substr(0, newline) << '\n';
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
}

void OplLogWriter::write(const OplLogEntry& entry) {
  out_ << formatOplLogLine(entry);
}

}  // namespace pc
