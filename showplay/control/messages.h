#pragma once
// The ways out of the program: the restore step every ending runs first, the message forms, the
// usage screen and the banner.
#include <cstdio>
#include <string_view>

#include "showplay/control/option_table.h"

namespace showplay {

// Stops the frame timer and colour cycling, restores the video mode and the start-up
// directory, and releases the play list. Each step may run twice.
void restoreStartState();
// All of restoreStartState but the release of the play list, for the script error reports,
// which keep the list until the program ends.
void restoreScreenTimerAndDirectory();

// Each of these runs restoreStartState, writes its message and ends the program with status 0.
[[noreturn]] void fatalMessage(std::string_view message, std::string_view detail);
[[noreturn]] void fatalPlain(std::string_view message);
[[noreturn]] void programBug(std::string_view code);
// The message, a blank and the current entry's file in double quotes.
[[noreturn]] void fatalWithPath(std::string_view message);
// With the path, the message of the picture reader's last status (empty after a failed PCX
// picture, whose reader keeps none).
[[noreturn]] void fatalPictureStatus();
// "*** prefix message" on the standard error stream.
[[noreturn]] void fatalArgument(std::string_view prefix, std::string_view message);
[[noreturn]] void showUsage();

// The banner, the usage text, the option list and the usage tail, with no restore and no end.
void printUsageScreen();
void printBanner();
void printOptionList(std::FILE* out, std::span<const OptionSpec> table);

// Ends the program with a status after the last output.
[[noreturn]] void endProgram(int status);

}  // namespace showplay
