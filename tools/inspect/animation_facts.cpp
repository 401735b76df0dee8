/*
 * Gathers what the player knows about the open animation and prints it as text. animationFacts
 * reads the player's shared state, so an animation must have been opened before it is called. The
 * printing functions work from their arguments alone. printAnimation finishes with
 * printColourRanges, which can also be called by itself under another heading.
 */
#include "tools/inspect/animation_facts.h"

#include "showplay/anim/playback.h"

namespace inspect {

using namespace showplay;

AnimationFacts animationFacts() {
  const AnimFile& file = animFile();
  AnimationFacts facts;
  facts.header = file.header;
  facts.pageTable = file.pageTable;
  facts.largePageCount = file.largePageCount;
  facts.recordTotal = file.recordTotal;
  facts.framesToPlay = file.framesToPlay;
  facts.rate = playbackState().rate;
  facts.ranges = currentCycleRanges();
  return facts;
}

// A rate of 8192 is half a step a tick: 18.2065 ticks a second give about 9.10 steps.
double stepsPerSecond(std::uint16_t rate) {
  // The BIOS tick: 65536 timer clocks.
  return rate * (1193182.0 / 65536.0) / 16384.0;
}

// The valid flag counts only when the header claims a wrap delta at all.
const char* wrapDeltaText(const AnimHeader& header) {
  if (header.hasWrapDelta == 0) return "none";
  return header.wrapDeltaValid != 0 ? "valid" : "present, not played";
}

void printFileLine(std::FILE* out, const std::string& name, std::uintmax_t bytes) {
  std::fprintf(out, "file: %s (%ju bytes)\n", name.c_str(), bytes);
}

void printColourRanges(std::FILE* out, const CycleRanges& ranges, const std::string& heading) {
  int active = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const CycleRange& r = ranges[i];
    if (!rangeTakesPart(r)) continue;
    // The heading waits for the first range that takes part, so it never stands over an empty
    // list. Ranges keep their slot numbers, so the numbers may have gaps.
    if (active++ == 0) std::fprintf(out, "%s:\n", heading.c_str());
    std::fprintf(out, "  range %zu: colours %u-%u, rate %u (%.2f steps a second)%s\n", i, r.low,
                 r.high, r.rate, stepsPerSecond(r.rate), (r.flags & 2) ? ", reverse" : "");
  }
  if (active == 0) std::fprintf(out, "colour cycling: none\n");
}

void printAnimation(std::FILE* out, const AnimationFacts& facts) {
  const AnimHeader& h = facts.header;
  std::fprintf(out, "size: %u x %u\n", h.width, h.height);
  // The rate is the one playback uses, not the header's, hence the note when the file itself says
  // 0.
  std::fprintf(out, "rate: %u frames per second%s\n", facts.rate,
               h.framesPerSecond == 0 ? " (file says 0)" : "");
  std::fprintf(out, "frames: %u in all, %u a pass; wrap delta: %s\n",
               static_cast<unsigned>(h.frameCount & 0xFFFF), facts.framesToPlay, wrapDeltaText(h));
  std::fprintf(out, "records: %u\n", facts.recordTotal);
  std::fprintf(out, "large pages: %u\n", facts.largePageCount);
  // largePageCount must not exceed pageTableRows, the length of the array indexed here.
  for (std::uint16_t k = 0; k < facts.largePageCount; ++k) {
    const PageTableEntry& row = facts.pageTable[k];
    std::fprintf(out, "  page %u: %u records from %u, %u bytes\n", k, row.recordCount,
                 row.firstRecord, row.byteCount);
  }
  printColourRanges(out, facts.ranges,
                    h.videoFrameRates != 0
                        ? "colour cycling (rates given per video frame, shown converted)"
                        : "colour cycling");
}

}  // namespace inspect
