// The window's painting of a frame into a 960 x 720 canvas (--scale 3), as the real-time host
// does it off the window's thread: a frame with new colours (colour cycling) is converted and
// painted whole; a frame in which one row changed, only the rows that show it.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/frame_painter.h"

namespace {

struct Frames {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(pc::Vga::kScreenBytes);
  std::array<std::uint8_t, pc::Vga::kDacBytes> dac{};
  host::TextScreen text{};
  std::vector<std::uint32_t> memory = std::vector<std::uint32_t>(960 * 720);
  host::Canvas canvas{memory.data(), 960, 720, 960};
  Frames() {
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  }
  pc::DisplayedImage image() const { return {0, 0, 0x13, pixels, dac}; }
};

void cycledFrame(benchmark::State& state) {
  Frames frames;
  host::FramePainter painter;
  std::uint8_t step = 0;
  for (auto _ : state) {
    frames.dac[3] = static_cast<std::uint8_t>(++step & 63);
    painter.take(frames.image(), frames.text);
    benchmark::DoNotOptimize(painter.paint(frames.canvas));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(cycledFrame);

void oneRowChanged(benchmark::State& state) {
  Frames frames;
  host::FramePainter painter;
  for (auto _ : state) {
    frames.pixels[100 * 320] ^= 1;
    painter.take(frames.image(), frames.text);
    benchmark::DoNotOptimize(painter.paint(frames.canvas));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(oneRowChanged);

}  // namespace
