// The register log reader. Every input is read; a log that reads is written back and read again
// (it must give the same entries), and its first writes are played on a chip, with the samples
// bounded so that a log naming a far sample does not run for ever.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "pc/opl2.h"
#include "pc/opl2_log.h"
#include "pc/opl2_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const pc::OplLogReadResult read = pc::parseOplLog(text);
  if (!read.ok()) {
    if (read.error.empty() || !read.entries.empty()) std::abort();
    return 0;
  }
  std::ostringstream written;
  pc::OplLogWriter writer(written);
  for (const pc::OplLogEntry& entry : read.entries) writer.write(entry);
  const pc::OplLogReadResult again = pc::parseOplLog(written.str());
  if (!again.ok() || again.entries != read.entries) std::abort();

  std::vector<pc::OplLogEntry> playable;
  for (const pc::OplLogEntry& entry : read.entries) {
    if (entry.sample > 20000 || playable.size() == 256) break;
    playable.push_back(entry);
  }
  pc::Opl2 chip;
  pc::playOplLog(chip, playable, 64, [](std::span<const std::int16_t>) {});
  chip.skip(100000);
  return 0;
}
