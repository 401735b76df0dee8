// Writer of fmtune's timbre banks: the fixture builder of the tests and the sample show's bank
// maker.
//
//   formats::Timbre piano;
//   piano.name = "piano";
//   piano.modulator[formats::opMult] = 1;
//   formats::BankFile bank;
//   bank.timbres = {piano, organ};
//   std::vector<std::uint8_t> file = formats::serializeBank(bank);
//
// The count and the record offset are worked out unless a test sets its own; the records follow
// the name index directly unless told otherwise (a gap of zero bytes fills the space between).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace formats {

inline constexpr std::size_t bankHeaderBytes = 6;
inline constexpr std::size_t bankNameBytes = 9;
inline constexpr std::size_t timbreRecordBytes = 56;

// The 13 operator values in the order the record holds them.
enum OperatorValue : int {
  opKsl = 0,
  opMult,
  opFeedback,
  opAttack,
  opSustain,
  opEg,
  opDecay,
  opRelease,
  opTotal,
  opAm,
  opVib,
  opKsr,
  opFm,
  operatorValues
};
using OperatorValues = std::array<std::uint16_t, operatorValues>;

struct Timbre {
  std::string name;  // at most 8 characters are kept, zero-padded to 9 bytes
  OperatorValues modulator{};
  OperatorValues carrier{};
  std::uint16_t modulatorWave = 0;
  std::uint16_t carrierWave = 0;
};

// The 56-byte record: 28 little-endian words.
std::array<std::uint8_t, timbreRecordBytes> timbreRecord(const Timbre& timbre);

struct BankFile {
  std::array<std::uint8_t, 2> leadBytes{1, 0};  // not read by the player
  std::vector<Timbre> timbres;
  std::optional<std::uint16_t> count;         // default: timbres.size()
  std::optional<std::uint16_t> recordOffset;  // default: right after the name index
};

std::vector<std::uint8_t> serializeBank(const BankFile& bank);

}  // namespace formats
