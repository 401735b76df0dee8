/*
 * Changes the sample rate of 16-bit mono sound through an SDL audio stream. open comes first, then
 * put for each block, and finish at the end for the tail; the last two append whatever is ready to
 * the caller's vector through drain. A failing SDL call leaves its message in error_.
 */
#include "host/resampler.h"

#include <SDL.h>

#include <array>

namespace host {

void Resampler::Freer::operator()(_SDL_AudioStream* stream) const {
  SDL_FreeAudioStream(stream);
}

Resampler::~Resampler() = default;

bool Resampler::open(int fromRateHz, int toRateHz) {
  // Replaces and frees any earlier stream. If SDL gives none, put and finish return false.
  stream_.reset(SDL_NewAudioStream(AUDIO_S16SYS, 1, fromRateHz, AUDIO_S16SYS, 1, toRateHz));
  if (!stream_) {
    error_ = std::string("cannot resample: ") + SDL_GetError();
    return false;
  }
  return true;
}

bool Resampler::put(std::span<const std::int16_t> in, std::vector<std::int16_t>& out) {
  if (!stream_) return false;
  const auto bytes = static_cast<int>(in.size_bytes());
  if (SDL_AudioStreamPut(stream_.get(), in.data(), bytes) != 0) {
    error_ = std::string("resampling failed: ") + SDL_GetError();
    return false;
  }
  return drain(out);
}

bool Resampler::finish(std::vector<std::int16_t>& out) {
  if (!stream_) return false;
  // Flushing releases samples SDL holds back while waiting for more input.
  if (SDL_AudioStreamFlush(stream_.get()) != 0) {
    error_ = std::string("resampling failed: ") + SDL_GetError();
    return false;
  }
  return drain(out);
}

bool Resampler::drain(std::vector<std::int16_t>& out) {
  std::array<std::int16_t, 4096> buffer{};
  while (SDL_AudioStreamAvailable(stream_.get()) > 0) {
    const int got = SDL_AudioStreamGet(stream_.get(), buffer.data(), sizeof buffer);
    if (got < 0) {
      error_ = std::string("resampling failed: ") + SDL_GetError();
      return false;
    }
    // SDL counts bytes, two to a sample: 8192 bytes add 4096 samples.
    out.insert(out.end(), buffer.begin(), buffer.begin() + got / 2);
  }
  return true;
}

}  // namespace host
