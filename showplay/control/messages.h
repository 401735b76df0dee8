#pragma once
// The ways out of the program: the restore step every ending runs first (the message forms are
// showplay/dos/fatal.h's), the usage screen and the banner.
#include <cstdio>
#include <string>
#include <string_view>

#include "showplay/control/option_table.h"
#include "showplay/control/play_list.h"
#include "showplay/dos/fatal.h"

namespace showplay {

// Stops the frame timer and colour cycling, restores the video mode and the start-up
// directory, and releases the play list. Each step may run twice.
void restoreStartState();
// All of restoreStartState but the release of the play list, for the script error reports,
// which keep the list until the program ends.
void restoreScreenTimerAndDirectory();

// The second line of a with-path message (the hint step of showplay/dos/fatal.h): a plain slip
// behind it named, or nothing.
std::string pathHint(std::string_view message, const DosPath& file);
// With the entry's path, the message of the picture reader's last status: the IFF reader's, or for
// a PCX entry the PCX reader's reason.
[[noreturn]] void fatalPictureStatus(const PlayEntry& entry);
// "*** prefix message" on the standard error stream.
[[noreturn]] void fatalArgument(std::string_view prefix, std::string_view message);
// The usage screen; status 0.
[[noreturn]] void showUsage();

// The banner, the usage text, the option list and the usage tail, with no restore and no end.
void printUsageScreen();
void printBanner();
void printOptionList(std::FILE* out, std::span<const OptionSpec> table);

}  // namespace showplay
