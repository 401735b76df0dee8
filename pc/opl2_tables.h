// The YM3812's constant tables: the two ROMs of its operator (a quarter sine in logarithmic form
// and a 2^x table that turns attenuation back into a linear amplitude), the frequency multiplier,
// the key scale level table and the envelope generator's step pattern. Each is computed once from
// its formula; the formula stands beside the table's accessor.
#pragma once

#include <array>
#include <cstdint>

namespace pc::opl2 {

// logSinTable[i] = round(-log2(sin((i + 0.5) * pi / 512)) * 256), i = 0..255.
// One quarter of a sine as attenuation in 1/256 octave steps (each step 6.02/256 dB). Entry 0 is
// 2137 (the quietest point next to the zero crossing), entry 255 is 0 (the crest).
const std::array<std::uint16_t, 256>& logSinTable();

// expTable[i] = 2 * round(1024 * 2^((255 - i) / 256)), i = 0..255.
// The chip stores round(1024 * (2^(j/256) - 1)) as a 10-bit ROM read at j = 255 - i and adds the
// implied 1024; the doubled value is what leaves the operator before the shift by the integer part
// of the attenuation. Entry 0 is 4084, the largest magnitude an operator can give.
const std::array<std::uint16_t, 256>& expTable();

// The four waveforms of the OPL2 over one 10-bit phase, as the logarithmic attenuation of each
// point (logSinTable, or kWaveSilent where the wave has no output) plus kWaveNegative on the
// negative half:
//   0 sine: both halves.           1 half sine: negative half silent.
//   2 absolute sine: both halves positive.
//   3 quarter sine: the rising quarters of the absolute sine, the falling ones silent.
// An attenuation of 0xC00 or more (12 halvings of 4084) leaves nothing, so 0xC00 stands for
// silence and the envelope's part is capped there too.
inline constexpr std::uint16_t kWaveSilent = 0xC00;
inline constexpr int kMaxAttenuation = 0xC00;
inline constexpr std::uint16_t kWaveNegative = 0x1900;  // above 0xC00 + 0xC00
using WaveTable = std::array<std::uint16_t, 1024>;
const std::array<WaveTable, 4>& waveTables();

// outputTable[point + attenuation]: what the operator puts out for a wave point and an
// attenuation (0..kMaxAttenuation, 8 steps per 0.1875 dB envelope step): the exp ROM and the
// shifter behind it, expTable[level & 0xFF] >> (level >> 8) for level = log part + attenuation,
// and on the negative half its ones' complement, so that a silent operator gives 0 or -1.
inline constexpr int kOutputTableSize = 2 * kWaveNegative;
const std::array<std::int16_t, kOutputTableSize>& outputTable();

// multTableX2[MULT] = twice the frequency multiple of register 20h's MULT field:
// 1/2, 1, 2, ... 10, 10, 12, 12, 15, 15 (11, 13 and 14 are not on the chip).
inline constexpr std::array<std::uint8_t, 16> kMultTableX2 = {1,  2,  4,  6,  8,  10, 12, 14,
                                                              16, 18, 20, 20, 24, 24, 30, 30};

// kslTable[FNUM >> 6]: the key scale level of block 8 in 0.75 dB steps (the chip's ROM). The
// attenuation of a note, in 0.1875 dB envelope steps, is
//   max(0, 4 * kslTable[FNUM >> 6] - 32 * (8 - BLOCK))
// at 6 dB per octave, halved for 3 dB (KSL = 1) and quartered for 1.5 dB (KSL = 2).
inline constexpr std::array<std::uint8_t, 16> kKslTable = {0,  32, 40, 45, 48, 51, 53, 55,
                                                           56, 58, 59, 60, 61, 62, 63, 64};
// Right shift of the key scale level for the KSL field 0..3: off, 3 dB, 1.5 dB, 6 dB per octave.
inline constexpr std::array<std::uint8_t, 4> kKslShift = {8, 1, 2, 0};

// The envelope generator's step for one sample: egShift(rate, ...) is 0 (no step) or s in 1..3,
// which makes the attenuation rise by 2^(s-1) (decay, sustain, release) or fall by
// (~level) >> (4 - s) (attack). `rate` is the effective rate 0..63 (4 * R + key scale, R > 0;
// 0 when R is 0). The chip's global counter gives three values each sample:
//   egOddSample: the counter moves on every other sample; rates below 48 step only on those;
//   egAdd: 1 + the number of trailing zero bits of the counter (0 when its low 13 bits are 0);
//   counterLow: the counter's two low bits, which pick the pattern of rates 48 and up.
// Rates below 48: step when rateHi + egAdd is 12, or 13 with rateLow bit 1, or 14 with rateLow
// bit 0 -- so rate 4 * h + l steps (4 + l) / 4 times per 2^(13 - h) samples. Rates 48 and up
// step every sample with s = (rateHi & 3) + kEgIncrementStep[rateLow][counterLow] (at most 3), or
// s = 1 on odd samples where that is 0. Rate 4 * h + l therefore moves the level by
// (4 + l) * 2^h / 2^15 steps per sample all the way up (rate 4: one step per 4096 samples); rates
// 60-63 (rateHi 15) also make the attack instant.
inline constexpr std::array<std::array<std::uint8_t, 4>, 4> kEgIncrementStep = {
    {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}}};
