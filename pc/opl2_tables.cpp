/*
 * Computes the operator's lookup tables and the envelope step pattern, and moves the noise
 * register over long spans. Each table is built on the first call of its accessor and kept in a
 * function-local static; the output and wave tables fetch the ROM they need through its accessor,
 * so the tables can be asked for in any order. The noise jumps keep bit matrices the same way,
 * made by stepping single bits, since the register's moves are linear.
 */
#include "pc/opl2_tables.h"

#include <cmath>
#include <numbers>

namespace pc::opl2 {

namespace {

std::array<std::uint16_t, 256> makeLogSinTable() {
  std::array<std::uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    // The half step keeps the sine above 0 at i = 0, where the logarithm would otherwise be
    // infinite.
    const double x = std::sin((i + 0.5) * std::numbers::pi / 512.0);
    table[i] = static_cast<std::uint16_t>(std::lround(-std::log2(x) * 256.0));
  }
  return table;
}

std::array<std::uint16_t, 256> makeExpTable() {
  std::array<std::uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<std::uint16_t>(2 * std::lround(1024.0 * std::exp2((255 - i) / 256.0)));
  }
  return table;
}

std::array<std::int16_t, kOutputTableSize> makeOutputTable() {
  const auto& exp = expTable();
  std::array<std::int16_t, kOutputTableSize> table{};
  for (int index = 0; index < kOutputTableSize; ++index) {
    const bool negative = index >= kWaveNegative;
    const int level = negative ? index - kWaveNegative : index;
    // Each 256 of level halves the magnitude: level 0 gives 4084, level 0x100 gives 2042, and
    // level 0xBFF still gives 2048 >> 11 = 1.
    const int magnitude = level < 0xC00 ? exp[level & 0xFF] >> (level >> 8) : 0;
    table[index] = static_cast<std::int16_t>(negative ? ~magnitude : magnitude);
  }
  return table;
}

// Phase bit 9 is the half, bit 8 the quarter; the second quarter of each half runs the ROM
// backwards.
std::array<WaveTable, 4> makeWaveTables() {
  const auto& logSin = logSinTable();
  std::array<WaveTable, 4> tables{};
  for (int phase = 0; phase < 1024; ++phase) {
    const bool secondHalf = (phase & 0x200) != 0;
    const bool secondQuarter = (phase & 0x100) != 0;
    // Inverting the low bits mirrors the quarter: phase 0x100 reads entry 255, phase 0x1FF entry
    // 0.
    const std::uint16_t quarterPoint = logSin[secondQuarter ? (~phase & 0xFF) : (phase & 0xFF)];
    tables[0][phase] = secondHalf ? quarterPoint + kWaveNegative : quarterPoint;
    tables[1][phase] = secondHalf ? kWaveSilent : quarterPoint;
    tables[2][phase] = quarterPoint;
    tables[3][phase] = secondQuarter ? kWaveSilent : logSin[phase & 0xFF];
  }
  return tables;
}

EgShiftRows makeEgShiftRows() {
  EgShiftRows rows{};
  for (int odd = 0; odd < 2; ++odd) {
    for (int add = 0; add < kEgAddStates; ++add) {
      for (int low = 0; low < 4; ++low) {
        for (int rate = 0; rate < kEgRates; ++rate) {
          rows[odd][add][low][rate] = egShift(rate, odd != 0, add, low);
        }
      }
    }
  }
  return rows;
}

std::array<std::uint32_t, 23> makeNoiseJump() {
  std::array<std::uint32_t, 23> columns{};
  for (int bit = 0; bit < 23; ++bit) {
    std::uint32_t noise = 1u << bit;
    for (int move = 0; move < 64 * 18; ++move) noise = noiseStep(noise);
    columns[bit] = noise;
  }
  return columns;
}

using NoiseMatrix = std::array<std::uint32_t, 23>;

