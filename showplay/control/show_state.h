#pragma once
// What the show knows about itself while it runs: one show per program.
#include <cstdint>
#include <functional>

#include "showplay/control/play_list.h"

namespace showplay {

// The two kinds of entry are played through these. The show's own players are the defaults;
// a test puts its own in to watch the walk over the list.
struct EntryPlayers {
  std::function<void(PlayEntry&)> playAnimationEntry;
  std::function<void(PlayEntry&)> showPictureEntry;
};

struct ShowState {
  bool mousePresent = false;
  bool quitRequested = false;
  bool jumpRequested = false;
  bool timeUp = false;
  DirectoryText startDirectory{};
  EntryPlayers players;
};

ShowState& showState();

}  // namespace showplay
