/*
 * Reads a register log from text into entries and writes entries back as text. Reading goes line
 * by line: blank and '#' lines are skipped, the others are cut into words that are checked in
 * turn. The first bad line ends the reading with an error and no entries, so a caller gets the
 * whole log or nothing. Reading a file loads it whole, parses it and puts the path before the
 * parser's error. Writing checks no ranges, so entries must already be within the limits that
 * reading enforces.
 */
#include "pc/opl2_log.h"

#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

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

// Takes exactly two digits of either case, so "5" and "0x5" fail; "bD" gives 11 * 16 + 13 = 189.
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
    // Tested only once another word has begun, so blanks after the fifth word do no harm, and a
    // sixth word returns 6 before anything is stored past the array.
    if (count == fields.size()) return count + 1;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    fields[count++] = line.substr(start, i - start);
  }
}

// A decimal number from 0 to `largest`, digits only.
bool parseDecimal(std::string_view text, int largest, int& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character that is not a digit, so the end test refuses "12x".
  // text[0] is read only after a number was found, hence never on empty text; the minus test is
  // what refuses "-0", which would pass the limit.
  return error == std::errc{} && end == text.data() + text.size() && text[0] != '-' &&
         number <= largest;
}

}  // namespace

OplLogReadResult parseOplLog(std::string_view text) {
  OplLogReadResult result;
  std::int64_t previousSample = 0;
  std::size_t lineNumber = 0;
  auto fail = [&](const std::string& what) {
    result.entries.clear();
    result.error = "line " + std::to_string(lineNumber) + ": " + what;
    return result;
  };
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::size_t first = 0;
    while (first < line.size() && isBlank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;

    std::array<std::string_view, 5> fields{};
    const std::size_t count = splitFields(line, fields);
    if (count < 3 || count > 5) return fail("expected \"SAMPLE RR VV [CLOCK [LEAD]]\"");
    std::int64_t sample = 0;
    const std::string_view digits = fields[0];
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), sample);
    // A number too long for 64 bits gets the same message as 1000000000000000, which is one above
    // the limit.
    if (error == std::errc::result_out_of_range ||
        (error == std::errc{} && sample > kOplLogMaxSample)) {
      return fail("sample index too large");
    }
    if (error != std::errc{} || end != digits.data() + digits.size() || digits[0] == '-' ||
        digits[0] == '+') {
      return fail("sample index must be a decimal number");
    }
    // Equal indexes pass, since one sample can hold several writes; the order of their clocks is
    // not checked.
    if (sample < previousSample) {
      return fail("sample index goes back (" + std::to_string(sample) + " after " +
                  std::to_string(previousSample) + ")");
    }
    const auto reg = parseHexByte(fields[1]);
    if (!reg) return fail("register must be two hex digits");
    const auto value = parseHexByte(fields[2]);
    if (!value) return fail("value must be two hex digits");
    int clock = kOplLogDefaultClock;
    if (count >= 4 && !parseDecimal(fields[3], kOplLogClocksPerSample - 1, clock)) {
      return fail("clock must be a decimal number from 0 to 71");
    }
    int lead = kOplLogRestedLead;
    if (count == 5 && !parseDecimal(fields[4], kOplLogMaxLead, lead)) {
      return fail("lead must be a decimal number from 0 to " + std::to_string(kOplLogMaxLead));
    }
    // The clock is at most 71 here, so the cast to a byte loses nothing.
    result.entries.push_back({sample, *reg, *value, static_cast<std::uint8_t>(clock), lead});
    previousSample = sample;
  }
  return result;
}

OplLogReadResult readOplLogFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    OplLogReadResult result;
    result.error = "cannot open " + path.string();
    return result;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    OplLogReadResult result;
    result.error = "cannot read " + path.string();
    return result;
  }
  OplLogReadResult result = parseOplLog(text);
  if (!result.ok()) result.error = path.string() + ": " + result.error;
  return result;
}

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
  // A negative lead is left out and reads back as kOplLogRestedLead; 0 is a real lead and is
  // written.
  if (entry.lead >= 0) {
    line += ' ';
    line += std::to_string(entry.lead);
  }
  line += '\n';
  return line;
}

// Cuts at each newline so that no part of the text lands on a line without '#', where it would be
// parsed as a write. Empty text still gives one "# " line.
void OplLogWriter::comment(std::string_view text) {
  while (true) {
    const std::size_t newline = text.find('\n');
    out_ << "# " << text.substr(0, newline) << '\n';
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
}

void OplLogWriter::write(const OplLogEntry& entry) {
  out_ << formatOplLogLine(entry);
}

}  // namespace pc
