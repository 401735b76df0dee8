// The sound file formats the recorders write, chosen by the file name's extension (any case):
// ".flac", ".ogg" (Vorbis), ".opus", ".mp3"; any other name, devices included, gets WAV.
#pragma once

#include <filesystem>
#include <string>

namespace host {

enum class SoundFormat { Wav, Flac, Vorbis, Opus, Mp3 };

SoundFormat soundFormatFor(const std::filesystem::path& path);
const char* soundFormatName(SoundFormat format);

// The rate a recording in this format gets when none is asked for: the chip's own where the
// format holds it, else the nearest the format knows.
int defaultRateHz(SoundFormat format);
// "" when the format can hold `rateHz`, else a message naming the rates it can.
std::string checkRate(SoundFormat format, int rateHz);

// The gain a --gain value names: a number of decibels from -60 to +40.
bool parseGainDb(const std::string& text, double& gainDb);

}  // namespace host
