// DOS lookups in big folders: a file opened by its DOS name in a folder of N long names that
// all cut to the same 8.3 name (each an alias ~N), and an ordinary 8.3 name beside them. Each
// folder is listed and aliased once while it stays unchanged, so a lookup costs about the same
// at any N.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

// A folder of `count` long names with one cut, and PLAIN.PCX; removed at the end.
class BigFolder {
 public:
  explicit BigFolder(int count) {
    std::string pattern = (fs::temp_directory_path() / "dos-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    for (int i = 0; i < count; ++i)
      std::ofstream(path_ / ("long picture " + std::to_string(i) + ".pcx"));
    std::ofstream(path_ / "plain.pcx");
    // A folder changed within the last second is listed again at each lookup: its change time
    // may not yet tell a change made in the same tick of the kernel's clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }
  ~BigFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void openAndClose(benchmark::State& state, const std::string& name) {
  BigFolder folder(static_cast<int>(state.range(0)));
  pc::MachineConfig config;
  config.dos.drives = {{'C', folder.path().string()}};
  config.dos.workingFolder = folder.path();
  pc::Machine machine(config);
  pc::Dos& dos = machine.dos();
  for (auto _ : state) {
    pc::DosResult r = dos.open(name, 0);
    if (r.carry()) {
      state.SkipWithError("not found");
      break;
    }
    dos.close(r.value);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OpenAnAliasAmongNClashingNames(benchmark::State& state) {
  openAndClose(state, "LONGPI~9.PCX");
}
BENCHMARK(BM_OpenAnAliasAmongNClashingNames)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond);

void BM_OpenAPlainNameBesideNClashingNames(benchmark::State& state) {
  openAndClose(state, "PLAIN.PCX");
}
BENCHMARK(BM_OpenAPlainNameBesideNClashingNames)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
