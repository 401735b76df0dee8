#include "host/sound_converter.h"

#include <soxr.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace host {

void SoundConverter::Deleter::operator()(soxr* resampler) const {
  soxr_delete(resampler);
}

SoundConverter::~SoundConverter() = default;

bool SoundConverter::open(const SoundConversion& conversion) {
  gain_ = std::pow(10.0, conversion.gainDb / 20.0);
  clipped_ = 0;
  resampler_.reset();
  if (conversion.fromRateHz == conversion.toRateHz) return true;
  // 16-bit input, float output, so that the gain and the filter's overshoot are cut (and
  // counted) once, here, instead of wrapping inside the library.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality =
      soxr_quality_spec(SOXR_VHQ, conversion.lowDelay ? SOXR_MINIMUM_PHASE : SOXR_LINEAR_PHASE);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t failure = nullptr;
  resampler_.reset(soxr_create(conversion.fromRateHz, conversion.toRateHz, 1, &failure, &io,
                               &quality, &runtime));
  if (failure != nullptr || !resampler_) {
    error_ = std::string("cannot resample: ") + (failure != nullptr ? failure : "libsoxr refused");
    resampler_.reset();
    return false;
  }
  return true;
}

double SoundConverter::delaySamples() const {
  return resampler_ ? soxr_delay(resampler_.get()) : 0.0;
}

std::int16_t SoundConverter::toSample(double value) {
  const double rounded = std::nearbyint(value);
  if (rounded > 32767.0 || rounded < -32768.0) ++clipped_;
  return static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

void SoundConverter::quantise(std::span<const float> in, std::vector<std::int16_t>& out) {
  // libsoxr's float output is full scale at 1.0.
  for (const float value : in)
    out.push_back(toSample(static_cast<double>(value) * 32768.0 * gain_));
}

bool SoundConverter::process(const std::int16_t* in, std::size_t count,
                             std::vector<std::int16_t>& out) {
  // Room for a whole block's output at any ratio up to 8x; libsoxr hands out what is ready and
  // keeps the rest of the input for the next call, so the loop runs until all is taken.
  buffer_.resize(8192);
  for (;;) {
    std::size_t taken = 0;
    std::size_t made = 0;
    const soxr_error_t failure =
        soxr_process(resampler_.get(), in, count, &taken, buffer_.data(), buffer_.size(), &made);
    if (failure != nullptr) {
      error_ = std::string("resampling failed: ") + failure;
      return false;
    }
    quantise(std::span<const float>(buffer_.data(), made), out);
    if (in != nullptr) {
      in += taken;
      count -= taken;
      if (count == 0 && made < buffer_.size()) return true;
    } else if (made == 0) {
      return true;
    }
  }
}

bool SoundConverter::put(std::span<const std::int16_t> in, std::vector<std::int16_t>& out) {
  if (resampler_) return in.empty() || process(in.data(), in.size(), out);
  if (gain_ == 1.0) {
    out.insert(out.end(), in.begin(), in.end());
    return true;
  }
  for (const std::int16_t sample : in) out.push_back(toSample(sample * gain_));
  return true;
}

bool SoundConverter::finish(std::vector<std::int16_t>& out) {
  return !resampler_ || process(nullptr, 0, out);
}

}  // namespace host
