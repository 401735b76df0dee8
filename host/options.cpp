/*
 * Turns the command line into HostOptions, and those into the configuration a machine starts with.
 * parseHostOptions walks the arguments once, handing each value to a small parser that either
 * gives a result or leads to an error message; the first error ends the walk. Checks that need
 * several options together wait until the walk is over, so the options may come in any order. What
 * follows the host options is passed on untouched as the program's own arguments. The help texts
 * are written out by hand, so a changed range or default has to be changed there too.
 */
#include "host/options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

#include "host/decimal_text.h"
#include "host/sound_format.h"

namespace host {

namespace {

// The upper limit, 1e7 seconds, is about 115 days; it bounds what secondsToClocks is given.
// Infinities and NaN are refused before the comparisons, which a NaN would slip through.
std::optional<double> parseSeconds(const std::string& text) {
  const std::optional<double> value = parseDecimal(text);
  if (!value || !std::isfinite(*value) || *value < 0 || *value > 1e7) return std::nullopt;
  return value;
}

// Accepts decimal digits and nothing else: from_chars skips no spaces and takes no sign for an
// unsigned type. "12x" is refused because the parse stops before the end of the text, and a number
// too big for the type because from_chars reports it as out of range.
std::optional<unsigned long> parseUnsigned(const std::string& text, unsigned long max) {
  unsigned long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

// Names match exactly, in lower case; "VGA" gives nullopt.
std::optional<pc::Adapter> adapterNamed(const std::string& name) {
  if (name == "vga") return pc::Adapter::VgaColour;
  if (name == "mcga") return pc::Adapter::Mcga;
  if (name == "ega") return pc::Adapter::Ega;
  if (name == "cga") return pc::Adapter::Cga;
  if (name == "mda") return pc::Adapter::Mda;
  return std::nullopt;
}

// Empty parts are kept, so "a,,b" gives three parts and "" gives one empty part, which the
// TIME:WHAT parser then refuses. There is no quoting: a key or file name in such a list cannot
// contain a comma.
std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    // Without a further comma the count is npos less start, which substr cuts to the rest of the
    // text.
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// One item of a TIME:WHAT list: the time in clocks and what follows the colon, or an error.
struct TimedItem {
  pc::Clocks time = 0;
  std::string what;
  std::string error;
};

// Splits at the first colon, so later ones belong to what follows: "2.5:a:b.png" gives 2.5 seconds
// and "a:b.png". The option's name only serves to begin the error message.
TimedItem parseTimedItem(const std::string& item, const std::string& option, const char* whatName) {
  std::size_t colon = item.find(':');
  // "5:" is refused as well as "5": the part after the colon may not be empty, so callers need not
  // check it.
  if (colon == std::string::npos || colon + 1 == item.size()) {
    return {0, "", option + ": '" + item + "' is not TIME:" + whatName};
  }
  auto seconds = parseSeconds(item.substr(0, colon));
  if (!seconds)
    return {0, "", option + ": '" + item.substr(0, colon) + "' is not a time in seconds"};
  return {pc::secondsToClocks(*seconds), item.substr(colon + 1), ""};
}

// The modes a machine can be started in: text, the EGA's 640 x 350 and the VGA's 320 x 200.
std::optional<std::uint8_t> startModeNamed(const std::string& text) {
  // The text is read as a hexadecimal mode number, so "10" means 0x10, not ten.
  if (text == "3" || text == "03") return 0x03;
  if (text == "10") return 0x10;
  if (text == "13") return 0x13;
  return std::nullopt;
}

// Items are appended as they are read, so after an error the earlier ones are still in the list;
// the caller has to go by the message.
std::string parseSnapshots(const std::string& text, std::vector<Snapshot>& snapshots) {
  for (const std::string& item : splitCommas(text)) {
    // kNever stands for the end of the run here. A bare "end:" is not taken by this branch but
    // falls through to parseTimedItem, which refuses it for having no file.
    if (item.rfind("end:", 0) == 0 && item.size() > 4) {
      snapshots.push_back({pc::kNever, item.substr(4)});
      continue;
    }
    TimedItem timed = parseTimedItem(item, "--snapshot", "FILE");
    if (!timed.error.empty()) return timed.error;
    snapshots.push_back({timed.time, timed.what});
  }
  return "";
}

}  // namespace

// Appends to the events in the order written, without sorting by time, so a second --keys adds to
// the first. As with snapshots, events before a bad item stay in the vector.
std::string parseKeyList(const std::string& text, std::vector<pc::InputEvent>& events) {
  for (const std::string& item : splitCommas(text)) {
    TimedItem timed = parseTimedItem(item, "--keys", "KEY");
    if (!timed.error.empty()) return timed.error;
    const std::string& name = timed.what;
    pc::InputEvent event;
    event.time = timed.time;
    // The mouse names are tried before the key names. For a key only the code is set, and the
    // event's kind keeps its default.
    if (name == "Click") {
      event.kind = pc::InputEvent::Kind::LeftClick;
    } else if (name == "RightClick") {
      event.kind = pc::InputEvent::Kind::RightClick;
    } else if (name == "BothClick") {
      event.kind = pc::InputEvent::Kind::BothClick;
    } else if (auto code = pc::keyCodeForName(name)) {
      event.code = *code;
    } else {
      return "--keys: unknown key '" + name + "'";
    }
    events.push_back(event);
  }
  return "";
}

// The index i is shared by the loop and the value lambda. For "--scale 2 game", value moves i from
// 0 to 1 and returns "2", the loop steps to 2, and "game" stops it there, so the program's
// arguments begin at index 2.
ParsedOptions parseHostOptions(std::span<const std::string> arguments) {
  ParsedOptions parsed;
  HostOptions& o = parsed.options;
  std::size_t i = 0;
  // Takes the next argument whatever it looks like: in "--gif --wav" the GIF's file name is
  // "--wav". When none is left it sets the error, which also ends the loop, so callers just skip
  // their work on nullopt.
  auto value = [&](const std::string& name) -> std::optional<std::string> {
    if (i + 1 >= arguments.size()) {
      parsed.error = name + " needs a value";
      return std::nullopt;
    }
    return arguments[++i];
  };
  for (; i < arguments.size() && parsed.error.empty(); ++i) {
    // This refers to the argument itself, not to the position i, so it still names the option
    // after value has moved i on.
    const std::string& arg = arguments[i];
    // Steps over the "--" so that the program does not see it; a second "--" after it is the
    // program's.
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--scale") {
      if (auto v = value(arg)) {
        auto scale = parseUnsigned(*v, 16);
        if (!scale || *scale == 0)
          parsed.error = "--scale: '" + *v + "' is not a whole number from 1 to 16";
        else
          o.scale = static_cast<int>(*scale);
      }
    } else if (arg == "--no-hold") {
      o.hold = false;
    } else if (arg == "--no-mouse") {
      o.mouse = false;
    } else if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help and --version, so a later bad option still sets the error.
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--duration") {
      if (auto v = value(arg)) {
        auto seconds = parseSeconds(*v);
        if (!seconds) {
          parsed.error = "--duration: '" + *v + "' is not a time in seconds";
        } else {
          o.durationSeconds = *seconds;
          // Noted apart from the number, because a duration given as the default value could not
          // otherwise be told from none given.
          o.durationGiven = true;
        }
      }
    } else if (arg == "--keys") {
      // Assigning the result, even "", loses no earlier error: the loop only gets here while the
      // error is empty.
      if (auto v = value(arg)) parsed.error = parseKeyList(*v, o.input);
    } else if (arg == "--frame-log") {
      // A plain file name is replaced when the option is repeated, so the last one counts.
      if (auto v = value(arg)) o.frameLog = *v;
    } else if (arg == "--snapshot") {
      if (auto v = value(arg)) parsed.error = parseSnapshots(*v, o.snapshots);
    } else if (arg == "--drive") {
      // parseDriveOption gets the DOS settings themselves, so repeated --drive options work on the
      // same ones.
      if (auto v = value(arg)) parsed.error = pc::parseDriveOption(*v, o.dos);
    } else if (arg == "--dos-memory") {
      if (auto v = value(arg)) {
        auto kb = parseUnsigned(*v, 960);
        // Zero is a valid size here, unlike for --scale and --disk-rate, so only a failed parse is
        // refused.
        if (!kb)
          parsed.error = "--dos-memory: '" + *v + "' is not a size in KB from 0 to 960";
        else
          o.dos.memoryKilobytes = static_cast<std::uint32_t>(*kb);
      }
    } else if (arg == "--disk-rate") {
      if (auto v = value(arg)) {
        auto rate = parseUnsigned(*v, 100000000);
        if (!rate || *rate == 0)
          parsed.error = "--disk-rate: '" + *v + "' is not a rate in KB per second";
        else
          o.dos.diskKilobytesPerSecond = static_cast<std::uint32_t>(*rate);
      }
    } else if (arg == "--adapter") {
      if (auto v = value(arg)) {
        auto adapter = adapterNamed(*v);
        if (!adapter)
          parsed.error = "--adapter: '" + *v + "' is not one of vga, mcga, ega, cga, mda";
        else
          o.adapter = *adapter;
      }
    } else if (arg == "--video-mode") {
      if (auto v = value(arg)) {
        auto mode = startModeNamed(*v);
        if (!mode)
          parsed.error = "--video-mode: '" + *v + "' is not one of 03, 10, 13";
        else
          o.videoMode = *mode;
      }
    } else if (arg == "--display-start") {
      if (auto v = value(arg)) {
        unsigned long start = 0;
        // Base 16 without a prefix: "8000" gives 32768, while "0x8000" is refused because the
        // parse stops at the x. Fewer than four digits are accepted.
        auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), start, 16);
        if (v->empty() || error != std::errc() || end != v->data() + v->size() || start > 0xFFFF)
          parsed.error = "--display-start: '" + *v + "' is not an offset from 0000 to FFFF (hex)";
        else
          o.displayStart = static_cast<std::uint16_t>(start);
      }
    } else if (arg == "--video-state") {
      if (auto v = value(arg)) o.videoState = *v;
    } else if (arg == "--opl-log") {
      if (auto v = value(arg)) o.oplLog = *v;
    } else if (arg == "--wav") {
      if (auto v = value(arg)) o.wav = *v;
    } else if (arg == "--audio-format") {
      if (auto v = value(arg)) {
        if (!soundFormatNamed(*v)) {
          std::string error;
          // Called only for the message it leaves in error; the format it returns is ignored.
          chooseSoundFormat("", *v, error);
          parsed.error = "--audio-format: " + error;
        } else {
          // The name is kept rather than the format, since the choice is made after the loop,
          // together with the --wav file's name.
          o.audioFormat = *v;
        }
      }
    } else if (arg == "--audio-rate") {
      if (auto v = value(arg)) {
        auto rate = parseUnsigned(*v, 384000);
        // These are the outer limits for any format; whether the chosen one can take the rate is
        // checked after the loop.
        if (!rate || *rate < 1000)
          parsed.error = "--audio-rate: '" + *v + "' is not a rate from 1000 to 384000 Hz";
        else
          o.audioRateHz = static_cast<int>(*rate);
      }
    } else if (arg == "--gain") {
      if (auto v = value(arg)) {
        // parseGainDb stores the level itself and only reports whether the text was good.
        if (!parseGainDb(*v, o.gainDb))
          parsed.error = "--gain: '" + *v + "' is not a level in dB from -60 to 40";
      }
    } else if (arg == "--fm-output") {
      if (auto v = value(arg)) {
        auto output = pc::fmOutputNamed(*v);
        if (!output)
          parsed.error = "--fm-output: '" + *v + "' is not one of sum, dac";
        else
          o.fmOutput = *output;
      }
    } else if (arg == "--gif") {
      if (auto v = value(arg)) o.gif = *v;
    } else if (arg == "--webp") {
      if (auto v = value(arg)) o.webp = *v;
    } else if (arg == "--webp-effort") {
      if (auto v = value(arg)) {
        auto effort = parseUnsigned(*v, 9);
        // An effort of 0 is valid, so the test is for a missing result, not for zero; the same
        // holds for --encoder-threads.
        if (!effort)
          parsed.error = "--webp-effort: '" + *v + "' is not an effort from 0 to 9";
        else
          o.webpEffort = static_cast<int>(*effort);
      }
    } else if (arg == "--webm") {
      if (auto v = value(arg)) o.webm = *v;
    } else if (arg == "--webm-exact") {
      o.webmExact = true;
    } else if (arg == "--encoder-threads") {
      if (auto v = value(arg)) {
        auto threads = parseUnsigned(*v, 64);
        if (!threads)
          parsed.error = "--encoder-threads: '" + *v + "' is not a count from 0 to 64";
        else
          o.encoderThreads = static_cast<int>(*threads);
      }
    } else if (arg == "--png-dir") {
      if (auto v = value(arg)) o.pngDir = *v;
    } else if (arg == "--vgm") {
      if (auto v = value(arg)) o.vgm = *v;
    } else if (arg.rfind("--", 0) == 0) {
      // No program of the kit has an option of two dashes: this is a host option mistyped, which
      // would otherwise become the program's file name.
      parsed.error = "unknown host option '" + arg + "'\nHost options:";
      // The names come from a list separate from the comparisons above, so a new option must be
      // added to both to appear in this message.
      for (std::string_view name : hostOptionNames) parsed.error += " " + std::string(name);
      parsed.error += "\nA program argument that begins with -- goes after \"--\".";
    } else {
      // i is not advanced, so this word becomes the program's first argument. A word with a single
      // dash, such as "-x", ends the host options too, and any host option after it goes to the
      // program.
      break;  // the program's own command line begins here
    }
  }
  // Done only now because --audio-format and --audio-rate may stand before or after --wav. Without
  // --wav the rate is not checked against a format.
  if (parsed.error.empty() && !o.wav.empty()) {
    std::string unknown;
    const SoundFormat format = chooseSoundFormat(o.wav, o.audioFormat, unknown);
    if (!unknown.empty()) {
      // A rate of 0 means that --audio-rate was not given, as the option itself refuses anything
      // below 1000.
      parsed.error = "--wav: " + unknown;
    } else if (o.audioRateHz != 0) {
      const std::string refused = checkRate(format, o.audioRateHz);
      if (!refused.empty()) parsed.error = "--audio-rate: " + refused;
    }
  }
  // i is at most the number of arguments here, so with nothing left the program gets an empty
  // list. After an error the list is not filled at all.
  if (parsed.error.empty())
    o.programArguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  return parsed;
}

