// Sample-rate conversion of 16-bit mono audio through SDL2's audio stream, which filters with a
// windowed sinc: the library the real-time host already uses for its audio device, so the file
// and the speaker sound alike and no other dependency is needed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct _SDL_AudioStream;

namespace host {

class Resampler {
 public:
  Resampler() = default;
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  bool open(int fromRateHz, int toRateHz);  // false, with error(), if SDL refuses
  // Takes input and appends whatever output is ready to `out`.
  bool put(std::span<const std::int16_t> in, std::vector<std::int16_t>& out);
  // Ends the input and appends the rest of the output.
  bool finish(std::vector<std::int16_t>& out);
  const std::string& error() const { return error_; }

 private:
  struct Freer {
    void operator()(_SDL_AudioStream* stream) const;
  };
  bool drain(std::vector<std::int16_t>& out);
  std::unique_ptr<_SDL_AudioStream, Freer> stream_;
  std::string error_;
};

}  // namespace host
