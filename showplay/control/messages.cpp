#include "showplay/control/messages.h"

#include <cstring>
#include <string>

#include "pc/machine.h"
#include "showplay/anim/playback.h"
#include "showplay/control/play_list.h"
#include "showplay/control/show_state.h"
#include "showplay/display/cycling.h"
#include "showplay/display/screen.h"
#include "showplay/dos/services.h"
#include "showplay/picture/ilbm.h"

namespace showplay {

namespace {

constexpr const char* bannerText =
    "showplay - plays a show of animations and pictures\n"
    "Part of the presentation kit.\n"
    "\n";

constexpr const char* usageText =
    "usage: showplay [options] file... [@script]...\n"
    "Options stand before the file they set; a script file (@name) holds the same words.\n"
    "\n";

constexpr const char* usageTail =
    "Names without an extension are animations (.ANM); .LBM .BBM .PCC .PCX are pictures.\n"
    "During the show: Esc ends, Space pauses, Home restarts the file, Up or Left (left button)\n"
    "go back, Ctrl-Home goes to the first file, other keys (right button) go forward.\n"
    "Host options come before all of these; showplay --help lists them.\n";

}  // namespace

void restoreScreenTimerAndDirectory() {
  stopFrameTimer();
  stopCycling();
  restoreVideoMode();
  const DirectoryText& start = showState().startDirectory;
  if (start[0] != 0) enterDirectory(start.data());
}

void restoreStartState() {
  restoreScreenTimerAndDirectory();
  releasePlayList();
}

void endProgram(int status) {
  pc::machine().terminate(status);
}

void fatalMessage(std::string_view message, std::string_view detail) {
  restoreStartState();
  dosPrint(message);
  if (!detail.empty()) dosPrint(detail);
  dosPrint("\n");
  endProgram(0);
}

void fatalPlain(std::string_view message) {
  fatalMessage(message, {});
}

void programBug(std::string_view code) {
  fatalMessage("Program Bug: ", code);
}

void fatalWithPath(std::string_view message) {
  // The entry's texts are taken before the restore releases the play list.
  const PlayEntry& entry = *playList().currentEntry;
  std::string directory(entry.directory());
  std::string baseName(entry.baseName != nullptr ? entry.baseName : "");
  std::string extension(entry.extension != nullptr ? entry.extension : "");
  restoreStartState();
  dosPrint(message);
  dosPrint(" \"");
  if (!directory.empty()) dosPrint(directory);
  if (!baseName.empty()) dosPrint(baseName);
  if (!extension.empty()) {
    dosPrint(".");
    dosPrint(extension);
  }
  dosPrint("\"");
  dosPrint("\n");
  endProgram(0);
}

void fatalPictureStatus() {
  fatalWithPath(iffStatusMessage(takeLastPictureStatus()));
}

void fatalArgument(std::string_view prefix, std::string_view message) {
  restoreStartState();
  std::fprintf(stderr, "*** %.*s %.*s\n", static_cast<int>(prefix.size()), prefix.data(),
               static_cast<int>(message.size()), message.data());
  endProgram(0);
}

void printBanner() {
  std::fputs(bannerText, stderr);
}

void printOptionList(std::FILE* out, std::span<const OptionSpec> table) {
  for (const OptionSpec& row : table) {
    if (row.optionId == optionNone) break;
    std::fprintf(out, "   -%s %s \t", row.longName,
                 row.argumentText != nullptr ? row.argumentText : " ");
    if (row.shortName != nullptr) std::fprintf(out, " (-%s) ", row.shortName);
    std::fprintf(out, "%s\n", row.description);
  }
}

void printUsageScreen() {
  printBanner();
  std::fputs(usageText, stderr);
  printOptionList(stderr, optionTable());
  std::fputs(usageTail, stderr);
}

void showUsage() {
  restoreStartState();
  printUsageScreen();
  endProgram(0);
}

}  // namespace showplay
