#pragma once
// The option table: matched against the words of the command line and of scripts, and listed
// by the usage screen, in row order.
#include <array>
#include <cstdint>
#include <span>

namespace showplay {

enum OptionId : std::uint16_t {
  optionNone = 0,  // not an option; ends the table
  optionRepeats = 1,
  optionLoops = 2,
  optionRate = 3,
  optionTime = 4,
  optionWait = 5,
  optionDefaultTime = 6,
  optionDefaultRate = 7,
  optionNoCycling = 8,
  optionNoBlank = 9,
  optionPreload = 10,
};

struct OptionSpec {
  const char* longName;
  const char* shortName;  // may be null
  std::uint16_t optionId;
  const char* argumentText;
  const char* description;
};

// The ten rows and the closing row.
std::span<const OptionSpec> optionTable();

}  // namespace showplay
