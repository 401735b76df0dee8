#pragma once
// The player's entry: fmtune MUSICFILE BANKFILE plays the music file with the timbres of the
// bank until the song ends or Esc is pressed.
//
// Start-up order: driver (which resets the chip), tempo timer, bank, music file, song. Every
// way out after the timer is installed removes it first. All messages go to the standard error
// stream; the exit code is 0 after playback and 1 after any failure.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fmtune/console_text.h"
#include "fmtune/fm_driver.h"
#include "fmtune/music_file.h"
#include "fmtune/sequencer.h"
#include "fmtune/tempo_timer.h"
#include "fmtune/timbre_bank.h"
#include "pc/cpu.h"
#include "pc/ports.h"
#include "pc/run_state.h"

namespace fmtune {

inline constexpr std::string_view kUsageLine =
    "\nUsage: fmtune MUSICFILE BANKFILE (Esc stops the song)";
inline constexpr std::string_view kBankOpenMessage = "\nUnable to open timbre bank file '%s'.";
inline constexpr std::string_view kBankReadMessage = "\nError while reading timbre bank.";
inline constexpr std::string_view kMusicOpenMessage = "\nUnable to open music file '%s'.";
inline constexpr std::string_view kMemoryMessage = "\nMemory allocation error.";
// The files that are not what they were named as, each message naming the file.
inline constexpr std::string_view kMusicEmptyMessage = "\nMusic file '%s' is empty.";
inline constexpr std::string_view kMusicShortMessage =
    "\nMusic file '%s' is cut short: it holds %u bytes of the %u its header and event data take.";
inline constexpr std::string_view kNoEventsMessage =
    "\n'%s' is not a music file: its header announces no event data.";
inline constexpr std::string_view kMusicIsBankMessage =
    "\n'%s' is a timbre bank, not a music file: the music file comes first "
    "(fmtune MUSICFILE BANKFILE).";
inline constexpr std::string_view kBankEmptyMessage = "\nTimbre bank file '%s' is empty.";
inline constexpr std::string_view kBankShortMessage =
    "\nTimbre bank file '%s' is cut short: it holds fewer timbres than its header counts.";
inline constexpr std::string_view kNotBankMessage = "\n'%s' is not a timbre bank.";
inline constexpr std::string_view kBankIsMusicMessage =
    "\n'%s' is a music file, not a timbre bank: the timbre bank comes second "
    "(fmtune MUSICFILE BANKFILE).";

inline constexpr int kExitPlayed = 0;
inline constexpr int kExitFailed = 1;

inline constexpr std::uint16_t kFmPort = pc::port::kOplAddress;
inline constexpr std::uint16_t kFmWriteDelay = 4;

// The command line as DOS splits it: words at spaces and tabs, with no quoting.
std::vector<std::string> commandWords(const std::vector<std::string>& arguments);

// A message with its "%s" replaced by the path (and each "%u", in order, by a number).
std::string withPath(std::string_view message, const std::string& path,
                     std::initializer_list<std::uint32_t> numbers = {});

// The message for a bank or a music file that did not load ("" for one that did), naming the
// path as typed.
std::string bankLoadMessage(BankLoad result, const std::string& path);
std::string musicLoadMessage(MusicLoad result, const std::string& path, const MusicFile& music);

int fmtuneMain(const std::vector<std::string>& arguments);
void fmtuneUsage();

// What the player's own code keeps of a run: the bank, the song and the break vector it hooked.
struct PlayerState {
  std::optional<TimbreBank> bank;
  MusicFile music;
  bool breakHooked = false;
  pc::InterruptVector previousBreak;
};

// One run of fmtune: its own state and that of the driver, the tempo timer, the sequencer and the
// console text, each bound for as long as the Player lives. A new run is a new Player.
class Player {
 private:
  pc::RunParts<PlayerState, FmDriver, TempoTimer, SequencerState, ConsoleText> parts_;
};

}  // namespace fmtune
