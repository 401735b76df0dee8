/*
 * Walks the chunks of an IFF file on top of one shared read buffer. iffReadFile measures the file,
 * reads the first group's header and gives the context to the client's handler, which can enter
 * the group, step from chunk to chunk and read their data; leaving the group carries the progress
 * back to its parent. The buffer and the fixed contexts belong to the run's IffReaderState, so one
 * file is read at a time. beginBufferedRead comes before the walk and endBufferedRead after it;
 * with no buffer, reads go straight to DOS.
 */
#include "showplay/picture/iff_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "pc/machine.h"
#include "pc/run_state.h"
#include "showplay/dos/services.h"

namespace showplay {

namespace {

// Indexed by the negated status.
constexpr std::array<std::string_view, 10> statusMessages{
    "",
    "",
    "",
    "DOS I/O error while reading",
    "Not an IFF file",
    "No such file",
    "Internal error while reading",
    "Bad IFF Form",
    "Short IFF chunk",
    "Mangled IFF file",
};

// Largest first; each must leave this much DOS memory for the rest of the show.
constexpr std::array<std::int32_t, 6> bufferSizes{16384, 8192, 4096, 2048, 1024, 512};
constexpr std::uint32_t memoryLeftFree = 4096;
constexpr std::int32_t firstFillBytes = 2048;
constexpr std::int32_t chunkHeaderBytes = 8;

BufferedReadState& buffer() {
  return iffReaderState().buffer;
}

// The buffer's bytes. A segment that names no block of the buffer's size is state left over from
// another machine: a program fault.
std::span<std::uint8_t> bufferBytes() {
  const BufferedReadState& b = buffer();
  std::span<std::uint8_t> block = pc::machine().dos().block(b.segment);
  if (block.size() < static_cast<std::size_t>(b.size)) {
    std::fprintf(stderr, "internal error: the IFF read buffer is not a DOS block\n");
    std::abort();
  }
  return block.first(static_cast<std::size_t>(b.size));
}

// The bytes are widened to unsigned before shifting, so the top one cannot overflow a signed int.
// An id whose fourth byte is 80h or more comes out negative, and iffNextChunk refuses it.
std::int32_t littleEndian32(const std::uint8_t* b) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
      static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

std::int32_t bigEndian32(const std::uint8_t* b) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
      static_cast<std::uint32_t>(b[2]) << 8 | static_cast<std::uint32_t>(b[3]));
}

bool isGroupId(std::int32_t id) {
  return id == idList || id == idForm || id == idProp || id == idCat;
}

// A status kept in the context, as the walk leaves it after a failed step.
std::int32_t failWith(IffContext& context, IffStatus status) {
  context.chunkId = status;
  return status;
}

}  // namespace

std::string_view iffStatusMessage(IffStatus status) {
  // The range is tested before the sign is turned, since the lowest 32-bit value has no positive
  // counterpart.
  if (status > 0 || status < -static_cast<IffStatus>(statusMessages.size() - 1)) return "";
  return statusMessages[static_cast<std::size_t>(-status)];
}

IffReaderState& iffReaderState() {
  return pc::RunState<IffReaderState>::get();
}

// --- Buffered reading ---

void beginBufferedRead() {
  BufferedReadState& b = buffer();
  // A block still held from an earlier begin is used again and just emptied.
  if (b.segment == 0) {
    for (std::int32_t size : bufferSizes) {
      std::uint16_t segment = dosAllocate(static_cast<std::uint32_t>(size));
      if (segment == 0) continue;
      // A probe: it is allocated to prove that enough memory remains and freed at once. If it
      // fails, the candidate buffer is given back and the next smaller size is tried. When even
      // 512 bytes fail, segment and size stay 0.
      std::uint16_t spare = dosAllocate(memoryLeftFree);
      if (spare != 0) {
        dosFree(spare);
        b.segment = segment;
        b.size = size;
        break;
      }
      dosFree(segment);
    }
  }
  b.fill = 0;
  b.position = 0;
}

void endBufferedRead() {
  BufferedReadState& b = buffer();
  dosFree(b.segment);
  // The size must return to 0 with the block gone, because that is what sends later reads past the
  // buffer.
  b = BufferedReadState{};
}

int bufferedRead(int handle, std::span<std::uint8_t> destination) {
  BufferedReadState& b = buffer();
  const std::size_t n = destination.size();
  // A request as large as the buffer goes straight to DOS, but not while bytes are unread: DOS is
  // already past those, and they would be lost.
  if (b.size == 0 || (b.position == b.fill && n >= static_cast<std::size_t>(b.size))) {
    return readFromHandle(handle, destination);
  }
  std::span<std::uint8_t> bytes = bufferBytes();
  std::size_t done = 0;
  while (done < n) {
    if (b.position == b.fill) {
      int got = readFromHandle(handle, bytes);
      if (got <= 0) {
        // Bytes copied before the refill failed are not reported: with 3 bytes left in the buffer
        // at the file's end, a request for 8 answers 0, not 3.
        b.fill = 0;
        b.position = 0;
        return got;
      }
      b.fill = got;
      b.position = 0;
    }
    std::size_t take = std::min(n - done, static_cast<std::size_t>(b.fill - b.position));
    std::memcpy(destination.data() + done, bytes.data() + b.position, take);
    done += take;
    b.position += static_cast<std::int32_t>(take);
  }
  return static_cast<int>(n);
}

