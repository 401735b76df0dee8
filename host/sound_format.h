// The sound file formats the recorders and oplrender write, 16-bit mono each. The name's
// extension (any case) picks one: ".wav", ".flac", ".ogg" (Vorbis), ".opus", ".mp3", ".aiff"
// (or ".aif"), ".caf", ".w64"; a name without an extension, "-" and devices get WAV. Any other
// extension is refused, so that "u.xyz" is not silently a WAV; a format named by its NAME
// (--audio-format) holds for any name, standard output and pipes included.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

enum class SoundFormat { Wav, Flac, Vorbis, Opus, Mp3, Aiff, Caf, W64 };

// The format a name's extension says, or nothing for an extension no format has.
std::optional<SoundFormat> soundFormatFor(const std::filesystem::path& path);
// The format of a NAME ("wav", "flac", "ogg", "opus", "mp3", "aiff", "caf", "w64").
std::optional<SoundFormat> soundFormatNamed(const std::string& name);
// The format for `path`, by `formatName` when one is given, else by the extension; "" in `error`,
// or why neither names a format, with the list of both.
SoundFormat chooseSoundFormat(const std::filesystem::path& path, const std::string& formatName,
                              std::string& error);

const char* soundFormatName(SoundFormat format);
// Whether the format's header is written last, so that its destination must be seekable.
bool needsSeekableDestination(SoundFormat format);

// The rate a recording in this format gets when none is asked for: the chip's own where the
// format holds it, else the nearest the format knows.
int defaultRateHz(SoundFormat format);
// "" when the format can hold `rateHz`, else a message naming the rates it can.
std::string checkRate(SoundFormat format, int rateHz);

// The gain a --gain value names: a number of decibels from -60 to +40.
bool parseGainDb(const std::string& text, double& gainDb);

}  // namespace host
