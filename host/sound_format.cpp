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

}  // namespace

SoundFormat soundFormatFor(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".flac") return SoundFormat::Flac;
  if (extension == ".ogg") return SoundFormat::Vorbis;
  if (extension == ".opus") return SoundFormat::Opus;
  if (extension == ".mp3") return SoundFormat::Mp3;
  return SoundFormat::Wav;
}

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
    case SoundFormat::Wav:
      break;
  }
  return "WAV";
}

int defaultRateHz(SoundFormat format) {
  return format == SoundFormat::Opus || format == SoundFormat::Mp3 ? 48000
                                                                   : pc::Opl2::kSampleRateHz;
}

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
    case SoundFormat::Wav:
    case SoundFormat::Flac:
      break;
  }
  return rateHz >= kLowestRateHz && rateHz <= kHighestRateHz
             ? ""
             : name + " is written at 1000 to 384000 Hz";
}

bool parseGainDb(const std::string& text, double& gainDb) {
  const std::optional<double> value = parseDecimal(text);
  if (!value || !(*value >= -60.0 && *value <= 40.0)) return false;
  gainDb = *value;
  return true;
}

}  // namespace host
