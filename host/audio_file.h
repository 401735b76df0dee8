// A 16-bit mono sound file written through libsndfile, in the format its name says (see
// sound_format.h), into an OutputFile: every write is checked, and a failed file never stands
// under the asked name. A WAV is written as RF64 with libsndfile's automatic downgrade: one that
// stays below 4 GiB is closed as a plain RIFF WAV (with a JUNK chunk that holds room for the RF64
// header, and an extensible format chunk), a longer one as RF64, so its sizes never wrap. A WAV
// needs a seekable destination, for its header is written last; the other formats can be
// streamed (to a pipe, or standard output as "-").
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "host/output_file.h"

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
  bool open(const std::filesystem::path& path, int rateHz);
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
  std::unique_ptr<sf_private_tag, Closer> file_;  // closed before out_, which it writes to
};

}  // namespace host
