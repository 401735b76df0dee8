#include "fmtune/timbre_bank.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "fmtune/bytes.h"
#include "fmtune/file_kind.h"
#include "fmtune/services.h"

namespace fmtune {

namespace {

// The player never writes to the bank: it is opened for reading only, so that a bank the user may
// not write (a read-only file, a read-only disk) still plays.
constexpr int kReadOnly = 0;
constexpr std::size_t kCountOffset = 2;
constexpr std::size_t kRecordOffsetOffset = 4;

// A name index entry as a string: up to its first zero byte, or all nine bytes without one.
std::string_view entryName(std::span<const std::uint8_t> image, std::size_t position) {
  const auto* first =
      reinterpret_cast<const char*>(image.data() + kBankHeaderBytes + kBankNameBytes * position);
  std::string_view entry(first, kBankNameBytes);
  return entry.substr(0, entry.find('\0'));
}

}  // namespace

std::optional<TimbreBank> bankOpen(const std::string& path) {
  TimbreBank bank;
  bank.file = dosOpen(path, kReadOnly);
  if (bank.file < 0) return std::nullopt;
  return bank;
}

BankLoad bankLoad(TimbreBank& bank) {
  FileStart start;
  if (!readFileStart(bank.file, start)) return BankLoad::Foreign;
  if (start.fileBytes == 0) return BankLoad::Empty;
  BankShape shape = bankShape(start);
  bool music = holdsSong(start);
  if (shape == BankShape::Foreign) return music ? BankLoad::MusicFile : BankLoad::Foreign;
  if (shape == BankShape::Short) return music ? BankLoad::MusicFile : BankLoad::Short;
  if (!holdsTimbres(start) && start.fileBytes > kBankHeaderBytes && music) {
    return BankLoad::MusicFile;
  }

  std::uint32_t size = bankBytesNeeded(start);
  std::uint16_t segment = dosAllocate(size);
  if (segment == 0) return BankLoad::NoMemory;
  std::span<std::uint8_t> image = dosBlock(segment).first(size);
  if (dosRead(bank.file, image) != static_cast<int>(size)) {
    dosFree(segment);
    return BankLoad::Short;
  }
  bank.imageSegment = segment;
  bank.imageBytes = static_cast<std::uint16_t>(size);
  bank.loaded = true;
  return BankLoad::Loaded;
}

std::span<const std::uint8_t> bankImage(const TimbreBank& bank) {
  if (!bank.loaded) return {};
  return dosBlock(bank.imageSegment).first(bank.imageBytes);
}

bool bankFind(std::string_view name, std::uint16_t& number, TimbreRecord& record,
              const TimbreBank& bank) {
  std::span<const std::uint8_t> image = bankImage(bank);
  if (image.size() < kBankHeaderBytes) return false;
  std::uint16_t count = le16(image, kCountOffset);
  std::uint16_t position = number;
  if (!name.empty()) {
    position = count;
    for (std::uint16_t i = 0; i < count; ++i) {
      if (entryName(image, i) == name) {
        position = i;
        break;
      }
    }
  }
  if (position >= count) return false;
  std::size_t at = le16(image, kRecordOffsetOffset) + std::size_t{kTimbreRecordBytes} * position;
  // bankLoad placed every record inside the image.
  if (at + kTimbreRecordBytes > image.size()) std::abort();
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), kTimbreRecordBytes, record.begin());
  number = position;
  return true;
}

void bankClose(TimbreBank& bank) {
  if (bank.file >= 0) dosClose(bank.file);
  if (bank.loaded) dosFree(bank.imageSegment);
  bank = TimbreBank{};
}

}  // namespace fmtune
