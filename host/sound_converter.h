// What every sound leaving the machine goes through: the level (a gain in decibels), the rate
// (libsoxr's very-high-quality resampler, streaming) and the 16-bit samples a file or a device
// takes. At the chip's own rate and 0 dB the samples pass through unchanged, bit for bit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct soxr;

namespace host {

struct SoundConversion {
  int fromRateHz = 0;
  int toRateHz = 0;
  double gainDb = 0;
  // The speaker trades the linear-phase filter's delay for a minimum-phase one of the same
  // stop band; recordings keep linear phase, so that nothing moves in time.
  bool lowDelay = false;
};

class SoundConverter {
 public:
  SoundConverter() = default;
  ~SoundConverter();
  SoundConverter(const SoundConverter&) = delete;
  SoundConverter& operator=(const SoundConverter&) = delete;

  bool open(const SoundConversion& conversion);  // false, with error(), if libsoxr refuses
  // Takes input and appends whatever output is ready to `out`.
  bool put(std::span<const std::int16_t> in, std::vector<std::int16_t>& out);
  // Ends the input and appends the rest of the output.
  bool finish(std::vector<std::int16_t>& out);

  bool resamples() const { return resampler_ != nullptr; }
  // The filter's delay, in output samples (0 when the rate stays).
  double delaySamples() const;
  // Output samples that the gain drove past the 16-bit range, cut to it.
  std::int64_t clippedSamples() const { return clipped_; }
  const std::string& error() const { return error_; }

 private:
  struct Deleter {
    void operator()(soxr* resampler) const;
  };
  bool process(const std::int16_t* in, std::size_t count, std::vector<std::int16_t>& out);
  std::int16_t toSample(double value);
  void quantise(std::span<const float> in, std::vector<std::int16_t>& out);

  std::unique_ptr<soxr, Deleter> resampler_;
  double gain_ = 1.0;
  std::int64_t clipped_ = 0;
  std::vector<float> buffer_;
  std::string error_;
};

}  // namespace host