inline constexpr int kEgAddStates = 14;  // egAdd 0..13
inline constexpr int kEgRates = 64;
using EgShiftRow = std::array<std::uint8_t, kEgRates>;
// egShiftRows()[odd][egAdd][counterLow][rate] = the step shift above; all 2 x 14 x 4 rows are
// computed once.
using EgShiftRows = std::array<std::array<std::array<EgShiftRow, 4>, kEgAddStates>, 2>;
const EgShiftRows& egShiftRows();
std::uint8_t egShift(int rate, bool egOddSample, int egAdd, int counterLow);

// The noise register of the rhythm section: 23 bits, shifted right with bit 0 xor bit 14 coming
// in at bit 22 (x^23 + x^14 + 1); it starts at 1 and moves once per slot, 18 times per sample.
constexpr std::uint32_t noiseStep(std::uint32_t noise) {
  return (noise >> 1) | (((noise ^ (noise >> 14)) & 1) << 22);
}
// Nine moves at once: the nine bits that come in are bits 0-8 xor bits 14-22 of the old value.
constexpr std::uint32_t noiseStep9(std::uint32_t noise) {
  const std::uint32_t fresh = (noise ^ (noise >> 14)) & 0x1FF;
  return (noise >> 9) | (fresh << 14);
}

// One sample, 18 moves, straight from the old value: the first nine fresh bits f1 are bits 0-8 of
// noise ^ noise >> 14; the next nine are bits 0-8 of (noise >> 9) ^ f1, since after nine moves
// the register's bits 14-22 are f1. Two dependent steps of noiseStep9 become one.
constexpr std::uint32_t noiseStep18(std::uint32_t noise) {
  const std::uint32_t fresh1 = (noise ^ (noise >> 14)) & 0x1FF;
  const std::uint32_t fresh2 = ((noise >> 9) ^ fresh1) & 0x1FF;
  return (noise >> 18) | (fresh1 << 5) | (fresh2 << 14);
}

// The noise register after 64 samples (1152 moves) at once. Each move is linear over GF(2), so
// the jump is a 23 x 23 bit matrix: column j is where bit j alone ends up.
std::uint32_t noiseJump64Samples(std::uint32_t noise);
// The noise register after any number of samples (samples >= 0), in constant time: the register
// comes back to every state after 2^23 - 1 moves, so only the moves modulo that period count, and
// they are made by at most 23 matrices of 2^k moves, each the square of the one before.
std::uint32_t noiseJumpSamples(std::uint32_t noise, std::int64_t samples);

}  // namespace pc::opl2
