#pragma once
// The player's entry: fmtune MUSICFILE BANKFILE plays the music file with the timbres of the
// bank until the song ends or Esc is pressed.
//
// Start-up order: driver (which resets the chip), tempo timer, bank, music file, song. Every
// way out after the timer is installed removes it first. All messages go to the standard error
// stream; the exit code is 0 after playback and 1 after any failure.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fmtune {

inline constexpr std::string_view kUsageLine =
    "\nUsage: fmtune MUSICFILE BANKFILE (Esc stops the song)";
inline constexpr std::string_view kBankOpenMessage = "\nUnable to open timbre bank file '%s'.";
inline constexpr std::string_view kBankReadMessage = "\nError while reading timbre bank.";
inline constexpr std::string_view kMusicOpenMessage = "\nUnable to open music file '%s'.";
inline constexpr std::string_view kMemoryMessage = "\nMemory allocation error.";
inline constexpr std::string_view kMusicReadMessage = "\nError while reading music file '%s'.";

inline constexpr int kExitPlayed = 0;
inline constexpr int kExitFailed = 1;

inline constexpr std::uint16_t kFmPort = 0x388;
inline constexpr std::uint16_t kFmWriteDelay = 4;

// The command line as DOS splits it: words at spaces and tabs, with no quoting.
std::vector<std::string> commandWords(const std::vector<std::string>& arguments);

// A message with its "%s" replaced by the path.
std::string withPath(std::string_view message, const std::string& path);

int fmtuneMain(const std::vector<std::string>& arguments);
void fmtuneUsage();

// Every module of the player back to its state at program start.
void resetFmtune();

}  // namespace fmtune
