#pragma once
// The IFF reader: a walk over nested groups (FORM, LIST, CAT, PROP) of chunks, each a four-byte
// id, a 32-bit big-endian length and data padded to an even length; the buffered file reading
// that both picture readers use; and the status codes of every failure.
//
// Chunk ids and statuses travel in the same 32-bit value: an id is positive (its fourth byte is
// below 80h), a status is 0 or negative.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace showplay {

using IffStatus = std::int32_t;
inline constexpr IffStatus ReadOk = 0;
inline constexpr IffStatus GroupEnd = -1;       // no more chunks in this group
inline constexpr IffStatus ReadComplete = -2;   // the client has what it wanted; stop
inline constexpr IffStatus DiskFault = -3;      // DOS reported an error
inline constexpr IffStatus NotIffFile = -4;     // no FORM, LIST or CAT first; under 8 bytes
inline constexpr IffStatus FileMissing = -5;    // no file handle
inline constexpr IffStatus InternalFault = -6;  // an impossible request, or data a decoder
                                                // cannot handle
inline constexpr IffStatus FormRejected = -7;   // the client refuses the group
inline constexpr IffStatus ChunkTooShort = -8;  // a read past what the chunk has left
inline constexpr IffStatus FileMangled = -9;    // the file's structure is broken

// The message for a status, from a table indexed by the negated status; empty for 0 to -2 and
// for any value outside the table.
std::string_view iffStatusMessage(IffStatus status);

// A chunk id: the four bytes as they stand in the file, the first the least significant.
constexpr std::int32_t chunkIdOf(std::string_view text) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) |
      static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 8 |
      static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 16 |
      static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3])) << 24);
}
inline constexpr std::int32_t idForm = chunkIdOf("FORM");
inline constexpr std::int32_t idList = chunkIdOf("LIST");
inline constexpr std::int32_t idCat = chunkIdOf("CAT ");
inline constexpr std::int32_t idProp = chunkIdOf("PROP");

struct IffContext;
using IffGroupHandler = IffStatus (*)(IffContext& context);

// The client's handler for each kind of group; each gets the context whose current chunk is the
// group.
struct IffHandlers {
  IffGroupHandler list = nullptr;
  IffGroupHandler form = nullptr;
  IffGroupHandler cat = nullptr;
};

// One group being read; the file itself is the outermost group.
struct IffContext {
  IffContext* parent = nullptr;  // empty at file level
  const IffHandlers* handlers = nullptr;
  int handle = 0;
  std::int32_t position = 0;  // file offset of the next unread byte
  std::int32_t end = 0;       // where this group ends; the file length at file level
  std::int32_t chunkId = 0;   // the current chunk's id, or a status
  std::int32_t chunkSize = 0;
  std::int32_t subType = 0;         // a group chunk's type, else 0
  std::int32_t chunkBytesRead = 0;  // of the current chunk; a group's type counts
};

// --- Buffered reading: one buffered file at a time ---

struct BufferedReadState {
  std::uint16_t segment = 0;  // the DOS block, 0 when there is none
  std::int32_t size = 0;
  std::int32_t fill = 0;      // valid bytes in the buffer
  std::int32_t position = 0;  // of them already consumed
};

struct IffReaderState {
  BufferedReadState buffer;
  // The fixed storage of the walk: the file level and the FORM being read.
  IffContext fileContext;
  IffContext formContext;
};
IffReaderState& iffReaderState();

// Takes the largest buffer of 16384 down to 512 bytes that still leaves 4096 bytes of DOS
// memory free, or none; empties it.
void beginBufferedRead();
void endBufferedRead();
// n = destination.size(). n when all arrived, 0 when the file ended first, -1 on a DOS error;
// a read that bypasses the buffer answers what the DOS read answers.
int bufferedRead(int handle, std::span<std::uint8_t> destination);
// 1, or what bufferedRead answers for one byte.
int bufferedReadByte(int handle, std::uint8_t& destination);
// With the buffer empty, fills it with at most n bytes; an error or the file's end leave it
// empty.
void prefillBuffer(int handle, std::int32_t n);
// whence 0, 1 or 2 as for the DOS seek; negative on failure.
std::int32_t bufferedSeek(int handle, std::int32_t offset, int whence);

// --- Handle helpers over the DOS read and seek ---

// Up to destination.size() bytes; the count read or -1.
int readFromHandle(int handle, std::span<std::uint8_t> destination);
// 0 when exactly destination.size() bytes were read, else -1.
int readExactFromHandle(int handle, std::span<std::uint8_t> destination);
// The new position, or -1 when the seek failed or a critical error was recorded since the last
// look (which this clears).
std::int32_t seekHandle(int handle, std::int32_t offset, int whence);

// --- Chunk reading ---

// The file's first group handed to its handler; the handler's status.
IffStatus iffReadFile(int handle, const IffHandlers& handlers);
IffStatus iffBeginFile(int handle, IffContext& context, const IffHandlers& handlers);
IffStatus iffEnterGroup(IffContext& parent, IffContext& context);
void iffLeaveGroup(IffContext& context);
// Skips to the next chunk of the group and reads its header: its id, or a status.
std::int32_t iffNextChunk(IffContext& context);
// As iffNextChunk; a PROP inside a FORM is a broken file.
std::int32_t iffNextChunkInForm(IffContext& context);
// The next n bytes of the current chunk into the destination; n beyond the destination is refused
// like a negative n.
IffStatus iffReadChunkData(IffContext& context, std::span<std::uint8_t> destination,
                           std::int32_t n);
IffStatus iffSkipBytes(IffContext& context, std::int32_t n);

}  // namespace showplay
