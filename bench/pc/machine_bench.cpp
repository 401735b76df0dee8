// Virtual seconds simulated per host second, for the two ways a program waits: polling the
// keyboard, and watching the retrace bit.
#include <benchmark/benchmark.h>

#include "pc/machine.h"
#include "pc/ports.h"

namespace {

constexpr pc::Clocks kVirtualSeconds = 60;

void reportRate(benchmark::State& state) {
  state.counters["virtual_s_per_s"] = benchmark::Counter(
      static_cast<double>(kVirtualSeconds * state.iterations()), benchmark::Counter::kIsRate);
}

// One machine for the whole run: each iteration is the next stretch of virtual time, so that the
// machine's construction is not measured.
void idlePollLoop(benchmark::State& state) {
  pc::Machine m;
  for (auto _ : state) {
    const pc::Clocks end = m.now() + kVirtualSeconds * pc::kClocksPerSecond;
    while (m.now() < end) benchmark::DoNotOptimize(m.bios().keyStatus());
  }
  reportRate(state);
}
BENCHMARK(idlePollLoop)->Unit(benchmark::kMillisecond);

// Waits for each retrace for the benchmark's stretch of virtual time, as a program paces itself
// to the display.
void watchRetraces(benchmark::State& state, pc::Machine& m) {
  for (auto _ : state) {
    const pc::Clocks end = m.now() + kVirtualSeconds * pc::kClocksPerSecond;
    while (m.now() < end) {
      while ((m.in(pc::port::kInputStatus)&pc::port::kStatusRetrace) != 0) {
      }
      while ((m.in(pc::port::kInputStatus)&pc::port::kStatusRetrace) == 0) {
      }
    }
  }
  reportRate(state);
}

void retraceWatchLoop(benchmark::State& state) {
  pc::Machine m;
  watchRetraces(state, m);
}
BENCHMARK(retraceWatchLoop)->Unit(benchmark::kMillisecond);

// The same with the timer at the animation player's rate (twice a video frame).
void retraceWatchWithFastTimer(benchmark::State& state) {
  pc::Machine m;
  m.out(pc::port::kPitControl, pc::port::kPitChannel0Mode3);
  m.out(pc::port::kPitCount0, 0x4A);  // 8522: about 140 interrupts a second
  m.out(pc::port::kPitCount0, 0x21);
  watchRetraces(state, m);
}
BENCHMARK(retraceWatchWithFastTimer)->Unit(benchmark::kMillisecond);

}  // namespace
