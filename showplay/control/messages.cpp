/*
 * Prints the banner, the usage screen and the command-line errors, and words the picture errors
 * and the hints that go with a file's path. The endings here first put the machine back (timer,
 * cycling, video mode, directory), then print, then end the program. The hints are built from the
 * message's exact wording, the parts of the file's name and, for a possible script, the file's
 * first bytes.
 */
#include "showplay/control/messages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "pc/machine.h"
#include "pc/visible_text.h"
#include "showplay/anim/playback.h"
#include "showplay/control/play_list.h"
#include "showplay/control/show_state.h"
#include "showplay/display/cycling.h"
#include "showplay/display/screen.h"
#include "showplay/dos/services.h"
#include "showplay/picture/ilbm.h"
#include "showplay/picture/pcx.h"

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

// Kept apart from usageText because printUsageScreen puts the option table between them. The keys
// named here have to agree with the switch in pollInput.
constexpr const char* usageTail =
    "Names without an extension are animations (.ANM); .LBM .BBM .PCC .PCX are pictures.\n"
    "During the show: Esc ends, Space pauses, Home restarts the file, Up or Left (left button)\n"
    "go back, Ctrl-Home goes to the first file, other keys (right button) go forward.\n"
    "Host options come before all of these; showplay --help lists them. A file whose name\n"
    "begins with -- needs -- before it (showplay -- --s.anm).\n"
    "Exit status: 0 after the show or this screen; 1 for any failure (a file missing or\n"
    "damaged, a command-line or script error); 2 for a bad host option; 3 when a recording\n"
    "failed; 128 + N when signal N stopped the run.\n";

// Whether a file's first bytes are text, as a script is: printable characters, blanks and line
// ends, and nothing else.
bool startsAsText(const std::string& path) {
  const int handle = dosOpen(path.c_str(), 0);
  if (handle < 0) return false;
  std::array<std::uint8_t, 512> head{};
  const int got = dosRead(handle, head);
  dosClose(handle);
  if (got <= 0) return false;
  // Only the bytes read are tested: the rest of head is zero, and a zero byte counts as no text.
  // 0x1A is the DOS end-of-text mark.
  return std::all_of(head.begin(), head.begin() + got, [](std::uint8_t c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == 0x1A;
  });
}

// The options as a user types them: "-s [count], -l [count], ...".
std::string optionWords() {
  std::string words;
  for (const OptionSpec& row : optionTable()) {
    if (row.optionId == optionNone) break;
    if (!words.empty()) words += ", ";
    words += "-" + std::string(row.shortName != nullptr ? row.shortName : row.longName);
    const std::string_view argument = row.argumentText != nullptr ? row.argumentText : "";
    // An argument text of blanks only adds nothing, so such an option is listed by its name alone.
    if (argument.find_first_not_of(' ') != std::string_view::npos)
      words += " " + std::string(argument);
  }
  return words;
}

bool isShowExtension(std::string_view extension) {
  return std::any_of(
      fileTypeExtensions.begin(), fileTypeExtensions.end(), [&](std::string_view known) {
        // The sizes are compared first, because std::equal takes its length from known alone and
        // would run past a shorter extension.
        return known.size() == extension.size() &&
               std::equal(known.begin(), known.end(), extension.begin(), [](char a, char b) {
                 // Only the file's letter is raised to upper case, so the table must hold
                 // capitals: "lbm" matches "LBM". The cast is needed because toupper is undefined
                 // for negative char values.
                 return a == std::toupper(static_cast<unsigned char>(b));
               });
      });
}

// A second line after a with-path message where the slip behind it is plain: a word of one
// dash that is no file was meant as an option (a word that matches none is a file name); a
// text file whose extension is none of the show's was meant as a script.
std::string slipHint(std::string_view message, const std::string& path, const std::string& baseName,
                     const std::string& extension) {
  // The message is matched by its exact text, so rewording it at a caller loses this hint.
  if (message == "Can't find file") {
    // "-x" gets the hint; a lone "-" is too short, and "--x" has more than one dash.
    if (baseName.size() < 2 || baseName[0] != '-' || baseName[1] == '-') return "";
    return "There is no option " + pc::visibleText(baseName) + ", so it was taken as a file; " +
           "the options are " + optionWords() + ".\n";
  }
  // The extension is tested first, so a file with one of the show's extensions is not opened again
  // here.
  if (isShowExtension(extension) || !startsAsText(path)) return "";
  const std::string file = pc::visibleText(baseName + (extension.empty() ? "" : "." + extension));
  return file + " is a text file: a script is named with @ (@" + file + ").\n";
}

}  // namespace

// The frame timer goes first: its handler draws into video memory and runs the cycling steps, so
// it must not fire once the mode is being restored. An empty start directory leaves the current
// one as it is.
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

void fatalPictureStatus(const PlayEntry& entry) {
  // Relies on fatalWithPath not returning; otherwise a PCX fault would go on to the IFF message.
  // Every type other than PCX is reported as IFF.
  if (entry.fileType == fileTypePcx)
    fatalWithPath(pcxFaultMessage(takeLastPcxFault()), entry.dosPath());
  fatalWithPath(iffStatusMessage(takeLastPictureStatus()), entry.dosPath());
}

std::string pathHint(std::string_view message, const DosPath& file) {
  // No separator is put after the directory, so it must bring its own.
  const std::string path =
      file.directory + file.baseName + (file.extension.empty() ? "" : "." + file.extension);
  return slipHint(message, path, file.baseName, file.extension);
}

// Both texts are read after the play list has been released, so they must not point into it.
void fatalArgument(std::string_view prefix, std::string_view message) {
  restoreStartState();
  std::fprintf(stderr, "*** %.*s %.*s\n", static_cast<int>(prefix.size()), prefix.data(),
               static_cast<int>(message.size()), message.data());
  endProgram(exitFailure);
}

void printBanner() {
  std::fputs(bannerText, stderr);
}

// The row with optionNone ends the list, even if the span goes on. argumentText and shortName may
// be null; longName and description are printed unchecked.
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

// Restores the screen before printing, so that the text appears in the restored video mode, and
// ends with the normal status.
void showUsage() {
  restoreStartState();
  printUsageScreen();
  endProgram(exitNormal);
}

}  // namespace showplay
