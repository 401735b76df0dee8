#include "host/audio_out.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>

#include "pc/opl2.h"

namespace host {

QueuePlan planQueue(std::size_t queued, std::size_t incoming, const QueueLimits& limits,
                    bool nudge) {
  QueuePlan plan;
  if (queued + incoming > limits.maxSamples) {
    // Catching up made more than the queue should hold: keep only the newest cushion's worth.
    plan.clear = true;
    queued = 0;
    plan.skip = incoming > limits.cushionSamples ? incoming - limits.cushionSamples : 0;
    incoming -= plan.skip;
  }
  if (queued == 0) {
    if (incoming < limits.cushionSamples) plan.silence = limits.cushionSamples - incoming;
  } else if (nudge && incoming > 0) {
    if (queued < limits.cushionSamples * 3 / 4) plan.repeatLast = true;
    if (queued > limits.cushionSamples * 3 / 2) plan.skip = 1;
  }
  return plan;
}

namespace {

// ALSA reports every step of a failed device search on standard error; the one line that matters
// (no sound, and why) is the host's to print.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

AudioOut::~AudioOut() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOut::open(double gainDb) {
  // SDL loads the same libasound that this handler is set in.
  snd_lib_error_set_handler(ignoreAlsaError);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error_ = SDL_GetError();
    return false;
  }
  audioStarted_ = true;
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(pc::Opl2::kSampleRateHz);
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 512;       // about 10 ms a period
  wanted.callback = nullptr;  // queued from the machine's thread
  SDL_AudioSpec got{};
  // The device's own rate, so that SDL's converter (whose spurs reach -23 dB on a held tone
  // fed in pieces) never touches the sound.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    error_ = SDL_GetError();
    return false;
  }
  rateHz_ = got.freq;
  if (!converter_.open({pc::Opl2::kSampleRateHz, rateHz_, gainDb, true})) {
    error_ = converter_.error();
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

std::size_t AudioOut::queuedSamples() const {
  return device_ != 0 ? SDL_GetQueuedAudioSize(device_) / sizeof(std::int16_t) : 0;
}

void AudioOut::play(std::span<const std::int16_t> chipSamples) {
  if (device_ == 0 || chipSamples.empty()) return;
  converted_.clear();
  converter_.put(chipSamples, converted_);
  const std::span<const std::int16_t> samples(converted_);
  if (samples.empty()) return;
  std::size_t queued = queuedSamples();
  sinceNudge_ += samples.size();
  QueuePlan plan = planQueue(queued, samples.size(), limits(), sinceNudge_ >= kSamplesPerNudge);
  if (plan.repeatLast || (!plan.clear && plan.skip > 0)) sinceNudge_ = 0;
  if (plan.clear) {
    SDL_ClearQueuedAudio(device_);
    queued = 0;
  }
  if (queued == 0) ++cushionRebuilds_;
  if (plan.silence > 0) {
    silence_.assign(plan.silence, 0);
    SDL_QueueAudio(device_, silence_.data(),
                   static_cast<Uint32>(silence_.size() * sizeof(std::int16_t)));
  }
  auto kept = samples.subspan(std::min(plan.skip, samples.size()));
  SDL_QueueAudio(device_, kept.data(), static_cast<Uint32>(kept.size_bytes()));
  if (plan.repeatLast && !kept.empty()) SDL_QueueAudio(device_, &kept.back(), sizeof(std::int16_t));
  std::size_t added = kept.size() + (plan.repeatLast && !kept.empty() ? 1 : 0);
  samplesPlayed_ += static_cast<std::int64_t>(added);
  mostQueued_ = std::max(mostQueued_, queued + plan.silence + added);
}

}  // namespace host