int bufferedReadByte(int handle, std::uint8_t& destination) {
  BufferedReadState& b = buffer();
  if (b.position < b.fill) {
    destination = bufferBytes()[static_cast<std::size_t>(b.position++)];
    return 1;
  }
  return bufferedRead(handle, std::span<std::uint8_t>(&destination, 1));
}

void prefillBuffer(int handle, std::int32_t n) {
  BufferedReadState& b = buffer();
  // Filling while bytes are unread would overwrite them, so the call then does nothing.
  if (b.size == 0 || b.position != b.fill || n <= 0) return;
  int got =
      readFromHandle(handle, bufferBytes().first(static_cast<std::size_t>(std::min(n, b.size))));
  b.fill = got > 0 ? got : 0;
  b.position = 0;
}

std::int32_t bufferedSeek(int handle, std::int32_t offset, int whence) {
  BufferedReadState& b = buffer();
  // Held in 64 bits, because taking the unread bytes off a large backward move can pass the 32-bit
  // range.
  std::int64_t move = offset;
  if (b.size != 0) {
    std::int32_t unread = b.fill - b.position;
    // A short forward move stays inside the buffer and answers 0 instead of the file position, so
    // a caller can rely on the sign alone.
    if (whence == 1 && offset >= 0 && offset <= unread) {
      b.position += offset;
      return 0;
    }
    // DOS's file position is ahead of the reader by the bytes still unread.
    if (whence == 1) move -= unread;
    // The buffer is dropped, as its bytes no longer follow the new position. With 2048 bytes
    // filled and 100 consumed, a skip of 3000 becomes a DOS seek of 3000 - 1948 = 1052.
    b.position = b.fill;
  }
  if (move < std::numeric_limits<std::int32_t>::min()) return -1;
  return seekHandle(handle, static_cast<std::int32_t>(move), whence);
}

// --- Handle helpers ---

int readFromHandle(int handle, std::span<std::uint8_t> destination) {
  return dosRead(handle, destination);
}

int readExactFromHandle(int handle, std::span<std::uint8_t> destination) {
  return readFromHandle(handle, destination) == static_cast<int>(destination.size()) ? 0 : -1;
}

std::int32_t seekHandle(int handle, std::int32_t offset, int whence) {
  std::int32_t position = dosSeek(handle, offset, whence);
  // Asked even when a position came back, because an ignored critical error lets a failed seek
  // look like a good one.
  if (takeCriticalError() != 0) return -1;
  return position;
}

// --- Chunk reading ---

IffStatus iffBeginFile(int handle, IffContext& context, const IffHandlers& handlers) {
  context = IffContext{};
  context.handle = handle;
  // Just the address is kept, so the handlers must outlive the context.
  context.handlers = &handlers;
  if (handle <= 0) return FileMissing;
  // The seeks below go to DOS itself, so whatever the buffer held is no longer ahead of it.
  buffer().position = buffer().fill;
  // The seek to the end gives the length; the next one goes back to the start, where the context's
  // position of 0 expects DOS to be.
  std::int32_t length = seekHandle(handle, 0, 2);
  if (length < 0) return DiskFault;
  if (seekHandle(handle, 0, 0) < 0) return DiskFault;
  if (length < chunkHeaderBytes) return NotIffFile;
  context.end = length;
  return ReadOk;
}

IffStatus iffReadFile(int handle, const IffHandlers& handlers) {
  IffContext& file = iffReaderState().fileContext;
  IffStatus status = iffBeginFile(handle, file, handlers);
  if (status != ReadOk) return status;
  prefillBuffer(handle, firstFillBytes);
  std::int32_t id = iffNextChunk(file);
  // Only the file's first group is read. A slot without a handler refuses its kind of group.
  IffGroupHandler handler = nullptr;
  if (id == idForm) handler = handlers.form;
  if (id == idList) handler = handlers.list;
  if (id == idCat) handler = handlers.cat;
  std::int32_t result = id;
  // An id of 0 or below is already the failure status and passes through without a handler being
  // called.
  if (id > 0) result = handler != nullptr ? handler(file) : FormRejected;
  iffLeaveGroup(file);
  return result > 0 ? NotIffFile : result;
}

