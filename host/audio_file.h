// A 16-bit mono sound file written through libsndfile, in the format its name says (see
// sound_format.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

struct sf_private_tag;

namespace host {

class AudioFileWriter {
 public:
  AudioFileWriter() = default;
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // False, with error() saying why, when the file cannot be made.
  bool open(const std::filesystem::path& path, int rateHz);
  bool write(std::span<const std::int16_t> samples);
  bool close();
  const std::string& error() const { return error_; }

 private:
  struct Closer {
    void operator()(sf_private_tag* file) const;
  };
  std::unique_ptr<sf_private_tag, Closer> file_;
  std::string error_;
};

}  // namespace host
