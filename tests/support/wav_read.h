#pragma once
// Reading a sound file back through libsndfile, as any player would: its rate and its 16-bit
// samples, never by a fixed header size (a WAV's header grows with what libsndfile puts in it).
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kit_testing {

struct SoundFile {
  bool read = false;  // false when libsndfile cannot open it
  int rateHz = 0;
  int channels = 0;
  std::int64_t frames = 0;  // as the header says
  std::vector<std::int16_t> samples;
};

inline SoundFile readSoundFile(const std::filesystem::path& path) {
  SoundFile sound;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return sound;
  sound.read = true;
  sound.rateHz = info.samplerate;
  sound.channels = info.channels;
  sound.frames = info.frames;
  sound.samples.resize(static_cast<std::size_t>(info.frames) *
                       static_cast<std::size_t>(info.channels));
  sf_count_t got =
      sf_read_short(file, sound.samples.data(), static_cast<sf_count_t>(sound.samples.size()));
  sound.samples.resize(static_cast<std::size_t>(got));
  sf_close(file);
  return sound;
}

}  // namespace kit_testing
