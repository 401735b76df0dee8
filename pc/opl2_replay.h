// Plays a register log on a chip: renders up to each write's sample, then writes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pc/opl2.h"
#include "pc/opl2_log.h"

namespace pc {

using OplSampleSink = std::function<void(std::span<const std::int16_t>)>;

// One write of a log on `chip`: the output up to its sample, then the write. A write whose
// sample is already past takes effect at once.
void playOplLogEntry(Opl2& chip, const OplLogEntry& entry, const OplSampleSink& sink);
// What the chip plays for `tailSamples` more.
void playOplTail(Opl2& chip, std::int64_t tailSamples, const OplSampleSink& sink);

// Plays `entries` on `chip` from its current sample (a log's indexes count from the chip's reset)
// and then `tailSamples` more, handing the output to `sink` in pieces. Writes whose sample is
// already past take effect at once.
void playOplLog(Opl2& chip, std::span<const OplLogEntry> entries, std::int64_t tailSamples,
                const OplSampleSink& sink);

// The whole output of a log on a chip fresh from reset.
std::vector<std::int16_t> renderOplLog(std::span<const OplLogEntry> entries,
                                       std::int64_t tailSamples);

}  // namespace pc