std::uint32_t applyNoiseMatrix(const NoiseMatrix& columns, std::uint32_t noise) {
  std::uint32_t result = 0;
  for (int bit = 0; bit < 23; ++bit) {
    // 0u - 1 is all ones and 0u - 0 is zero, so a column joins the sum only where its noise bit is
    // set; xor is addition over GF(2).
    result ^= columns[bit] & (0u - ((noise >> bit) & 1u));
  }
  return result;
}

constexpr std::uint32_t kNoisePeriodMoves = (1u << 23) - 1;

// Row k: the matrix of 2^k moves.
std::array<NoiseMatrix, 23> makeNoisePowers() {
  std::array<NoiseMatrix, 23> powers{};
  for (int bit = 0; bit < 23; ++bit) powers[0][bit] = noiseStep(1u << bit);
  for (std::size_t k = 1; k < powers.size(); ++k) {
    for (int bit = 0; bit < 23; ++bit) {
      // Sending each column of the matrix before through that same matrix squares it, which
      // doubles the moves.
      powers[k][bit] = applyNoiseMatrix(powers[k - 1], powers[k - 1][bit]);
    }
  }
  return powers;
}

}  // namespace

std::uint32_t noiseJump64Samples(std::uint32_t noise) {
  static const NoiseMatrix columns = makeNoiseJump();
  return applyNoiseMatrix(columns, noise);
}

std::uint32_t noiseJumpSamples(std::uint32_t noise, std::int64_t samples) {
  static const std::array<NoiseMatrix, 23> powers = makeNoisePowers();
  // Reducing before the multiplication keeps the product from overflowing at large sample counts.
  // One sample gives 18 moves, binary 10010, so the loop applies the matrices of 2 and 16 moves;
  // their order does not matter, as all are powers of one matrix.
  const auto moves = static_cast<std::uint32_t>(static_cast<std::uint64_t>(samples) %
                                                kNoisePeriodMoves * 18 % kNoisePeriodMoves);
  for (std::size_t k = 0; k < powers.size(); ++k) {
    if ((moves >> k) & 1u) noise = applyNoiseMatrix(powers[k], noise);
  }
  return noise;
}

const std::array<std::uint16_t, 256>& logSinTable() {
  static const std::array<std::uint16_t, 256> table = makeLogSinTable();
  return table;
}

const std::array<std::uint16_t, 256>& expTable() {
  static const std::array<std::uint16_t, 256> table = makeExpTable();
  return table;
}

const std::array<std::int16_t, kOutputTableSize>& outputTable() {
  static const std::array<std::int16_t, kOutputTableSize> table = makeOutputTable();
  return table;
}

const std::array<WaveTable, 4>& waveTables() {
  static const std::array<WaveTable, 4> tables = makeWaveTables();
  return tables;
}

std::uint8_t egShift(int rate, bool egOddSample, int egAdd, int counterLow) {
  if (rate < 4) return 0;  // a rate field of 0 never steps, whatever the key scale adds
  const int rateHi = rate >> 2;
  const int rateLow = rate & 3;
  if (rateHi < 12) {
    if (!egOddSample) return 0;
    // With egAdd 0 there is no step, as rateHi is at most 11 here. Rate 42 (rateHi 10, rateLow 2)
    // steps at egAdd 2 and 3 but not at 4.
    switch (rateHi + egAdd) {
      case 12:
        return 1;
      case 13:
        return (rateLow >> 1) & 1;
      case 14:
        return rateLow & 1;
      default:
        return 0;
    }
  }
  // Rate 61 at counterLow 0 gives 3 + 1 = 4, cut back to 3; rate 48 gives 0, which becomes 1 on
  // odd samples only.
  int shift = (rateHi & 3) + kEgIncrementStep[rateLow][counterLow & 3];
  if (shift & 4) shift = 3;
  if (shift == 0) shift = egOddSample ? 1 : 0;
  return static_cast<std::uint8_t>(shift);
}

const EgShiftRows& egShiftRows() {
  static const EgShiftRows rows = makeEgShiftRows();
  return rows;
}

}  // namespace pc::opl2
