/*
 * Maps a recording's file name to one of five formats, and each format to its libsndfile code, its
 * name in messages and the sample rates it may have. The functions keep no state; what links them
 * is the SoundFormat value that soundFormatFor picks. WAV is the fallback, so an unknown extension
 * still gives a usable format.
 */
#include "host/sound_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

#include "pc/opl2.h"

namespace host {

namespace {

// What libsndfile's encoders accept: Opus only 48,000 Hz near the chip's rate (its other rates
// are 8 to 24 kHz), MP3 the MPEG-1 rates of 32, 44.1 and 48 kHz that keep the chip's band.
constexpr int kLowestRateHz = 1000;
constexpr int kHighestRateHz = 384000;

}  // namespace

SoundFormat soundFormatFor(const std::filesystem::path& path) {
  // Just the last extension counts: song.flac.mp3 is MP3, and a file named only .flac has no
  // extension and becomes WAV.
  std::string extension = path.extension().string();
  // The lambda takes unsigned char because tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".flac") return SoundFormat::Flac;
  if (extension == ".ogg") return SoundFormat::Vorbis;
  if (extension == ".opus") return SoundFormat::Opus;
  if (extension == ".mp3") return SoundFormat::Mp3;
  return SoundFormat::Wav;
}

int sndfileFormatOf(SoundFormat format) {
  switch (format) {
    case SoundFormat::Flac:
      return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SoundFormat::Vorbis:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case SoundFormat::Opus:
      return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case SoundFormat::Mp3:
      return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case SoundFormat::Wav:
      break;
  }
  // libsndfile turns RF64 back into plain WAV only if SFC_RF64_AUTO_DOWNGRADE is set on the open
  // file.
  return SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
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

// The 48000 here must stay a rate that checkRate accepts for both formats.
int defaultRateHz(SoundFormat format) {
  return format == SoundFormat::Opus || format == SoundFormat::Mp3 ? 48000
                                                                   : pc::Opl2::kSampleRateHz;
}

// The message starts with the format's name: MP3 at 22050 gives "MP3 holds 32000, 44100 or 48000
// Hz".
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

}  // namespace host
