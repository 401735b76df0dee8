/*
 * Turns a register log into sound by advancing one chip through time: each entry first renders the
 * gap before its sample, then writes, and a tail follows the last write.
 */
#include "pc/opl2_replay.h"

#include <algorithm>
#include <array>

namespace pc {

namespace {

void renderUntil(Opl2& chip, std::int64_t sample, const OplSampleSink& sink) {
  std::array<std::int16_t, 4096> buffer{};
  while (chip.sampleIndex() < sample) {
    // The minimum is taken in 64 bits before narrowing: with 10000 samples to go the count is
    // 4096, with 1808 to go it is 1808.
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(
        sample - chip.sampleIndex(), static_cast<std::int64_t>(buffer.size())));
    const std::span<std::int16_t> piece(buffer.data(), count);
    chip.generate(piece);
    // The next pass overwrites the buffer, so a sink must copy whatever it keeps.
    sink(piece);
  }
}

}  // namespace

void playOplLogEntry(Opl2& chip, const OplLogEntry& entry, const OplSampleSink& sink) {
  renderUntil(chip, entry.sample, sink);
  chip.writeRegister(entry.reg, entry.value, entry.clock, entry.lead);
}

void playOplTail(Opl2& chip, std::int64_t tailSamples, const OplSampleSink& sink) {
  // A negative tail counts as 0 and renders nothing.
  renderUntil(chip, chip.sampleIndex() + std::max<std::int64_t>(tailSamples, 0), sink);
}

void playOplLog(Opl2& chip, std::span<const OplLogEntry> entries, std::int64_t tailSamples,
                const OplSampleSink& sink) {
  // Entries play in the order given, without sorting.
  for (const OplLogEntry& entry : entries) playOplLogEntry(chip, entry, sink);
  playOplTail(chip, tailSamples, sink);
}

std::vector<std::int16_t> renderOplLog(std::span<const OplLogEntry> entries,
                                       std::int64_t tailSamples) {
  Opl2 chip;
  std::vector<std::int16_t> out;
  playOplLog(chip, entries, tailSamples, [&out](std::span<const std::int16_t> piece) {
    out.insert(out.end(), piece.begin(), piece.end());
  });
  return out;
}

}  // namespace pc