// Written with fputs, so a percent sign in the text would need no doubling. The blank line at the
// end separates it from the program's own usage.
void printHostOptions(std::FILE* out) {
  std::fputs(
      "Options:\n"
      "Host options come first, under these exact names; the first other word, or \"--\",\n"
      "ends them, and the program's own arguments follow.\n"
      "  --headless             run without window or audio device, as fast as possible\n"
      "  --fullscreen           real time: fill the screen (desktop fullscreen)\n"
      "  --scale N              real time: a window of N x 320 by N x 240 (default 3)\n"
      "  --no-hold              real time: a program that ends in a graphics mode ends at\n"
      "                         once, instead of leaving its last picture up until a key\n"
      "  --duration SECONDS     from this virtual time on, every key read finds Esc\n"
      "                         (headless, 600 by default; in real time only when given)\n"
      "  --keys LIST            timed input, TIME:KEY,... (TIME in virtual seconds; KEY\n"
      "                         Esc Enter Space Tab Backspace Home End Up Down Left Right\n"
      "                         PgUp PgDn CtrlHome F1..F10, one character, Click,\n"
      "                         RightClick or BothClick)\n"
      "  --frame-log FILE       a line per frame whose image changed\n"
      "  --snapshot T:FILE,...  the image shown at virtual time T, as PNG (T \"end\": as\n"
      "                         the program left the screen)\n"
      "  --video-state FILE     the display's state when the program ended: mode, EGA\n"
      "                         registers, plane CRCs per page, text cells\n"
      "  --wav FILE             what the FM chip played, in the format the name's\n"
      "                         extension says: .wav (or none), .flac, .ogg, .opus, .mp3,\n"
      "                         .aiff, .caf, .w64; any other extension is refused\n"
      "  --audio-format NAME    the --wav file's format whatever its name (standard output\n"
      "                         as -, a pipe): wav, flac, ogg, opus, mp3, aiff, caf, w64\n"
      "  --audio-rate HZ        the --wav file's rate (default: the chip's 49716 Hz;\n"
      "                         48000 for Opus and MP3)\n"
      "  --gain DB              the level of the --wav file and the speaker against the\n"
      "                         chip's own (default 0; clipping is counted)\n"
      "  --fm-output sum|dac    what the --wav file and the speaker get of the FM chip: its\n"
      "                         digital sum (default), or the level of the card's DAC,\n"
      "                         which drops low bits of loud samples as the card did\n"
      "  --gif FILE             what the screen showed (320 x 200 x 256), as an animated GIF\n"
      "  --webp FILE            the same as a lossless animated WebP, each image for its\n"
      "                         time to the millisecond\n"
      "  --webp-effort N        the WebP's effort, 0 (fastest) to 9 (smallest); default 1\n"
      "  --webm FILE            what the screen showed in modes 13h and 10h, as VP9 video\n"
      "                         in WebM, each image from its millisecond (4:2:0, profile 0)\n"
      "  --webm-exact           the WebM lossless in 4:4:4 (VP9 profile 1): every pixel\n"
      "                         exact, but some browsers do not play it\n"
      "  --png-dir FOLDER       every changed image of a graphics mode as a numbered PNG,\n"
      "                         listed in index.txt there (the folder is made if missing)\n"
      "  --encoder-threads N    worker threads for the WebP, WebM and PNG recorders (0:\n"
      "                         none; default: the cores less one, at most 8); the files\n"
      "                         are the same whatever the count\n"
      "  --opl-log FILE         every FM chip register write, one line each\n"
      "  --vgm FILE             the FM chip's register writes as a VGM file (1.51, YM3812)\n"
      "  --drive X=FOLDER       mount a host folder as drive X (repeatable); C: is the\n"
      "                         folder the program starts in unless moved, and nothing\n"
      "                         outside the mounted folders can be reached (--drive C=/\n"
      "                         mounts the whole host)\n"
      "  --dos-memory KB        free DOS memory (default 600)\n"
      "  --disk-rate KBPS       disk read speed (default 64000)\n"
      "  --adapter NAME         vga (default), mcga, ega, cga or mda\n"
      "  --video-mode HH        the mode the program starts in: 03 (default), 10, 13\n"
      "  --display-start HHHH   where in the EGA's planes the display starts, as an earlier\n"
      "                         program left it: 0000 (default), 8000 for mode 10h's second\n"
      "                         page (what pageload23 and pageload24 load)\n"
      "  --no-mouse             no mouse driver\n"
      "  -h, --help             this text, then the program's own usage (\"-- -h\" gives\n"
      "                         -h to the program)\n"
      "  --version              the kit's version\n"
      "\n",
      out);
}

