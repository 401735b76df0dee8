#pragma once
// The real-time host's sound: the FM chip's samples, as the machine renders them, at the level
// asked for, converted to the device's own rate by the same resampler the recorders use (in its
// minimum-phase form, which holds back at most 5 ms of sound where the linear-phase filter holds
// 18 to 38 ms: bench/sound measures both), and
// queued on an SDL2 audio device. The queue is kept near a small cushion: rebuilt with silence
// after it ran dry, cut back when a burst of catching up overfilled it, and nudged by a sample
// now and then when the device's clock and the host's drift apart, so that steady playback
// never runs dry.
#include <SDL_audio.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/sound_converter.h"
#include "pc/opl2.h"

namespace host {

struct QueueLimits {
  std::size_t cushionSamples = 0;  // what the queue holds in steady playback
  std::size_t maxSamples = 0;      // more than this is cut back to the cushion

  // 40 ms of cushion, at most 120 ms queued, in samples at a device's rate.
  static constexpr QueueLimits at(int rateHz) {
    const auto rate = static_cast<std::size_t>(rateHz);
    return {rate * 40 / 1000, rate * 120 / 1000};
  }
};

// What to do with `incoming` samples when `queued` are waiting: queue `silence` zero samples
// first, after emptying the queue if `clear`, then the incoming samples from `skip` on, and
// the last of them once more when `repeatLast`. `nudge` allows skipping or repeating one sample
// to bring a queue that drifted out of its band (3/4 to 3/2 of the cushion) back towards it.
struct QueuePlan {
  bool clear = false;
  std::size_t silence = 0;
  std::size_t skip = 0;
  bool repeatLast = false;
  bool operator==(const QueuePlan&) const = default;
};
QueuePlan planQueue(std::size_t queued, std::size_t incoming, const QueueLimits& limits,
                    bool nudge);

class AudioOut {
 public:
  // A nudge at most once per this many samples: up to 0.1 % of drift, far more than sound
  // devices' clocks differ, and a single sample's step is not heard.
  static constexpr std::size_t kSamplesPerNudge = 1024;

  AudioOut() = default;
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Starts SDL's audio and opens the default device at the rate it prefers, the chip's sound
  // raised or lowered by `gainDb`; false, with error(), when there is none.
  bool open(double gainDb = 0);
  const std::string& error() const { return error_; }
  bool isOpen() const { return device_ != 0; }

  void play(std::span<const std::int16_t> chipSamples);

  // For the host's report; the counts are in samples at the device's rate.
  int rateHz() const { return rateHz_; }
  QueueLimits limits() const { return QueueLimits::at(rateHz_); }
  std::int64_t clippedSamples() const { return converter_.clippedSamples(); }
  std::size_t queuedSamples() const;
  std::int64_t samplesPlayed() const { return samplesPlayed_; }
  std::size_t mostQueued() const { return mostQueued_; }
  int cushionRebuilds() const { return cushionRebuilds_; }

 private:
  bool audioStarted_ = false;
  SDL_AudioDeviceID device_ = 0;
  int rateHz_ = pc::Opl2::kSampleRateHz;
  SoundConverter converter_;
  std::vector<std::int16_t> converted_;
  std::string error_;
  std::vector<std::int16_t> silence_;
  std::size_t sinceNudge_ = 0;
  std::int64_t samplesPlayed_ = 0;
  std::size_t mostQueued_ = 0;
  int cushionRebuilds_ = 0;
};

}  // namespace host
