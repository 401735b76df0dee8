#pragma once
// The timbre bank: a file of instrument definitions, read whole before playback so that the
// sequencer's lookups inside the timer interrupt never touch the disk.
//
// File layout (16-bit words little-endian):
//   0    2 bytes     not interpreted
//   2    word        N, the number of timbres (at most 1008, so that the image fits 64 KB)
//   4    word        file offset of the first timbre record (6 + 9 N when they follow the index)
//   6    9 N bytes   names, zero-terminated and zero-padded, one per timbre
//   ...  56 N bytes  the timbre records at the record offset, in the order of the names
// The image held in memory is the first 6 + 65 N bytes of the file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fmtune/fm_driver.h"

namespace fmtune {

inline constexpr std::size_t kBankHeaderBytes = 6;
inline constexpr std::size_t kBankNameBytes = 9;
inline constexpr std::uint16_t kBankMaxTimbres = 1008;

struct TimbreBank {
  int file = -1;
  bool loaded = false;
  std::uint16_t imageSegment = 0;  // DOS block holding the image
  std::uint16_t imageBytes = 0;
};

std::optional<TimbreBank> bankOpen(const std::string& path);

enum class BankLoad {
  Loaded,
  NoMemory,   // no block for the image
  Empty,      // a file of no bytes
  Short,      // the file ends before the names and records its header counts
  Foreign,    // no bank: no whole header, more than 1008 timbres, or records outside the image
  MusicFile,  // a music file, most likely named in the bank's place
};
// Reads the image, after making sure that the file holds what its header promises. A music file
// is not taken for a bank of no timbres.
BankLoad bankLoad(TimbreBank& bank);
// By name when `name` is not empty (exact, case-sensitive), else by `number`; the record is
// copied out and `number` set to the timbre's position.
bool bankFind(std::string_view name, std::uint16_t& number, TimbreRecord& record,
              const TimbreBank& bank);
void bankClose(TimbreBank& bank);

// The loaded image (empty before bankLoad).
std::span<const std::uint8_t> bankImage(const TimbreBank& bank);

}  // namespace fmtune