// Only the line itself, indented by two spaces to stand under a "Messages:" heading that the
// caller prints.
void printHostMessages(std::FILE* out, const std::string& programName) {
  std::fprintf(out, "  The host's own lines begin with \"%s:\" and go to standard error.\n",
               programName.c_str());
}

// Lines for under an "Exit status:" heading. A signal's status is 128 plus its number: SIGINT is 2
// and gives 130, SIGTERM is 15 and gives 143.
void printHostExitStatuses(std::FILE* out) {
  std::fputs(
      "  2      a bad host option, or a recording that cannot be written (before the\n"
      "         program starts)\n"
      "  3      a recording failed\n"
      "  128+N  signal N ended the run (130 for SIGINT, 143 for SIGTERM)\n",
      out);
}

// Copies just what the machine itself needs; the recording, window and audio file options are not
// passed on. The input events and DOS settings are copies, so the options stay as they were.
pc::MachineConfig machineConfigFor(const HostOptions& options) {
  pc::MachineConfig config;
  config.adapter = options.adapter;
  config.videoMode = options.videoMode;
  config.displayStart = options.displayStart;
  config.fmOutput = options.fmOutput;
  config.mousePresent = options.mouse;
  // Set from durationSeconds whether or not --duration was given; durationGiven plays no part
  // here.
  config.escapeFrom = pc::secondsToClocks(options.durationSeconds);
  config.input = options.input;
  config.dos = options.dos;
  return config;
}

}  // namespace host
