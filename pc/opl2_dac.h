// What left the sound card: not the chip's digital sum but the word the chip shifted out to the
// DAC beside it (a YM3014B) once a sample, and the level the DAC made of that word.
//
// The word is floating point: a 10-bit mantissa (its top bit the sign, 1 for positive) and a
// 3-bit exponent of 1 to 7. The chip takes the sum clipped to 16 bits and keeps the ten bits
// below the sum's run of leading sign bits, so each doubling of the level above 512 drops one
// more low bit: a sum of 16,384 or more keeps only its top ten bits, steps of 64. The DAC gives
// (mantissa - 512) x 2^(exponent - 1) on the scale of the sum; its data sheet adds half a step
// (half a unit of the quietest exponent, 32 units of the loudest), which 16 bits cannot carry and
// which is left out. So the level is the sum with its dropped bits cleared: 32,767 reaches the
// DAC as 32,704, -32,768 as itself, and every sum from -512 to 511 whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pc {

// What the hosts play and record of the chip: its digital sum (the default) or the DAC's level.
enum class FmOutput : std::uint8_t { Sum, Dac };

// "sum" or "dac".
std::optional<FmOutput> fmOutputNamed(std::string_view name);

// The level the DAC makes of the chip's sample `sum`.
std::int16_t opl2DacLevel(std::int16_t sum);

// Every sample turned into the DAC's level, in place.
void applyOpl2Dac(std::span<std::int16_t> samples);

}  // namespace pc
