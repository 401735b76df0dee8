// oplrender [--rate HZ] [--tail-ms MS] LOG OUT: plays a chip register log and writes what the
// chip gives to OUT (WAV, or FLAC when OUT ends in ".flac"), at the chip's 49,716 Hz unless
// --rate asks for another rate. After the last write the chip plays on for --tail-ms
// milliseconds (1000 by default).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/audio_file.h"
#include "host/help.h"
#include "host/resampler.h"
#include "pc/opl2.h"
#include "pc/opl2_log.h"
#include "pc/opl2_replay.h"

namespace {

constexpr host::ToolHelp kHelp{
    "oplrender", "[--rate HZ] [--tail-ms MS] LOG OUT.wav|OUT.flac",
    "Plays an FM chip register log (as --opl-log writes it) and writes what the chip gives.",
    "  --rate HZ        the file's rate, 1000 to 384000 (default the chip's 49716)\n"
    "  --tail-ms MS     how long the chip plays on after the last write (default 1000)\n",
    "OUT is a 16-bit mono WAV file, or FLAC when its name ends in .flac.\n"};

int refuse(const std::string& message) {
  std::fprintf(stderr, "oplrender: %s\nTry 'oplrender --help'.\n", message.c_str());
  return 2;
}

bool parseNumber(std::string_view text, long long low, long long high, long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value >= low && value <= high;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "oplrender: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = host::answerHelpOrVersion(argc, argv, kHelp); status >= 0) return status;
  long long rateHz = pc::Opl2::kSampleRateHz;
  long long tailMs = 1000;
  std::vector<std::string_view> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--rate" || arg == "--tail-ms") && i + 1 < argc) {
      const std::string_view value = argv[++i];
      const bool ok = arg == "--rate" ? parseNumber(value, 1000, 384000, rateHz)
                                      : parseNumber(value, 0, 3'600'000, tailMs);
      if (!ok) return fail("bad value for " + std::string(arg) + ": " + std::string(value));
    } else if (arg.starts_with("--")) {
      return refuse("unknown option " + std::string(arg));
    } else {
      names.push_back(arg);
    }
  }
  if (names.size() != 2) return refuse("name a register log and the file to write");
  const std::string logName(names[0]);
  const std::string outName(names[1]);

  const pc::OplLogReadResult log = pc::readOplLogFile(logName);
  if (!log.ok()) return fail(log.error);

  host::AudioFileWriter writer;
  if (!writer.open(outName, static_cast<int>(rateHz))) return fail(writer.error());
  host::Resampler resampler;
  const bool resample = rateHz != pc::Opl2::kSampleRateHz;
  if (resample && !resampler.open(pc::Opl2::kSampleRateHz, static_cast<int>(rateHz))) {
    return fail(resampler.error());
  }

  bool ok = true;
  std::vector<std::int16_t> converted;
  auto sink = [&](std::span<const std::int16_t> samples) {
    if (!ok) return;
    if (!resample) {
      ok = writer.write(samples);
      return;
    }
    converted.clear();
    ok = resampler.put(samples, converted) && writer.write(converted);
  };
  pc::Opl2 chip;
  const std::int64_t tailSamples = tailMs * pc::Opl2::kSampleRateHz / 1000;
  pc::playOplLog(chip, log.entries, tailSamples, sink);
  if (ok && resample) {
    converted.clear();
    ok = resampler.finish(converted) && writer.write(converted);
  }
  if (!ok) return fail(resample && !resampler.error().empty() ? resampler.error() : writer.error());
  if (!writer.close()) return fail(writer.error());
  return 0;
}
