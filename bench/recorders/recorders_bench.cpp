// showplay through the headless host with each image recorder beside the frame log, over three
// kinds of run: a small change ten times a second (a 10 fps animation of a moving block, looped),
// the whole screen changing with every frame (a 15 fps animation, looped), and the sample show.
// Reports the run's virtual seconds per wall second ("virtual_s_per_s") and the recording's
// bytes per virtual minute ("bytes_per_virtual_min"); "none" is the frame log alone.
//
// With RECORDERS_BENCH_INPUTS=DIR each kind's folder is also written to DIR/KIND and kept, so that
// the same runs can be timed through another build's showplay (from DIR/KIND, with drive C: there
// and the arguments the label's run uses).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/anim_writer.h"
#include "host/options.h"
#include "host/run.h"
#include "showplay/control/showplay_main.h"
#include "tools/makeshow/sample_show.h"

namespace {

namespace fs = std::filesystem;

enum Kind { kSmallChange, kWholeScreen, kSampleShow };
constexpr std::array<const char*, 3> kKindNames = {"small_change_10fps", "whole_screen_15fps",
                                                   "sample_show"};

struct RecorderKind {
  const char* name;
  const char* option;  // nullptr: the frame log alone
  const char* file;
  const char* flag = nullptr;  // an option of no value beside it
};
constexpr std::array<RecorderKind, 6> kRecorders = {
    {{"none", nullptr, nullptr},
     {"gif", "--gif", "run.gif"},
     {"webp", "--webp", "run.webp"},
     {"png_dir", "--png-dir", "images"},
     {"webm", "--webm", "run.webm"},
     {"webm_exact", "--webm", "run.webm", "--webm-exact"}}};

formats::AnimContent smallChange() {
  formats::AnimContent anim;
  anim.rate = 10;
  anim.wrap = true;
  for (int i = 0; i < 256; ++i) {
    formats::setColour(anim.palette, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                       static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2));
  }
  formats::Frame frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i / 320);
  for (int f = 0; f < 114; ++f) {
    // A 24 x 16 block a step along, over the background.
    formats::Frame next = frame;
    const int left = (f * 5) % 296;
    const int top = 40 + (f * 3) % 140;
    for (int y = top; y < top + 16; ++y) {
      for (int x = left; x < left + 24; ++x)
        next[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(200 + f % 50);
    }
    anim.frames.push_back(next);
  }
  return anim;
}

formats::AnimContent wholeScreen() {
  formats::AnimContent anim;
  anim.rate = 15;
  anim.wrap = true;
  for (int i = 0; i < 256; ++i) {
    formats::setColour(anim.palette, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                       static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i));
  }
  for (int f = 0; f < 24; ++f) {
    // Diagonal bands that move with each frame: every pixel changes.
    formats::Frame frame{};
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        frame[static_cast<std::size_t>(y * 320 + x)] =
            static_cast<std::uint8_t>((x + 2 * y + f * 7) / 3 + (x * y) % 5);
      }
    }
    anim.frames.push_back(frame);
  }
  return anim;
}

// The folder of a kind of run, made once, and what to play there.
std::vector<std::string> showIn(Kind kind, const fs::path& dir) {
  fs::create_directories(dir);
  if (kind == kSampleShow) {
    makeshow::writeSampleShow(dir);
    return {"@show.txt"};
  }
  formats::writeAnimFile(dir / "LOOP.ANM", kind == kSmallChange ? smallChange() : wholeScreen());
  return {"-l", "100000", "LOOP.ANM"};
}

std::uintmax_t bytesAt(const fs::path& path) {
  if (!fs::is_directory(path)) return fs::file_size(path);
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(path)) total += entry.file_size();
  return total;
}

void record(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const RecorderKind& recorder = kRecorders[static_cast<std::size_t>(state.range(1))];
  const double seconds = kind == kSampleShow ? 31 : 60;
  state.SetLabel(std::string(kKindNames[static_cast<std::size_t>(kind)]) + "/" + recorder.name);
  if (const char* kept = std::getenv("RECORDERS_BENCH_INPUTS"); kept != nullptr)
    showIn(kind, fs::path(kept) / kKindNames[static_cast<std::size_t>(kind)]);

  const fs::path dir = fs::temp_directory_path() /
                       ("recorders_bench_" + std::to_string(::getpid()) + "_" +
                        std::to_string(state.range(0)) + "_" + std::to_string(state.range(1)));
  std::vector<std::string> arguments = {
      "--headless",        "--duration",  std::to_string(seconds),      "--drive",
      "C=" + dir.string(), "--frame-log", (dir / "frames.log").string()};
  if (recorder.option != nullptr) {
    arguments.push_back(recorder.option);
    arguments.push_back((dir / recorder.file).string());
  }
  if (recorder.flag != nullptr) arguments.push_back(recorder.flag);
  for (const std::string& word : showIn(kind, dir)) arguments.push_back(word);
  host::ParsedOptions parsed = host::parseHostOptions(arguments);
  if (!parsed.error.empty()) {
    state.SkipWithError(parsed.error.c_str());
    fs::remove_all(dir);
    return;
  }
  const host::Program showplay{"showplay", showplay::showplayMain, showplay::showplayUsage};
  // The show's folder is drive C:, as for a user who plays it there.
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    if (int status = host::runHeadless(parsed.options, showplay); status != 0) {
      state.SkipWithError(("showplay ended with status " + std::to_string(status)).c_str());
      break;
    }
    bytes = bytesAt(dir / (recorder.file != nullptr ? recorder.file : "frames.log"));
  }
  state.counters["virtual_s_per_s"] = benchmark::Counter(
      seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes_per_virtual_min"] = static_cast<double>(bytes) * 60 / seconds;
  fs::current_path(before);
  fs::remove_all(dir);
}

void everyRun(benchmark::internal::Benchmark* bench) {
  for (int kind = 0; kind < static_cast<int>(kKindNames.size()); ++kind) {
    for (int recorder = 0; recorder < static_cast<int>(kRecorders.size()); ++recorder)
      bench->Args({kind, recorder});
  }
}

BENCHMARK(record)->Apply(everyRun)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
