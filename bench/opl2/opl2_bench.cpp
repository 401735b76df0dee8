// Chip samples per second, reported as a multiple of real time (49,716 samples per second).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pc/opl2.h"
#include "pc/opl2_dac.h"
#include "pc/opl2_registers.h"

namespace {

constexpr std::size_t kBufferSamples = 4096;

void writeOperator(pc::Opl2& chip, int offset, std::uint8_t r20, std::uint8_t r40, std::uint8_t r60,
                   std::uint8_t r80, std::uint8_t rE0) {
  chip.writeRegister(static_cast<std::uint8_t>(0x20 + offset), r20);
  chip.writeRegister(static_cast<std::uint8_t>(0x40 + offset), r40);
  chip.writeRegister(static_cast<std::uint8_t>(0x60 + offset), r60);
  chip.writeRegister(static_cast<std::uint8_t>(0x80 + offset), r80);
  chip.writeRegister(static_cast<std::uint8_t>(0xE0 + offset), rE0);
}

// Every melodic channel sounding a held note with vibrato, tremolo, feedback and a slow decay,
// so that all 18 envelopes and phases are busy. The key-ons come two samples after the voices'
// registers, as a program's writes take their time on the bus.
void setupNineChannels(pc::Opl2& chip) {
  chip.writeRegister(0x01, 0x20);
  chip.writeRegister(0xBD, 0xC0);
  for (int channel = 0; channel < 9; ++channel) {
    const int modulator = pc::opl2::modulatorOffset(channel);
    writeOperator(chip, modulator, 0xE1, 0x14, 0xF2, 0x57, static_cast<std::uint8_t>(channel & 3));
    writeOperator(chip, modulator + 3, 0xA1, 0x00, 0xF1, 0x37, 0x00);
    chip.writeRegister(static_cast<std::uint8_t>(0xC0 + channel),
                       static_cast<std::uint8_t>((channel % 8) << 1));
    chip.writeRegister(static_cast<std::uint8_t>(0xA0 + channel),
                       static_cast<std::uint8_t>(0x57 + 13 * channel));
  }
  std::array<std::int16_t, 2> settle{};
  chip.generate(settle);
  for (int channel = 0; channel < 9; ++channel) {
    chip.writeRegister(static_cast<std::uint8_t>(0xB0 + channel),
                       static_cast<std::uint8_t>(0x21 | ((2 + channel % 5) << 2)));
  }
}

// Six melodic channels and the five drums, keyed again every 4096 samples.
void setupRhythm(pc::Opl2& chip) {
  setupNineChannels(chip);
  chip.writeRegister(0xBD, 0xE0);
  chip.writeRegister(0xBD, 0xFF);
}

void report(benchmark::State& state, std::int64_t samples) {
  state.SetItemsProcessed(samples);
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(samples) / pc::Opl2::kSampleRateHz, benchmark::Counter::kIsRate);
}

// Nine channels summed, or through the DAC stage (--fm-output dac), which runs only when asked.
void nineChannels(benchmark::State& state, bool throughDac) {
  pc::Opl2 chip;
  setupNineChannels(chip);
  std::vector<std::int16_t> buffer(kBufferSamples);
  std::int64_t samples = 0;
  for (auto _ : state) {
    chip.generate(buffer);
    if (throughDac) pc::applyOpl2Dac(buffer);
    benchmark::DoNotOptimize(buffer.data());
    samples += static_cast<std::int64_t>(buffer.size());
  }
  report(state, samples);
}

void BM_NineChannels(benchmark::State& state) {
  nineChannels(state, false);
}
BENCHMARK(BM_NineChannels);

void BM_NineChannelsThroughTheDac(benchmark::State& state) {
  nineChannels(state, true);
}
BENCHMARK(BM_NineChannelsThroughTheDac);

void BM_RhythmMode(benchmark::State& state) {
  pc::Opl2 chip;
  setupRhythm(chip);
  std::vector<std::int16_t> buffer(kBufferSamples);
  std::int64_t samples = 0;
  for (auto _ : state) {
    chip.writeRegister(0xBD, 0xE0);
    chip.writeRegister(0xBD, 0xFF);
    chip.generate(buffer);
    benchmark::DoNotOptimize(buffer.data());
    samples += static_cast<std::int64_t>(buffer.size());
  }
  report(state, samples);
}
BENCHMARK(BM_RhythmMode);

// A second of a silent chip skipped: what a program that never plays costs.
void BM_SkipSilentSecond(benchmark::State& state) {
  pc::Opl2 chip;
  std::int64_t samples = 0;
  for (auto _ : state) {
    chip.skip(pc::Opl2::kSampleRateHz);
    samples += pc::Opl2::kSampleRateHz;
  }
  benchmark::DoNotOptimize(chip.sampleIndex());
  report(state, samples);
}
BENCHMARK(BM_SkipSilentSecond);

}  // namespace
