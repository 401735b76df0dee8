/*
 * Lays out a timbre bank as little-endian bytes: a six-byte header, an index of nine-byte names,
 * then one record per timbre. serializeBank sizes the buffer for header and index first, because
 * the default record offset is read from that size, and grows it as records are placed.
 */
#include "formats/bank_writer.h"

#include <algorithm>

namespace formats {

namespace {
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  if (out.size() < at + 2) out.resize(at + 2, 0);
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
}  // namespace

// Words 0 to 12 are the modulator, 13 to 25 the carrier, 26 and 27 the waves; carrier value 2 is
// word 15, bytes 30 and 31.
std::array<std::uint8_t, timbreRecordBytes> timbreRecord(const Timbre& timbre) {
  std::array<std::uint8_t, timbreRecordBytes> record{};
  auto word = [&](std::size_t index, std::uint16_t value) {
    record[index * 2] = static_cast<std::uint8_t>(value);
    record[index * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  for (std::size_t i = 0; i < operatorValues; ++i) {
    word(i, timbre.modulator[i]);
    word(13 + i, timbre.carrier[i]);
  }
  word(26, timbre.modulatorWave);
  word(27, timbre.carrierWave);
  return record;
}

std::vector<std::uint8_t> serializeBank(const BankFile& bank) {
  std::size_t n = bank.timbres.size();
  std::vector<std::uint8_t> out(bankHeaderBytes + bankNameBytes * n, 0);
  out[0] = bank.leadBytes[0];
  out[1] = bank.leadBytes[1];
  // An overridden count changes this field alone; the loops still go by n.
  put16(out, 2, bank.count.value_or(static_cast<std::uint16_t>(n)));
  auto recordOffset = bank.recordOffset.value_or(static_cast<std::uint16_t>(out.size()));
  put16(out, 4, recordOffset);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = bank.timbres[i].name;
    // The ninth byte stays zero from the initial fill, so a name is always terminated.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), bankNameBytes - 1),
                out.begin() + static_cast<std::ptrdiff_t>(bankHeaderBytes + bankNameBytes * i));
  }
  // Needed for an empty bank, where no record would extend the file to the offset.
  if (out.size() < recordOffset) out.resize(recordOffset, 0);
  for (std::size_t i = 0; i < n; ++i) {
    auto record = timbreRecord(bank.timbres[i]);
    std::size_t at = recordOffset + timbreRecordBytes * i;
    if (out.size() < at + timbreRecordBytes) out.resize(at + timbreRecordBytes, 0);
    std::copy(record.begin(), record.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

}  // namespace formats
