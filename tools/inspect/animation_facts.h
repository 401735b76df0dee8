#pragma once
// What an open animation holds, as the player's reader left it, and the lines that describe it
// (anmdump's, and showinfo's for an animation).
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "showplay/anim/anim_file.h"
#include "showplay/display/cycling.h"

namespace inspect {

struct AnimationFacts {
  showplay::AnimHeader header;
  std::array<showplay::PageTableEntry, showplay::pageTableRows> pageTable{};
  std::uint16_t largePageCount = 0;
  std::uint16_t recordTotal = 0;
  std::uint16_t framesToPlay = 0;
  std::uint16_t rate = 0;  // frames per second, as playback takes it
  showplay::CycleRanges ranges{};
};

// Taken from the open animation, the playback rate and the current colour ranges.
AnimationFacts animationFacts();

// Colour cycling steps a second at a stored rate: 16384 is one step a BIOS tick.
double stepsPerSecond(std::uint16_t rate);
// "valid", "present, not played" or "none".
const char* wrapDeltaText(const showplay::AnimHeader& header);

// "file: NAME (N bytes)".
void printFileLine(std::FILE* out, const std::string& name, std::uintmax_t bytes);
// The size, rate, frames, records, large pages and colour ranges, a line each.
void printAnimation(std::FILE* out, const AnimationFacts& facts);
// The ranges that cycle, one "  range N: ..." line each, under a heading line; `heading` is
// the text before the colon ("colour cycling").
void printColourRanges(std::FILE* out, const showplay::CycleRanges& ranges,
                       const std::string& heading);

}  // namespace inspect
