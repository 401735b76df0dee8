// fmtune through the headless host on a song of a million seconds of silence, with no sound
// recorder: the chip's silence is skipped in one step, so what is left is the tempo timer's
// interrupts, about 19 a second of song. Reports their rate and the song's virtual seconds per
// wall second; the whole song should take under 5 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fmtune/fmtune_main.h"
#include "fmtune/tempo_timer.h"
#include "formats/bank_writer.h"
#include "formats/music_writer.h"
#include "host/options.h"
#include "host/run.h"

namespace {

namespace fs = std::filesystem;

// One tick a minute (tempo 1, one tick a beat): 16,667 ticks are 1,000,020 seconds.
constexpr std::uint32_t kSongTicks = 16667;
constexpr double kSongSeconds = kSongTicks * 60.0;

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void silentSong(benchmark::State& state) {
  const fs::path dir =
      fs::temp_directory_path() / ("silent_song_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  formats::EventWriter silence;
  silence.delay(0).longDelay(kSongTicks);
  formats::MusicFile song;
  song.ticksPerBeat = 1;
  song.baseTempo = 1;
  song.events = silence.bytes();
  write(dir / "silent.mus", formats::serializeMusic(song));
  write(dir / "empty.bnk", formats::serializeBank({}));

  const std::vector<std::string> arguments = {"--headless",   "--duration",        "10000000",
                                              "--drive",      "C=" + dir.string(), "C:\\SILENT.MUS",
                                              "C:\\EMPTY.BNK"};
  host::ParsedOptions parsed = host::parseHostOptions(arguments);
  if (!parsed.error.empty()) {
    state.SkipWithError(parsed.error.c_str());
    return;
  }
  const host::Program fmtune{"fmtune", fmtune::fmtuneMain, nullptr};
  std::int64_t interrupts = 0;
  for (auto _ : state) {
    if (host::runHeadless(parsed.options, fmtune) != 0) {
      state.SkipWithError("fmtune did not play the song");
      break;
    }
    interrupts +=
        static_cast<std::int64_t>(kSongTicks) * fmtune::tickSchedule(1, 1).interruptsPerTick;
  }
  fs::remove_all(dir);
  state.counters["interrupts_per_s"] =
      benchmark::Counter(static_cast<double>(interrupts), benchmark::Counter::kIsRate);
  state.counters["song_s_per_s"] = benchmark::Counter(
      kSongSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(silentSong)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
