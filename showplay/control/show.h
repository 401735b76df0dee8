#pragma once
// The body of the program: start-up in its fixed order, then the show over the play list.
#include <span>
#include <string>
#include <string_view>

#include "showplay/control/play_list.h"
#include "showplay/display/cycling.h"
#include "showplay/picture/picture.h"

namespace showplay {

// The whole program; it ends through endProgram, never by returning.
[[noreturn]] void runShow(std::span<const std::string> arguments);
// Start-up up to and including the reading of the arguments and scripts.
void startUp(std::span<const std::string> arguments);
// The show: the optional wait, the passes over the list, and the end with the banner.
[[noreturn]] void playShow();
// One entry, then the wait after it if it asks for one.
void playEntry(PlayEntry& entry);

// The show's own players for the two kinds of entry.
void playAnimationEntry(PlayEntry& entry);
void showPictureEntry(PlayEntry& entry);
// The picture of an entry, whose directory is current, read as the show reads it: into the
// off-screen frame buffer, the palette buffer and `ranges`, through the body-start hook given.
// Every failure ends the program with the show's message; the open handle is returned.
int readPictureEntry(const PlayEntry& entry, CycleRanges& ranges, PictureHook hook);

// Every module's state back to the start, for a new run on a new machine.
void resetShow();

// What a tool or a fuzz target needs before it plays one entry on a machine without the
// screen and the frame timer set up: the show's state reset, the video mode and the start-up
// directory saved, the page buffers taken, and an entry for `name` made current.
void startForOneEntry(std::string_view name);

}  // namespace showplay
