/*
 * Decides which sound format a recording gets and which sample rates and gains are accepted. One
 * table links names, extensions and formats, and both the lookups and the lists in the error texts
 * come from it. chooseSoundFormat puts an explicit name before the path's extension; defaultRateHz
 * and checkRate then work from the format chosen. Nothing here opens a file or keeps state.
 */
#include "host/sound_format.h"

#include <algorithm>
#include <cctype>

#include "host/decimal_text.h"
#include "pc/opl2.h"

namespace host {

namespace {

// What libsndfile's encoders accept: Opus only 48,000 Hz near the chip's rate (its other rates
// are 8 to 24 kHz), MP3 the MPEG-1 rates of 32, 44.1 and 48 kHz that keep the chip's band.
constexpr int kLowestRateHz = 1000;
constexpr int kHighestRateHz = 384000;

struct Known {
  const char* name;       // for --audio-format
  const char* extension;  // with its dot
  SoundFormat format;
};

// Lookups compare lowered text with these entries, so they must be lower case. A format may have
// several rows, one for each extension, under the same name.
constexpr Known kKnown[] = {
    {"wav", ".wav", SoundFormat::Wav},    {"flac", ".flac", SoundFormat::Flac},
    {"ogg", ".ogg", SoundFormat::Vorbis}, {"opus", ".opus", SoundFormat::Opus},
    {"mp3", ".mp3", SoundFormat::Mp3},    {"aiff", ".aiff", SoundFormat::Aiff},
    {"aiff", ".aif", SoundFormat::Aiff},  {"caf", ".caf", SoundFormat::Caf},
    {"w64", ".w64", SoundFormat::W64},
};

std::string lowered(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string knownList(bool extensions) {
  std::string list;
  for (const Known& known : kKnown) {
    const std::string word = extensions ? known.extension : known.name;
    // Skips the second "aiff" in the list of names. The comma keeps ".aif" from being taken for a
    // repeat of ".aiff".
    if (list.find(word + ",") != std::string::npos) continue;
    list += word + ", ";
  }
  // Cuts the final ", ", which relies on the table not being empty.
  return list.substr(0, list.size() - 2);
}

}  // namespace

// Case is ignored, so "TUNE.OGG" gives Vorbis. No extension means WAV, while an unknown one gives
// nullopt rather than a default.
std::optional<SoundFormat> soundFormatFor(const std::filesystem::path& path) {
  const std::string extension = lowered(path.extension().string());
  if (extension.empty() || path == "-") return SoundFormat::Wav;
  for (const Known& known : kKnown) {
    if (extension == known.extension) return known.format;
  }
  return std::nullopt;
}

// Takes the name without a dot: "FLAC" matches, ".flac" does not.
std::optional<SoundFormat> soundFormatNamed(const std::string& name) {
  for (const Known& known : kKnown) {
    if (lowered(name) == known.name) return known.format;
  }
  return std::nullopt;
}

// With the name "flac", "a.mp3" is written as FLAC. On failure the returned Wav is just a filler,
// so callers must test error first.
SoundFormat chooseSoundFormat(const std::filesystem::path& path, const std::string& formatName,
                              std::string& error) {
  error.clear();
  if (!formatName.empty()) {
    if (auto format = soundFormatNamed(formatName)) return *format;
    error = "'" + formatName + "' is no sound format the kit writes; it writes " + knownList(false);
    return SoundFormat::Wav;
  }
  if (auto format = soundFormatFor(path)) return *format;
  error = "'" + path.string() + "': the kit writes no sound format of extension " +
          path.extension().string() + "; it writes " + knownList(true) +
          " (no extension: WAV), or the one --audio-format NAME names";
  return SoundFormat::Wav;
}

// Without a default label, compilers can warn when a new format has no case.
const char* soundFormatName(SoundFormat format) {
  switch (format) {
    case SoundFormat::Flac:
      return "FLAC";
    case SoundFormat::Vorbis:
      return "Ogg Vorbis";
    case SoundFormat::Opus:
      return "Opus";
    case SoundFormat::Mp3:
      return "MP3";
    case SoundFormat::Aiff:
      return "AIFF";
    case SoundFormat::Caf:
      return "CAF";
    case SoundFormat::W64:
      return "W64";
    case SoundFormat::Wav:
      break;
  }
  return "WAV";
}

// These containers store sizes ahead of the samples, and those are known only once the last sample
// is written.
bool needsSeekableDestination(SoundFormat format) {
  return format == SoundFormat::Wav || format == SoundFormat::Aiff || format == SoundFormat::Caf ||
         format == SoundFormat::W64;
}

int defaultRateHz(SoundFormat format) {
  return format == SoundFormat::Opus || format == SoundFormat::Mp3 ? 48000
                                                                   : pc::Opl2::kSampleRateHz;
}

// An empty answer means the rate is accepted. Opus at 44100 is refused, while MP3 takes it.
std::string checkRate(SoundFormat format, int rateHz) {
  const std::string name = soundFormatName(format);
  switch (format) {
    case SoundFormat::Opus:
      return rateHz == 48000 ? "" : name + " is written at 48000 Hz only";
    case SoundFormat::Mp3:
      return rateHz == 32000 || rateHz == 44100 || rateHz == 48000
                 ? ""
                 : name + " holds 32000, 44100 or 48000 Hz";
    case SoundFormat::Vorbis:
      return rateHz >= 8000 && rateHz <= 192000 ? "" : name + " holds 8000 to 192000 Hz";
    // WAV, FLAC, AIFF, CAF and W64 share the general range, both ends included.
    default:
      break;
  }
  return rateHz >= kLowestRateHz && rateHz <= kHighestRateHz
             ? ""
             : name + " is written at 1000 to 384000 Hz";
}

bool parseGainDb(const std::string& text, double& gainDb) {
  const std::optional<double> value = parseDecimal(text);
  // Written as a negated range test so that a NaN would be refused too. Both -60 and 40 pass; 40.5
  // fails and leaves gainDb untouched.
  if (!value || !(*value >= -60.0 && *value <= 40.0)) return false;
  gainDb = *value;
  return true;
}

}  // namespace host
