// oplrender [--rate HZ] [--gain DB] [--tail-ms MS] [--audio-format NAME] [--fm-output sum|dac]
// LOG OUT: plays a chip
// register log and writes what the chip gives to OUT, in the format its name (or NAME) says,
// at the chip's 49,716 Hz (48,000 for Opus and MP3) unless --rate asks for another rate, and at
// the chip's own level unless --gain raises or lowers it: its digital sum, or with --fm-output dac
// the level of the card's DAC. After the last write the chip plays on
// for --tail-ms milliseconds (1000 by default).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/audio_file.h"
#include "host/help.h"
#include "host/sound_converter.h"
#include "host/sound_format.h"
#include "pc/opl2.h"
#include "pc/opl2_dac.h"
#include "pc/opl2_log.h"
#include "pc/opl2_replay.h"
#include "pc/visible_text.h"

namespace {

constexpr host::ToolHelp kHelp{
    "oplrender",
    "[--rate HZ] [--gain DB] [--tail-ms MS] [--audio-format NAME] [--fm-output sum|dac] LOG OUT",
    "Plays an FM chip register log (as --opl-log writes it) and writes what the chip gives.",
    "  --rate HZ        the file's rate, 1000 to 384000 (default the chip's 49716; 48000\n"
    "                   for Opus and MP3), through libsoxr's very-high-quality resampler\n"
    "  --gain DB        the level against the chip's own, -60 to 40 (default 0); clipped\n"
    "                   samples are counted\n"
    "  --tail-ms MS     how long the chip plays on after the last write (default 1000)\n"
    "  --audio-format NAME  OUT's format whatever its name (- for standard output, a pipe):\n"
    "                   wav, flac, ogg, opus, mp3, aiff, caf or w64\n"
    "  --fm-output sum|dac\n"
    "                   the chip's digital sum (default), or the level of the card's DAC,\n"
    "                   which drops low bits of loud samples as the card did\n",
    "OUT is 16-bit mono sound in the format its extension says: .wav (or none), .flac, .ogg\n"
    "(Vorbis), .opus, .mp3, .aiff, .caf or .w64; any other extension is refused. A WAV is plain\n"
    "PCM, RF64 past 4 GiB. At the chip's rate and 0 dB a WAV or FLAC file holds exactly the\n"
    "chip's samples.\n",
    "  Errors, and the count of clipped samples, go to standard error.\n",
    "  0      the file was written\n"
    "  1      the log could not be read or the file not written\n"
    "  2      a bad command line\n"};

int refuse(const std::string& message) {
  std::fprintf(stderr, "oplrender: %s\nTry 'oplrender --help'.\n",
               pc::visibleText(message).c_str());
  return 2;
}

// from_chars stops at the first character that is no digit, so the end test is what turns down
// "48000x"; an empty text fails too. Both bounds are allowed values. A number out of range is
// already stored in value when this returns false, so the caller must not go on with it.
bool parseNumber(std::string_view text, long long low, long long high, long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value >= low && value <= high;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "oplrender: %s\n", pc::visibleText(message).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = host::answerHelpOrVersion(argc, argv, kHelp); status >= 0) return status;
  long long rateHz = 0;  // the format's own default
  long long tailMs = 1000;
  double gainDb = 0;
  std::string formatName;  // --audio-format's; empty: OUT's extension says
  pc::FmOutput fmOutput = pc::FmOutput::Sum;
  std::vector<std::string_view> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--gain" && i + 1 < argc) {
      const std::string value = argv[++i];
      if (!host::parseGainDb(value, gainDb)) return refuse("bad value for --gain: " + value);
    } else if (arg == "--audio-format" && i + 1 < argc) {
      formatName = argv[++i];
    } else if (arg == "--fm-output" && i + 1 < argc) {
      const std::string value = argv[++i];
      const auto output = pc::fmOutputNamed(value);
      if (!output) return refuse("bad value for --fm-output: " + value);
      fmOutput = *output;
    } else if ((arg == "--rate" || arg == "--tail-ms") && i + 1 < argc) {
      const std::string_view value = argv[++i];
      const bool ok = arg == "--rate" ? parseNumber(value, 1000, 384000, rateHz)
                                      : parseNumber(value, 0, 3'600'000, tailMs);
      if (!ok) return refuse("bad value for " + std::string(arg) + ": " + std::string(value));
    } else if (arg.starts_with("--")) {
      return refuse("unknown option " + std::string(arg));
    } else {
      names.push_back(arg);
    }
  }
  if (names.size() != 2) return refuse("name a register log and the file to write");
  const std::string logName(names[0]);
  const std::string outName(names[1]);

  std::string unknown;
  const host::SoundFormat format = host::chooseSoundFormat(outName, formatName, unknown);
  if (!unknown.empty()) return refuse(unknown);
  if (rateHz == 0) rateHz = host::defaultRateHz(format);
  if (const std::string refused = host::checkRate(format, static_cast<int>(rateHz));
      !refused.empty()) {
    return refuse("bad value for --rate: " + refused);
  }
  // The log is played as it is read, so that its length costs no memory; a fault found late
  // leaves no sound file, since the file is renamed into place only when whole.
  pc::OplLogFile log(logName);
  if (!log.error().empty()) return fail(log.error());

  host::AudioFileWriter writer;
  if (!writer.open(outName, format, static_cast<int>(rateHz))) return fail(writer.error());
  host::SoundConverter converter;
  if (!converter.open({pc::Opl2::kSampleRateHz, static_cast<int>(rateHz), gainDb, false})) {
    return fail(converter.error());
  }

  bool ok = true;
  std::vector<std::int16_t> converted;
  std::vector<std::int16_t> levels;
  auto sink = [&](std::span<const std::int16_t> samples) {
    if (!ok) return;
    if (fmOutput == pc::FmOutput::Dac) {
      levels.assign(samples.begin(), samples.end());
      pc::applyOpl2Dac(levels);
      samples = levels;
    }
    converted.clear();
    ok = converter.put(samples, converted) && writer.write(converted);
  };
  pc::Opl2 chip;
  const std::int64_t tailSamples = tailMs * pc::Opl2::kSampleRateHz / 1000;
  while (ok) {
    const std::optional<pc::OplLogEntry> entry = log.next();
    if (!entry) break;
    pc::playOplLogEntry(chip, *entry, sink);
  }
  if (!log.error().empty()) return fail(log.error());
  if (ok) pc::playOplTail(chip, tailSamples, sink);
  if (ok) {
    converted.clear();
    ok = converter.finish(converted) && writer.write(converted);
  }
  if (!ok) return fail(!converter.error().empty() ? converter.error() : writer.error());
  if (!writer.close()) return fail(writer.error());
  if (converter.clippedSamples() > 0) {
    std::fprintf(stderr, "oplrender: %lld samples clipped at %+.1f dB\n",
                 static_cast<long long>(converter.clippedSamples()), gainDb);
  }
  return 0;
}
