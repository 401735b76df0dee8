// A 16-bit mono sound file in the format chosen for it (see sound_format.h), written into an
// OutputFile: every write is checked, and a failed file never stands under the asked name. A WAV
// is our own (wav_header.h): plain PCM below 4 GiB, RF64 past it, so its sizes never wrap; the
// other formats go through libsndfile. WAV, AIFF, CAF and W64 need a seekable destination, for
// their header is finished last; FLAC, Ogg Vorbis, Opus and MP3 can be streamed (to a pipe, or
// standard output as "-").
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "host/output_file.h"
#include "host/sound_format.h"

struct sf_private_tag;

namespace host {

class AudioFileWriter {
 public:
  AudioFileWriter() = default;
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // False, with error() saying why, when the file cannot be made. A write that fails (even the
  // header's, here) fails the file: write() and close() answer false.
  bool open(const std::filesystem::path& path, SoundFormat format, int rateHz);
  bool write(std::span<const std::int16_t> samples);
  // Finishes the header and commits the file; false, with error(), when anything failed (then no
  // file is left under the name, when it was written beside it).
  bool close();
  const std::string& error() const { return out_.error(); }
  // Fails the file for a reason of the caller's (its samples could not be made): close() then
  // leaves nothing under the name.
  void fail(const std::string& reason) { out_.fail(reason); }

 private:
  struct Closer {
    void operator()(sf_private_tag* file) const;
  };
  OutputFile out_;
  bool wav_ = false;
  int rateHz_ = 0;
  std::uint64_t wavDataBytes_ = 0;
  std::unique_ptr<sf_private_tag, Closer> file_;  // closed before out_, which it writes to
};

}  // namespace host
