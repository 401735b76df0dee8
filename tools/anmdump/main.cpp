// anmdump: what a large-page animation file holds, and the frames it shows.
//
//   anmdump [--crc] [--passes N] [--png DIR] FILE
//
// The file is read by the player's own code, on a virtual PC whose drive C: is the file's
// folder: the same checks, the same messages, the same frames.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/file_check.h"
#include "host/help.h"
#include "host/image.h"
#include "pc/machine.h"
#include "pc/visible_text.h"
#include "showplay/anim/anim_file.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/anim/page_cache.h"
#include "showplay/anim/playback.h"
#include "showplay/control/messages.h"
#include "showplay/control/play_list.h"
#include "showplay/control/show.h"
#include "showplay/control/show_state.h"
#include "showplay/display/cycling.h"
#include "showplay/display/frame_buffer.h"
#include "showplay/display/screen.h"
#include "tools/inspect/animation_facts.h"

namespace fs = std::filesystem;
using namespace showplay;

namespace {

// An empty pngFolder means no pictures are wanted, and an empty file means no name has been given
// yet.
struct Options {
  bool crc = false;
  long passes = 1;
  std::string pngFolder;
  fs::path file;
};

constexpr host::ToolHelp kHelp{
    "anmdump",
    "[--crc] [--passes N] [--png DIR] FILE",
    "Prints what a large-page animation file holds, and the frames it shows.",
    "  --crc            one line per frame shown: INDEX and the CRC-32 of its 64,000 pixels\n"
    "  --passes N       frames of N passes (default 1); the wrap delta plays between passes\n"
    "  --png DIR        each frame shown as DIR/frame-NNNNN.png, through the file's palette\n",
    "It prints the file's size, rate, frames, records, large pages, wrap delta and colour-cycling\n"
    "ranges. The file is read by the player's own reader, page cache and decoder: a bad file gets "
    "the\n"
    "player's message and a non-zero status.\n",
    "  What the file holds, and the frames' CRCs, go to standard output; every failure,\n"
    "  the player's own messages for a bad file too, to standard error.\n",
    "  0      the file was read and shown\n"
    "  1      the file is missing or bad, or a PNG could not be written\n"
    "  2      a bad command line\n"};

bool refuse(const std::string& message) {
  std::fprintf(stderr, "anmdump: %s\nTry 'anmdump --help'.\n", pc::visibleText(message).c_str());
  return false;
}

bool parseOptions(int argc, char** argv, Options& o) {
  bool optionsEnded = false;  // after "--", a name that begins with "-" is a file's
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded) {
      if (!o.file.empty()) return refuse("one file at a time");
      o.file = arg;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--crc") {
      o.crc = true;
    } else if (arg == "--passes" && i + 1 < argc) {
      char* end = nullptr;
      o.passes = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || o.passes < 1 || o.passes > 10000) {
        return refuse("--passes wants a number from 1 to 10000");
      }
    } else if (arg == "--png" && i + 1 < argc) {
      o.pngFolder = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return refuse("unknown option " + arg);
    } else if (o.file.empty()) {
      o.file = arg;
    } else {
      return refuse("one file at a time");
    }
  }
  if (o.file.empty()) return refuse("name one animation file");
  return true;
}

int dump(const Options& options) {
  fs::path path = fs::absolute(options.file);
  std::error_code ec;
  if (const std::string why = host::whyNotReadableFile(path); !why.empty()) {
    std::fprintf(stderr, "anmdump: %s: %s\n", pc::visibleText(options.file.string()).c_str(),
                 why.c_str());
    return 1;
  }
  // The PNG folder first: one that cannot be made is its own fault, not that of the frames.
  if (!options.pngFolder.empty()) {
    fs::create_directories(options.pngFolder, ec);
    if (ec || !fs::is_directory(options.pngFolder)) {
      std::fprintf(stderr, "anmdump: cannot make the folder %s: %s\n",
                   pc::visibleText(options.pngFolder).c_str(),
                   (ec ? ec : std::make_error_code(std::errc::not_a_directory)).message().c_str());
      return 1;
    }
  }
  pc::MachineConfig config;
  // Standard output is the dump's; every failure, the player's messages too, goes to standard
  // error.
  config.dos.outputToError = true;
  config.dos.drives = {{'C', path.parent_path().string()}};
  config.dos.workingFolder = path.parent_path();
  pc::Machine machine(config);
  pc::MachineScope scope(machine);
  Show show;
  // An entry of its own, so that messages name the file as the player names it.
  startForOneEntry(path.filename().string());
  const PlayEntry& entry = *playList().currentEntry;
  if (openAnimation(entry.dosPath()) == 1) fatalWithPath("Can't find file", entry.dosPath());
  inspect::printFileLine(stdout, pc::visibleText(path.filename().string()),
                         fs::file_size(path, ec));
  inspect::printAnimation(stdout, inspect::animationFacts());

  if (options.crc || !options.pngFolder.empty()) {
    long index = 0;
    std::string failure;
    playStepByStep(
        static_cast<std::int16_t>(options.passes),
        [&] {
          auto pixels = std::span<const std::uint8_t>(machine.vga().memory().data(), frameBytes);
          if (options.crc) std::printf("%ld %08x\n", index, host::crc32Of(pixels));
          if (!options.pngFolder.empty() && failure.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05ld.png", index);
            failure = host::writePng((fs::path(options.pngFolder) / name).string(), 320, 200,
                                     host::indexedToRgb(pixels, machine.vga().dac()));
          }
          ++index;
        },
        100000000L);
    reportRecordFaults();
    if (!failure.empty()) {
      std::fprintf(stderr, "anmdump: %s\n", pc::visibleText(failure).c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A negative status means that neither help nor version was asked for; otherwise it is the exit
  // status.
  if (int status = host::answerHelpOrVersion(argc, argv, kHelp); status >= 0) return status;
  Options options;
  if (!parseOptions(argc, argv, options)) return 2;
  try {
    return dump(options);
  } catch (const pc::ProgramExit& exit) {
    // The player's own messages have been printed; for this tool any of them is a failure.
    std::fflush(stdout);
    return exit.code == 0 ? 1 : exit.code;
  }
}
