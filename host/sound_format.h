// The sound file formats the recorders write, chosen by the file name's extension (any case):
// ".flac", ".ogg" (Vorbis), ".opus", ".mp3"; any other name, devices included, gets WAV.
#pragma once

#include <filesystem>
#include <string>

namespace host {

enum class SoundFormat { Wav, Flac, Vorbis, Opus, Mp3 };

SoundFormat soundFormatFor(const std::filesystem::path& path);
// libsndfile's format code for 16-bit mono sound in this format (WAV as RF64 that falls back
// to a plain WAV while the data fits in 4 GiB).
int sndfileFormatOf(SoundFormat format);
const char* soundFormatName(SoundFormat format);

// The rate a recording in this format gets when none is asked for: the chip's own where the
// format holds it, else the nearest the format knows.
int defaultRateHz(SoundFormat format);
// "" when the format can hold `rateHz`, else a message naming the rates it can.
std::string checkRate(SoundFormat format, int rateHz);

}  // namespace host
