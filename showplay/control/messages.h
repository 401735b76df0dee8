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

// The program's exit statuses: a normal end (the show, or the usage screen) and every failure.
inline constexpr int exitNormal = 0;
inline constexpr int exitFailure = 1;

// Each of these runs restoreStartState, writes its message and ends the program with status 1.
// Names in the messages are printed whole, each control character in a visible form.
[[noreturn]] void fatalMessage(std::string_view message, std::string_view detail);
[[noreturn]] void fatalPlain(std::string_view message);
// For checks no file can fail: what a file causes is reported as the file's fault.
[[noreturn]] void programBug(std::string_view code);
// The code of the last programBug of this run, empty when there was none; the animation fuzz
// target asserts that no file brings one about.
std::string_view lastProgramBug();
void resetMessages();
// The message, a blank and the current entry's file in double quotes.
[[noreturn]] void fatalWithPath(std::string_view message);
// With the path, the message of the picture reader's last status: the IFF reader's, or for a PCX
// entry the PCX reader's reason.
[[noreturn]] void fatalPictureStatus();
// "*** prefix message" on the standard error stream.
[[noreturn]] void fatalArgument(std::string_view prefix, std::string_view message);
// The usage screen; status 0.
[[noreturn]] void showUsage();

// The banner, the usage text, the option list and the usage tail, with no restore and no end.
void printUsageScreen();
void printBanner();
void printOptionList(std::FILE* out, std::span<const OptionSpec> table);

// Ends the program with a status after the last output.
[[noreturn]] void endProgram(int status);

}  // namespace showplay
