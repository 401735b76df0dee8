// Delta decoding speed against a plain copy of one frame. Every benchmark counts 64,000 bytes
// per frame (the frame it covers), so the bytes-per-second figures compare directly: long copies
// and long runs should reach most of memcpy's rate; short operations, as in a typical animation,
// pay per operation.
//
// Stream and frame sit in page-aligned buffers. Where they sit matters on some machines: with
// glibc 2.36 on AMD EPYC, memcpy of 16,000 bytes runs about 25 times slower when the destination
// is 1 to 31 bytes past the source modulo 4096, and decodeDelta's long copies inherit that. The
// player cannot choose where the page buffer and the screen lie, so the benchmark takes a
// neutral placement rather than a lucky or an unlucky one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "showplay/anim/delta.h"

namespace {

using showplay::frameBytes;
using Bytes = std::vector<std::uint8_t>;

void putLong(Bytes& s, unsigned word) {
  s.push_back(0x80);
  s.push_back(static_cast<std::uint8_t>(word & 0xFF));
  s.push_back(static_cast<std::uint8_t>(word >> 8));
}

Bytes longCopies() {
  std::mt19937 rng(1);
  Bytes s;
  for (int i = 0; i < 4; ++i) {
    putLong(s, 0x8000 + 16000);
    for (int k = 0; k < 16000; ++k) s.push_back(static_cast<std::uint8_t>(rng()));
  }
  putLong(s, 0);
  return s;
}

Bytes longRuns() {
  Bytes s;
  for (int i = 0; i < 4; ++i) {
    putLong(s, 0xC000 + 16000);
    s.push_back(static_cast<std::uint8_t>(i + 1));
  }
  putLong(s, 0);
  return s;
}

// Sprites moving over a still background: short skips, copies of a few to a few dozen pixels
// and short runs, across the whole frame.
Bytes shortOperations() {
  std::mt19937 rng(2);
  Bytes s;
  std::size_t at = 0;
  while (at < frameBytes) {
    const std::size_t room = frameBytes - at;
    std::size_t n = 0;
    switch (rng() % 3) {
      case 0:
        n = std::min<std::size_t>(room, 1 + rng() % 127);
        s.push_back(static_cast<std::uint8_t>(0x80 + n));
        break;
      case 1:
        n = std::min<std::size_t>(room, 1 + rng() % 32);
        s.push_back(static_cast<std::uint8_t>(n));
        for (std::size_t k = 0; k < n; ++k) s.push_back(static_cast<std::uint8_t>(rng()));
        break;
      default:
        n = std::min<std::size_t>(room, 3 + rng() % 60);
        s.push_back(0x00);
        s.push_back(static_cast<std::uint8_t>(n));
        s.push_back(static_cast<std::uint8_t>(rng()));
        break;
    }
    at += n;
  }
  putLong(s, 0);
  return s;
}

struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

// A page-aligned block holding `bytes`, its size rounded up to whole pages.
std::unique_ptr<std::uint8_t, FreeDeleter> pageAligned(const Bytes& bytes) {
  const std::size_t size = (bytes.size() + 4095) / 4096 * 4096;
  std::unique_ptr<std::uint8_t, FreeDeleter> block(
      static_cast<std::uint8_t*>(std::aligned_alloc(4096, size)));
  std::fill_n(block.get(), size, std::uint8_t{0});
  std::copy(bytes.begin(), bytes.end(), block.get());
  return block;
}

void decode(benchmark::State& state, const Bytes& bytes) {
  const auto streamBlock = pageAligned(bytes);
  const auto frameBlock = pageAligned(Bytes(frameBytes, 0));
  const std::span<const std::uint8_t> stream(streamBlock.get(), bytes.size());
  const std::span<std::uint8_t, frameBytes> target(frameBlock.get(), frameBytes);
  for (auto _ : state) {
    const showplay::DeltaResult result = showplay::decodeDelta(stream, target);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  if (showplay::decodeDelta(stream, target).endOffset != frameBytes)
    state.SkipWithError("stream does not cover the frame");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes));
}

void BM_Memcpy(benchmark::State& state) {
  const auto source = pageAligned(Bytes(frameBytes, 1));
  const auto frame = pageAligned(Bytes(frameBytes, 0));
  for (auto _ : state) {
    std::memcpy(frame.get(), source.get(), frameBytes);
    benchmark::DoNotOptimize(frame.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes));
}

void BM_DecodeLongCopies(benchmark::State& state) {
  decode(state, longCopies());
}
void BM_DecodeLongRuns(benchmark::State& state) {
  decode(state, longRuns());
}
void BM_DecodeShortOperations(benchmark::State& state) {
  decode(state, shortOperations());
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_DecodeLongCopies);
BENCHMARK(BM_DecodeLongRuns);
BENCHMARK(BM_DecodeShortOperations);

}  // namespace
