#pragma once
// The words of the show's language, as the command line gives them: option matching, numbers,
// the per-file settings, and the command-line reader.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "showplay/control/option_table.h"

namespace showplay {

// The prefix word and the messages of the command line and the scripts.
namespace text {
inline constexpr const char* prefixWord = "Error:";
inline constexpr const char* rateMessage = "the rate option needs a number of frames per second";
inline constexpr const char* timeMessage = "the time option needs a number of seconds";
inline constexpr const char* loopMessage = "the loop option needs a file name after it";
inline constexpr const char* numberMessage = "a number where an option or a file name belongs";
inline constexpr const char* noFileMessage = "no file name for the options";
inline constexpr const char* tooLongMessage = "a word longer than 80 characters";
inline constexpr const char* scriptOpenMessage = "Can't open script file: ";
}  // namespace text

// Settings for the next file name of one reader; back to their start after every file name.
struct PendingSettings {
  std::int16_t loops = 0;
  std::int16_t rate = 0;
  std::int16_t time = 0;
  std::uint8_t flags = 5;
};

// The optionId of the row the word names (a leading "-" is optional), or 0.
std::uint16_t matchOption(std::string_view word, std::span<const OptionSpec> table);
// Digits only: the value modulo 65536, as a signed 16-bit number. The empty text is 0.
bool isNumber(std::string_view text, std::int16_t& value);

// The command line being read.
struct CommandLine {
  std::span<const std::string> arguments;
  std::size_t next = 0;
};

// If the next argument is a number, takes it into the destination. Otherwise ends the program
// with the message, or, without one, takes nothing and answers false.
bool takeNumberArgument(CommandLine& line, std::int16_t& destination, const char* message);
// Reads the arguments after the program name, left to right, into the play list.
void readArguments(std::span<const std::string> arguments);

}  // namespace showplay
