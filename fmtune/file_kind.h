#pragma once
// What a file is, from its first bytes and its length: a music file, a timbre bank, or neither.
// Neither format has a signature, so a file is taken for one when it holds what its header
// promises; the player uses this to tell a file of the other kind (the two names swapped on the
// command line) from a foreign or damaged one.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace fmtune {

// The most of a file's start either check reads: a music file's header.
inline constexpr std::size_t kFileStartBytes = 70;

struct FileStart {
  std::array<std::uint8_t, kFileStartBytes> bytes{};
  std::size_t length = 0;  // of bytes: the file's first bytes, up to kFileStartBytes
  std::uint32_t fileBytes = 0;
  // The last byte of the event data a music header announces, when the file holds it.
  std::optional<std::uint8_t> lastDataByte;
  std::span<const std::uint8_t> head() const { return std::span(bytes).first(length); }
};

// The start and the length of an open file (and the last byte of the event data its start
// announces as a music header); the file is left at offset 0. False when it cannot be read.
bool readFileStart(int handle, FileStart& start);

// The bytes a music file needs: its 70-byte header and the event data it announces (0 when the
// header is not whole).
std::uint32_t musicBytesNeeded(const FileStart& start);
// A whole music file with event data (bytes after the data are allowed).
bool holdsMusic(const FileStart& start);
// A whole music file whose event data ends with the end of the song, as a song does: the
// stronger sign, for telling a music file named as the bank from a damaged bank.
bool holdsSong(const FileStart& start);

enum class BankShape {
  Whole,    // a header, the count's names and records, the records inside the image
  Short,    // a sound header whose names and records the file does not hold
  Foreign,  // no header, more than 1008 timbres, or records placed outside the image
};
BankShape bankShape(const FileStart& start);
// The bytes of a bank's image, 6 + 65 N (0 without a whole header).
std::uint32_t bankBytesNeeded(const FileStart& start);
// A whole bank with at least one timbre.
bool holdsTimbres(const FileStart& start);

}  // namespace fmtune
