#pragma once
// The host options that may begin the command line of every program of the kit. They are taken
// only at the start, only under their exact names, and "--" ends them; everything after them is
// the program's own command line, untouched. A word of two dashes that is no host option is an
// error there, since no program of the kit has such an option.
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace host {

struct Snapshot {
  pc::Clocks time = 0;  // kNever: the screen as the program left it ("end:FILE")
  std::string file;
};

struct HostOptions {
  bool headless = false;
  bool fullscreen = false;  // real time: desktop fullscreen
  int scale = 3;            // real time: the window is scale x 320 by scale x 240
  bool hold = true;  // real time: a program that ends in a graphics mode leaves its picture up
  double durationSeconds = 600;
  bool durationGiven = false;  // a recording that the default end cut says so
  std::vector<pc::InputEvent> input;
  std::string frameLog;
  std::vector<Snapshot> snapshots;
  pc::Adapter adapter = pc::Adapter::VgaColour;
  std::uint8_t videoMode = 0x03;
  std::uint16_t displayStart = 0;  // the EGA's, at the start
  std::string videoState;
  bool mouse = true;
  pc::DosConfig dos;
  std::string oplLog;
  std::string wav;
  std::string audioFormat;  // --audio-format's NAME; empty: the --wav name's extension says
  int audioRateHz = 0;      // 0: the sound format's own default
  double gainDb = 0;        // the sound recorders' and the speaker's level against the chip's
  pc::FmOutput fmOutput = pc::FmOutput::Sum;  // the recorders' and the speaker's
  std::string gif;
  std::string webp;
  int webpEffort = 1;  // libwebp's lossless effort, 0-9
  std::string webm;
  bool webmExact = false;  // VP9 profile 1, lossless in 4:4:4, rather than profile 0's 4:2:0
  std::string pngDir;
  int encoderThreads = -1;  // the image recorders' workers; -1: their default
  std::string vgm;
  bool help = false;
  bool version = false;
  std::vector<std::string> programArguments;

  // Whether any recording is asked for.
  bool records() const {
    return !frameLog.empty() || !snapshots.empty() || !videoState.empty() || !oplLog.empty() ||
           !wav.empty() || !gif.empty() || !webp.empty() || !webm.empty() || !pngDir.empty() ||
           !vgm.empty();
  }
};

struct ParsedOptions {
  HostOptions options;
  std::string error;  // empty when the options are good
};

// Every host option by name, in the order --help lists them. A word that begins with "--"
// before the program's arguments and is none of these is refused.
inline constexpr std::array<std::string_view, 32> hostOptionNames{
    "--headless",   "--fullscreen",    "--scale",
    "--no-hold",    "--duration",      "--keys",
    "--frame-log",  "--snapshot",      "--video-state",
    "--wav",        "--audio-format",  "--audio-rate",
    "--gain",       "--fm-output",     "--gif",
    "--webp",       "--webp-effort",   "--webm",
    "--webm-exact", "--png-dir",       "--encoder-threads",
    "--opl-log",    "--vgm",           "--drive",
    "--dos-memory", "--disk-rate",     "--adapter",
    "--video-mode", "--display-start", "--no-mouse",
    "--help",       "--version"};

ParsedOptions parseHostOptions(std::span<const std::string> arguments);

// Parses "TIME:KEY,TIME:KEY,...": TIME in virtual seconds, KEY a key name, "Click", "RightClick"
// or "BothClick". Returns an error message, or "" when all is well.
std::string parseKeyList(const std::string& text, std::vector<pc::InputEvent>& events);

// The host options' part of every program's --help (its "Options:"), and the host's lines of its
// "Messages:" and "Exit status:", which follow the program's own.
void printHostOptions(std::FILE* out);
void printHostMessages(std::FILE* out, const std::string& programName);
void printHostExitStatuses(std::FILE* out);

// The machine a run with these options starts with.
pc::MachineConfig machineConfigFor(const HostOptions& options);

}  // namespace host
