/*
 * Turns the command line into reports on the named files and an exit status. One pass over the
 * arguments takes out the options handled here and collects the rest for the host's parser, whose
 * result gives the machine configuration and the file names. A first look through the files picks
 * the bank for songs, then each file is inspected in the order given. Text reports are printed as
 * they are made, while JSON waits for the last one. Command-line errors return before any file is
 * inspected.
 */
#include "tools/showinfo/showinfo_main.h"

#include <algorithm>
#include <cstdio>

#include "host/help.h"
#include "host/options.h"
#include "tools/showinfo/inspection.h"
#include "tools/showinfo/report.h"

namespace showinfo {

namespace {

// These two values and 0 are also spelled out in the exit status part of kHelp, so a change here
// needs one there.
constexpr int statusProblems = 1;
constexpr int statusBadCommandLine = 2;

constexpr host::ToolHelp kHelp{
    "showinfo",
    "[--drive X=FOLDER]... [--json] FILE...",
    "Describes the files the kit's programs read, and every problem the programs would meet.",
    "  --json           one JSON document for programs, instead of text\n"
    "  --drive X=FOLDER mount a host folder as drive X (repeatable), as for the programs\n"
    "  --dos-memory KB  free DOS memory (default 600)\n"
    "  --disk-rate KBPS disk read speed (default 64000)\n",
    "Animations, ILBM/PBM and PCX pictures, music files, timbre banks and show scripts are read\n"
    "by the programs' own readers. A script (@SCRIPT, or any text file) is read as the show reads\n"
    "it; each entry is shown as the show will play it, with its file found or not, opened and\n"
    "validated, and every problem of the whole show is listed. FILE is a DOS name on the virtual\n"
    "PC's drives, as the programs take it. A song is played with the first timbre bank named\n"
    "beside it, and what the player complains of is a problem; pageload's files are known by\n"
    "their names.\n",
    "  The report goes to standard output, command-line errors to standard error.\n",
    "  0      no file has a problem\n"
    "  1      a file has one\n"
    "  2      a bad command line\n"};

// Only text for the unknown-option message: the loop in showinfoMain decides what is accepted, so
// a new option has to be added in both places and in kHelp.
constexpr const char* kOwnOptions = "--json --drive --dos-memory --disk-rate --help --version";

// Returns the status so that a caller can report and leave in one statement; stderr keeps the
// message out of a report or JSON read from stdout.
int badCommandLine(const std::string& message) {
  std::fprintf(stderr, "showinfo: %s\nTry 'showinfo --help'.\n", message.c_str());
  return statusBadCommandLine;
}

// A host option that records or drives a run has nothing to do here.
std::string refusedHostOption(const host::HostOptions& o) {
  // Only the first option set, in this order, is named: with both --gif and --wav given, the
  // message speaks of --wav.
  if (!o.frameLog.empty()) return "--frame-log";
  if (!o.snapshots.empty()) return "--snapshot";
  if (!o.videoState.empty()) return "--video-state";
  if (!o.oplLog.empty()) return "--opl-log";
  if (!o.wav.empty()) return "--wav";
  if (!o.gif.empty()) return "--gif";
  if (!o.input.empty()) return "--keys";
  return "";
}

}  // namespace

int showinfoMain(const std::vector<std::string>& arguments) {
  // showinfo's own options are taken out first; the rest is parsed as the programs parse theirs,
  // so the drive options mean what they mean there, and files follow them.
  bool json = false;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  // Set when the argument just passed on takes a value. The next one then goes through unexamined,
  // so in "--drive --json" the second word is the drive's value and does not switch on JSON.
  bool valueNext = false;
  std::vector<std::string> hostPart;
  for (const std::string& argument : arguments) {
    if (valueNext) {
      valueNext = false;
      hostPart.push_back(argument);
    } else if (!optionsEnded && argument == "--json") {
      json = true;
    } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
      help = true;
    } else if (!optionsEnded && argument == "--version") {
      version = true;
    } else if (!optionsEnded && argument.starts_with("--") && argument != "--" &&
               std::find(host::hostOptionNames.begin(), host::hostOptionNames.end(), argument) ==
                   host::hostOptionNames.end()) {
      return badCommandLine("unknown option '" + argument + "'\nOptions: " + kOwnOptions);
    } else {
      valueNext = !optionsEnded && (argument == "--drive" || argument == "--dos-memory" ||
                                    argument == "--disk-rate");
      // After "--" a word such as --json or --help is passed on like a file name. The "--" itself
      // is passed on too, since the host's parser reads the same list.
      optionsEnded = optionsEnded || argument == "--";
      hostPart.push_back(argument);
    }
  }
  // Acted on only after the whole scan, so an unknown option anywhere before "--" is still an
  // error beside --help. Help wins when --version is given too.
  if (help) {
    host::printToolHelp(stdout, kHelp);
    return 0;
  }
  if (version) {
    host::printVersion(stdout, kHelp.name);
    return 0;
  }
  host::ParsedOptions parsed = host::parseHostOptions(hostPart);
  if (!parsed.error.empty()) return badCommandLine(parsed.error);
  const host::HostOptions& options = parsed.options;
  std::string refused = refusedHostOption(options);
  if (!refused.empty()) {
    return badCommandLine(refused + " records a run; showinfo runs nothing to record");
  }
  const std::vector<std::string>& files = options.programArguments;
  if (files.empty()) return badCommandLine("no file named");

  pc::MachineConfig config = host::machineConfigFor(options);
  // Songs play with the first bank named beside them, as fmtune would play them with it.
  std::string songBank;
  // Done before any inspection, so a bank named after a song still serves it; of two banks, the
  // first is used for every song.
  for (const std::string& file : files) {
    if (!file.starts_with("@") && isLoadingBank(config, file)) {
      songBank = file;
      break;
    }
  }
  std::vector<FileReport> reports;
  bool problems = false;
  for (const std::string& file : files) {
    reports.push_back(inspectFile(config, file, songBank));
    // Inspection has already run when this is evaluated, and one file's problems don't stop the
    // files after it.
    problems = problems || !reports.back().problems.empty();
    if (!json) {
      if (reports.size() > 1) std::fputc('\n', stdout);
      printReport(stdout, reports.back());
      // Flushed so that a finished report is out before work on the next file starts.
      std::fflush(stdout);
    }
  }
  if (json) std::fputs(jsonOf(reports).c_str(), stdout);
  return problems ? statusProblems : 0;
}

}  // namespace showinfo
