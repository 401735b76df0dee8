// The sound path measured: for a held 4,266 Hz tone, the worst spur that is not a harmonic of
// the tone, in the chip's own output and after conversion to 44,100, 48,000 and 96,000 Hz
// (libsoxr, as the recorders and the speaker use it, beside SDL's audio stream, which they used
// before), the most output the filter holds back while the sound streams in the machine's pieces
// of 512 samples (the latency it adds), and how fast the conversion runs, as a multiple of real
// time.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "host/sound_converter.h"
#include "pc/opl2.h"
#include "pc/opl2_log.h"
#include "pc/opl2_replay.h"
#include "tests/support/spectrum.h"

namespace {

constexpr const char* kToneLog =
    "0 20 01\n0 23 01\n0 40 3F\n0 43 00\n0 60 F0\n0 63 F0\n"
    "0 80 00\n0 83 00\n0 C0 01\n0 A0 BF\n0 B0 3E\n";
constexpr double kToneHz = 703.0 * pc::Opl2::kSampleRateHz * 128 / (1 << 20);
constexpr std::size_t kFftSize = 65536;

const std::vector<std::int16_t>& tone() {
  static const std::vector<std::int16_t> samples = pc::renderOplLog(
      pc::parseOplLog(kToneLog).entries, std::int64_t{4} * pc::Opl2::kSampleRateHz);
  return samples;
}

// `heldBack`: the most output samples due for the input given so far that had not come out.
std::vector<std::int16_t> throughSoxr(int rateHz, bool lowDelay, double* heldBack) {
  host::SoundConverter converter;
  converter.open({pc::Opl2::kSampleRateHz, rateHz, 0, lowDelay});
  std::vector<std::int16_t> out;
  for (std::size_t at = 0; at < tone().size(); at += 512) {
    const std::size_t count = std::min<std::size_t>(512, tone().size() - at);
    converter.put(std::span(tone()).subspan(at, count), out);
    const double due = static_cast<double>(at + count) * rateHz / pc::Opl2::kSampleRateHz;
    if (heldBack != nullptr) *heldBack = std::max(*heldBack, due - static_cast<double>(out.size()));
  }
  converter.finish(out);
  return out;
}

std::vector<std::int16_t> throughSdl(int rateHz) {
  SDL_AudioStream* stream =
      SDL_NewAudioStream(AUDIO_S16SYS, 1, pc::Opl2::kSampleRateHz, AUDIO_S16SYS, 1, rateHz);
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> buffer(4096);
  auto drain = [&] {
    while (SDL_AudioStreamAvailable(stream) > 0) {
      const int got =
          SDL_AudioStreamGet(stream, buffer.data(), static_cast<int>(buffer.size() * 2));
      out.insert(out.end(), buffer.begin(), buffer.begin() + got / 2);
    }
  };
  // In the machine's pieces, as the recorders fed it.
  for (std::size_t at = 0; at < tone().size(); at += 512) {
    const auto count = std::min<std::size_t>(512, tone().size() - at);
    SDL_AudioStreamPut(stream, tone().data() + at, static_cast<int>(count * 2));
    drain();
  }
  SDL_AudioStreamFlush(stream);
  drain();
  SDL_FreeAudioStream(stream);
  return out;
}

double spurDb(const std::vector<std::int16_t>& samples, int rateHz) {
  return spectrum::worstSpur(std::span(samples).subspan(static_cast<std::size_t>(rateHz)), kFftSize,
                             rateHz, kToneHz)
      .levelDb;
}

void BM_NativeSpur(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tone().data());
  state.counters["spur_dB"] = spurDb(tone(), pc::Opl2::kSampleRateHz);
}

void BM_SoxrSpur(benchmark::State& state) {
  const int rateHz = static_cast<int>(state.range(0));
  const bool lowDelay = state.range(1) != 0;
  double delay = 0;
  std::vector<std::int16_t> out;
  for (auto _ : state) out = throughSoxr(rateHz, lowDelay, &delay);
  state.counters["spur_dB"] = spurDb(out, rateHz);
  state.counters["latency_ms"] = delay * 1000.0 / rateHz;
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(tone().size()) / pc::Opl2::kSampleRateHz,
                         benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SdlSpur(benchmark::State& state) {
  const int rateHz = static_cast<int>(state.range(0));
  std::vector<std::int16_t> out;
  for (auto _ : state) out = throughSdl(rateHz);
  state.counters["spur_dB"] = spurDb(out, rateHz);
}

BENCHMARK(BM_NativeSpur)->Iterations(1);
BENCHMARK(BM_SoxrSpur)
    ->ArgsProduct({{44100, 48000, 96000}, {0, 1}})
    ->ArgNames({"rate", "lowDelay"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlSpur)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

}  // namespace