IffStatus iffEnterGroup(IffContext& parent, IffContext& context) {
  context = IffContext{};
  context.parent = &parent;
  context.handlers = parent.handlers;
  context.handle = parent.handle;
  context.position = parent.position;
  // The group ends where the parent's current chunk ends. For a FORM of size 100 at offset 0, the
  // parent stands at 12 with the 4 type bytes read, so the end is 12 + 100 - 4 = 108. An odd end
  // is refused, since chunks are padded to even lengths.
  std::int64_t end = std::int64_t{parent.position} + parent.chunkSize - parent.chunkBytesRead;
  if (end > parent.end || end % 2 != 0) return FileMangled;
  context.end = static_cast<std::int32_t>(end);
  return ReadOk;
}

void iffLeaveGroup(IffContext& context) {
  if (context.parent == nullptr) return;
  // The bytes the group consumed count as read in the parent's chunk, so the parent's next step
  // skips just the rest. This needs the parent's old position and must come before the line that
  // replaces it.
  context.parent->chunkBytesRead += context.position - context.parent->position;
  context.parent->position = context.position;
}

IffStatus iffSkipBytes(IffContext& context, std::int32_t n) {
  if (n <= 0) return ReadOk;
  if (bufferedSeek(context.handle, n, 1) < 0) return FileMangled;
  context.position += n;
  return ReadOk;
}

std::int32_t iffNextChunk(IffContext& context) {
  // What is left of the current chunk, its pad byte included: size 5 with 2 bytes read leaves 5 +
  // 1 - 2 = 4. In a fresh context all the terms are 0 and nothing is skipped.
  std::int64_t rest =
      std::int64_t{context.chunkSize} + (context.chunkSize & 1) - context.chunkBytesRead;
  if (rest > std::numeric_limits<std::int32_t>::max()) return failWith(context, FileMangled);
  IffStatus skipped = iffSkipBytes(context, static_cast<std::int32_t>(rest));
  if (skipped != ReadOk) return failWith(context, skipped);

  // Set ahead, so that the return for a remainder under 8 bytes leaves its status in the context
  // too.
  context.chunkId = FileMangled;
  context.subType = 0;
  context.chunkBytesRead = 0;
  std::int32_t left = context.end - context.position;
  if (left == 0) {
    context.chunkSize = 0;
    return failWith(context, GroupEnd);
  }
  // The remainder can also be -1 here, when an odd last chunk has its pad byte outside the group.
  if (left < chunkHeaderBytes) {
    context.chunkSize = left;
    return FileMangled;
  }

  std::array<std::uint8_t, chunkHeaderBytes> header{};
  int got = bufferedRead(context.handle, header);
  if (got == -1) return failWith(context, DiskFault);
  // A short read here can only be the file's end arriving early.
  if (got != chunkHeaderBytes) return failWith(context, FileMangled);
  context.chunkId = littleEndian32(header.data());
  context.chunkSize = bigEndian32(header.data() + 4);

  if (context.parent == nullptr && context.chunkId != idList && context.chunkId != idForm &&
      context.chunkId != idCat) {
    return failWith(context, NotIffFile);
  }
  context.position += chunkHeaderBytes;
  left -= chunkHeaderBytes;
  if (context.chunkId <= 0) return failWith(context, FileMangled);
  // A length of 80000000h or more reads as negative and is refused like one that runs past the
  // group.
  if (context.chunkSize < 0 || context.chunkSize > left) {
    context.chunkSize = left;
    return failWith(context, FileMangled);
  }
  if (isGroupId(context.chunkId)) {
    // The type is read as chunk data, so it counts in chunkBytesRead, and a group shorter than 4
    // bytes ends as ChunkTooShort.
    std::array<std::uint8_t, 4> type{};
    IffStatus status = iffReadChunkData(context, type, 4);
    if (status != ReadOk) return failWith(context, status);
    context.subType = littleEndian32(type.data());
  }
  return context.chunkId;
}

std::int32_t iffNextChunkInForm(IffContext& context) {
  std::int32_t id = iffNextChunk(context);
  if (id == idProp) return failWith(context, FileMangled);
  return id;
}

IffStatus iffReadChunkData(IffContext& context, std::span<std::uint8_t> destination,
                           std::int32_t n) {
  if (n < 0 || static_cast<std::size_t>(n) > destination.size()) return InternalFault;
  // Measured against the chunk, so a read cannot run on into the next chunk's header.
  if (n > context.chunkSize - context.chunkBytesRead) return ChunkTooShort;
  if (n == 0) return ReadOk;
  int got = bufferedRead(context.handle, destination.first(static_cast<std::size_t>(n)));
  if (got == -1) return DiskFault;
  // 0 is the file's end; a short count, from a read that went straight to DOS, is the same.
  if (got != n) return FileMangled;
  context.position += n;
  context.chunkBytesRead += n;
  return ReadOk;
}

}  // namespace showplay
