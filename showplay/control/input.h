#pragma once
// The viewer's keys and mouse buttons, and the display clock behind the display times.
#include <cstdint>

namespace showplay {

// Key codes as the BIOS keyboard service gives them (ASCII, or scan code x 256).
namespace keys {
inline constexpr std::uint16_t esc = 27;
inline constexpr std::uint16_t pause = ' ';
inline constexpr std::uint16_t home = 0x4700;
inline constexpr std::uint16_t up = 0x4800;
inline constexpr std::uint16_t left = 0x4B00;
inline constexpr std::uint16_t right = 0x4D00;
inline constexpr std::uint16_t ctrlHome = 0x7700;
}  // namespace keys

// Looks at the keyboard and the mouse once (wait false) or until something comes (wait true).
// The code of the key or click handled; -1 when nothing came and the display time is up; 0
// otherwise.
std::int16_t pollInput(bool wait);
// Left wins over right: 4B00h, 4D00h or 0.
std::uint16_t mouseButtonsToKey(std::uint16_t buttons);

// What the pause key does, by what it finds.
enum class PauseAction {
  holdInput,        // stop the frame timer and wait for the next input
  actAsOtherKey,    // a held picture: go on to the next entry
  resumeAnimation,  // start the frame timer again and return 0
  returnOnly,       // end a wait without choosing an entry
};
PauseAction pauseKeyAction(bool paused, bool pictureEntry, bool waiting);

struct DisplayClock {
  bool timeLimited = false;
  std::uint16_t clockStart = 0;
  std::uint16_t clockEnd = 0;
};
DisplayClock& displayClock();
// Display times count 18 BIOS ticks per second.
void armDisplayClock(std::int16_t seconds);
bool displayClockExpired();

}  // namespace showplay
