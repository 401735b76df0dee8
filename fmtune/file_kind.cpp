/*
 * Gathers a file's first bytes, its length and one later byte into a FileStart, then judges from
 * that record alone whether the file holds music or timbres. readFileStart has to fill the record
 * first; the other functions do no input. They compare the sizes a header announces with the real
 * file length, and a header that is not whole needs 0 bytes.
 */
#include "fmtune/file_kind.h"

#include "fmtune/bytes.h"
#include "fmtune/fm_driver.h"
#include "fmtune/music_file.h"
#include "fmtune/services.h"
#include "fmtune/timbre_bank.h"

namespace fmtune {

namespace {
constexpr int kFromStart = 0;
constexpr int kFromEnd = 2;
constexpr std::size_t kDataSizeOffset = 42;
constexpr std::size_t kCountOffset = 2;
constexpr std::size_t kRecordOffsetOffset = 4;
}  // namespace

bool readFileStart(int handle, FileStart& start) {
  start = FileStart{};
  std::int32_t end = dosSeek(handle, 0, kFromEnd);
  if (end < 0 || dosSeek(handle, 0, kFromStart) < 0) return false;
  start.fileBytes = static_cast<std::uint32_t>(end);
  int read = dosRead(handle, start.bytes);
  if (read < 0 || dosSeek(handle, 0, kFromStart) < 0) return false;
  start.length = static_cast<std::size_t>(read);
  // holdsMusic can judge only once bytes, length and fileBytes are set. Its answer also ensures
  // that the byte sought next lies inside the file.
  if (holdsMusic(start)) {
    std::array<std::uint8_t, 1> last{};
    if (dosSeek(handle, static_cast<std::int32_t>(musicBytesNeeded(start) - 1), kFromStart) < 0 ||
        dosRead(handle, last) != 1 || dosSeek(handle, 0, kFromStart) < 0) {
      return false;
    }
    start.lastDataByte = last[0];
  }
  return true;
}

std::uint32_t musicBytesNeeded(const FileStart& start) {
  if (start.length < kMusicHeaderBytes) return 0;
  return kMusicHeaderBytes + le16(start.head(), kDataSizeOffset);
}

bool holdsMusic(const FileStart& start) {
  std::uint32_t needed = musicBytesNeeded(start);
  return needed > kMusicHeaderBytes && start.fileBytes >= needed;
}

bool holdsSong(const FileStart& start) {
  return holdsMusic(start) && start.lastDataByte == kEndOfSong;
}

std::uint32_t bankBytesNeeded(const FileStart& start) {
  if (start.length < kBankHeaderBytes) return 0;
  return static_cast<std::uint32_t>(kBankHeaderBytes) +
         static_cast<std::uint32_t>(kBankNameBytes + kTimbreRecordBytes) *
             le16(start.head(), kCountOffset);
}

BankShape bankShape(const FileStart& start) {
  if (start.length < kBankHeaderBytes) return BankShape::Foreign;
  std::uint16_t count = le16(start.head(), kCountOffset);
  std::uint32_t image = bankBytesNeeded(start);
  std::uint32_t recordsEnd =
      le16(start.head(), kRecordOffsetOffset) + std::uint32_t{kTimbreRecordBytes} * count;
  // For 2 timbres the image is 6 + 65 x 2 = 136 bytes, and the records must end by byte 136. An
  // empty bank skips that test, having no records to place.
  if (count > kBankMaxTimbres || (count != 0 && recordsEnd > image)) return BankShape::Foreign;
  return start.fileBytes >= image ? BankShape::Whole : BankShape::Short;
}

bool holdsTimbres(const FileStart& start) {
  return bankShape(start) == BankShape::Whole && le16(start.head(), kCountOffset) != 0;
}

}  // namespace fmtune
