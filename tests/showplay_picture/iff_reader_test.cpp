// The IFF reader: the walk over groups and chunks, its statuses and their messages, and the
// buffered reading underneath.
#include "showplay/picture/iff_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "formats/iff_writer.h"
#include "tests/showplay_picture/picture_fixture.h"

namespace showplay::testing_support {
namespace {

TEST(IffStatusMessages, EachStatusHasItsMessage) {
  struct Case {
    IffStatus status;
    const char* message;
  };
  // The first three statuses are no failures and have no text. A chunk id shares its integer type
  // with the statuses, so it can be passed here too and gives the empty text.
  const Case cases[] = {
      {ReadOk, ""},
      {GroupEnd, ""},
      {ReadComplete, ""},
      {DiskFault, "DOS I/O error while reading"},
      {NotIffFile, "Not an IFF file"},
      {FileMissing, "No such file"},
      {InternalFault, "Internal error while reading"},
      {FormRejected, "Bad IFF Form"},
      {ChunkTooShort, "Short IFF chunk"},
      {FileMangled, "Mangled IFF file"},
      {-10, ""},  // outside the table
      {chunkIdOf("FORM"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(iffStatusMessage(c.status), c.message) << c.status;
}

TEST(IffChunkIds, FirstByteIsLeastSignificantAndTopBitMakesThemNegative) {
  // The letters are 46h, 4Fh, 52h and 4Dh; the first lands in the lowest byte.
  EXPECT_EQ(chunkIdOf("FORM"), 0x4D524F46);
  EXPECT_GT(chunkIdOf("PBM "), 0);
  // The fourth byte holds the sign. The walk takes a negative value for a status, so an id like
  // this cannot be told from one and counts as a mangled file below.
  EXPECT_LT(chunkIdOf("ABC\x80"), 0);
}

// Bytes of a chunk: id, big-endian size, data (with no pad added).
std::vector<std::uint8_t> chunk(std::string_view id, std::uint32_t size,
                                std::vector<std::uint8_t> data = {}) {
  // The size is a parameter of its own and is not checked against the data, so a case can state a
  // length that the bytes do not have.
  std::vector<std::uint8_t> out(id.begin(), id.end());
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(size >> shift));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a,
                                    const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
template <std::size_t N>
std::vector<std::uint8_t> bytes(const char (&text)[N]) {
  return {text, text + N - 1};  // zero bytes too, without the closing one
}

// A client that walks the FORM, noting each chunk id, and answers the status the walk ends with.
struct Walk {
  // Static because the handlers are static functions that get nothing but the context. walk()
  // clears it before each file.
  static inline std::string seen;
  static IffStatus form(IffContext& file) {
    seen += "FORM:";
    IffContext& inner = iffReaderState().formContext;
    // The inner context has to be set up from the file's context before chunks can be asked of it.
    IffStatus status = iffEnterGroup(file, inner);
    if (status != ReadOk) return status;
    for (;;) {
      std::int32_t id = iffNextChunkInForm(inner);
      // Ids are positive and statuses negative, so one test catches both the normal GroupEnd and
      // every failure.
      if (id < 0) return id;
      // Copies the id's bytes in memory order, which on a little-endian host is the order in the
      // file.
      seen.append(reinterpret_cast<const char*>(&id), 4);
      seen += ",";
    }
  }
  static IffStatus list(IffContext&) {
    // Stands in the first and third handler slots, so a CAT file leaves LIST here as well.
    seen += "LIST";
    return ReadComplete;
  }
};

class IffWalkTest : public PictureTest {
 protected:
  // Writes the bytes to a file, reads it with the Walk handlers and returns the status the reader
  // ends with. The ids met stay in Walk::seen. Buffering is ended before the handle is closed.
  IffStatus walk(const std::vector<std::uint8_t>& file) {
    writeBytes("w.iff", file);
    int handle = dosOpen("w.iff", 0);
    EXPECT_GT(handle, 0);
    Walk::seen.clear();
    static constexpr IffHandlers handlers{Walk::list, Walk::form, Walk::list};
    beginBufferedRead();
    IffStatus status = iffReadFile(handle, handlers);
    endBufferedRead();
    dosClose(handle);
    return status;
  }
};

TEST_F(IffWalkTest, EdgesOfTheContainer) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    IffStatus status;
    std::string seen;
  };
  // Takes 12 bytes: 8 of header, 3 of data and a pad byte that the size field does not count.
  const auto abcd = chunk("ABCD", 3, {1, 2, 3}) + bytes("\0");
  // A FORM's size is 4 for its type plus its whole chunks with their pads: 4 + 12 + 8 = 24 for
  // ABCD and the empty EFGH. In the chunk past the end, 4 + 8 + 2 leaves room for only 2 of its 4
  // data bytes. An empty seen means that no handler was called; FORM: alone means that the group
  // was entered but no chunk id was accepted.
  const std::vector<Case> cases = {
      {"7 bytes", bytes("FORM\0\0\0"), NotIffFile, ""},
      {"8 bytes, FORM of no type", chunk("FORM", 0), ChunkTooShort, ""},
      {"not a group first", chunk("ABCD", 4, bytes("ILBM")), NotIffFile, ""},
      {"PROP first", chunk("PROP", 4, bytes("ILBM")), NotIffFile, ""},
      {"FORM longer than the file", chunk("FORM", 100, bytes("ILBM")), FileMangled, ""},
      {"FORM of odd length, pad present", chunk("FORM", 5, bytes("ILBM")) + bytes("x\0"),
       FileMangled, "FORM:"},
      {"odd chunk and its pad, then the end",
       chunk("FORM", 4 + 12 + 8, bytes("ILBM")) + abcd + chunk("EFGH", 0), GroupEnd,
       "FORM:ABCD,EFGH,"},
      {"chunk past the end of the FORM",
       chunk("FORM", 4 + 8 + 2, bytes("ILBM")) + chunk("ABCD", 4, {1, 2, 3, 4}), FileMangled,
       "FORM:"},
      {"5 bytes left after the last chunk",
       chunk("FORM", 4 + 12 + 6, bytes("ILBM")) + abcd + bytes("12345\0"), FileMangled,
       "FORM:ABCD,"},
      {"id of four zeros",
       chunk("FORM", 4 + 8, bytes("ILBM")) + chunk(std::string_view("\0\0\0\0", 4), 0), FileMangled,
       "FORM:"},
      {"id with its top bit set", chunk("FORM", 4 + 8, bytes("ILBM")) + chunk("ABC\x80", 0),
       FileMangled, "FORM:"},
      {"negative chunk size", chunk("FORM", 4 + 8, bytes("ILBM")) + chunk("ABCD", 0x80000000u),
       FileMangled, "FORM:"},
      {"PROP inside a FORM", chunk("FORM", 4 + 12, bytes("ILBM")) + chunk("PROP", 4, bytes("ILBM")),
       FileMangled, "FORM:"},
      {"a nested group is a chunk",
       chunk("FORM", 4 + 12 + 12, bytes("ILBM")) + chunk("LIST", 4, bytes("ILBM")) + abcd, GroupEnd,
       "FORM:LIST,ABCD,"},
      {"LIST goes to its handler", chunk("LIST", 4, bytes("ILBM")), ReadComplete, "LIST"},
      {"CAT goes to its handler", chunk("CAT ", 4, bytes("ILBM")), ReadComplete, "LIST"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(walk(c.file), c.status) << c.name;
    EXPECT_EQ(Walk::seen, c.seen) << c.name;
  }
}

TEST_F(IffWalkTest, NoHandleIsNoSuchFile) {
  static constexpr IffHandlers handlers{Walk::list, Walk::form, Walk::list};
  // Both values are refused without a file being opened or buffering begun.
  EXPECT_EQ(iffReadFile(0, handlers), FileMissing);
  EXPECT_EQ(iffReadFile(-1, handlers), FileMissing);
}

TEST_F(IffWalkTest, ReadsPastTheChunkAreShortAndNegativeOnesImpossible) {
  // The file is 24 bytes: 8 of FORM header, 4 of type, 8 of ABCD header and 4 of data. The
  // positions checked below follow from this.
  writeBytes("w.iff", chunk("FORM", 4 + 12, bytes("ILBM")) + chunk("ABCD", 4, {1, 2, 3, 4}));
  int handle = dosOpen("w.iff", 0);
  // The test makes the reader's calls itself, so no handler is needed.
  static constexpr IffHandlers none{};
  IffContext& file = iffReaderState().fileContext;
  IffContext& form = iffReaderState().formContext;
  beginBufferedRead();
  ASSERT_EQ(iffBeginFile(handle, file, none), ReadOk);
  ASSERT_EQ(iffNextChunk(file), idForm);
  EXPECT_EQ(file.subType, chunkIdOf("ILBM"));
  EXPECT_EQ(file.chunkBytesRead, 4) << "the type counts as read";
  ASSERT_EQ(iffEnterGroup(file, form), ReadOk);
  EXPECT_EQ(form.end, 24);
  ASSERT_EQ(iffNextChunk(form), chunkIdOf("ABCD"));
  std::array<std::uint8_t, 8> data{};
  EXPECT_EQ(iffReadChunkData(form, data, -1), InternalFault);
  EXPECT_EQ(iffReadChunkData(form, data, 9), InternalFault) << "more than the destination holds";
  // The chunk has 4 bytes. The refused read takes none of them, because the read of 3 below still
  // starts at the first byte.
  EXPECT_EQ(iffReadChunkData(form, data, 5), ChunkTooShort);
  EXPECT_EQ(iffReadChunkData(form, data, 0), ReadOk);
  ASSERT_EQ(iffReadChunkData(form, data, 3), ReadOk);
  EXPECT_EQ(data[2], 3);
  // One byte is left of the four.
  EXPECT_EQ(iffReadChunkData(form, data, 2), ChunkTooShort);
  // The unread byte is skipped on the way to the next chunk, and position 24 is the end of the
  // group.
  EXPECT_EQ(iffNextChunk(form), GroupEnd);
  // Hands the progress made inside the group back to the file's context: 4 bytes of type and 12 of
  // chunk make the 16 below.
  iffLeaveGroup(form);
  EXPECT_EQ(file.position, 24);
  EXPECT_EQ(file.chunkBytesRead, 16) << "the whole FORM, its type and its chunks";
  endBufferedRead();
  dosClose(handle);
}

TEST_F(IffWalkTest, BufferedReadsAndSeeksDeliverTheFileInOrder) {
  std::vector<std::uint8_t> file(40000);
  // The second term adds one for every 256 bytes. Without it the pattern would repeat at that
  // distance and a seek that is off by whole blocks would go unnoticed.
  for (std::size_t i = 0; i < file.size(); ++i)
    file[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  writeBytes("b.bin", file);
  // By the rule of the next test these give a buffer of 16384 bytes, one of 512 and none at all.
  // The same reads have to give the same bytes in each case.
  for (std::uint32_t freeBytes : {600u * 1024, 4096u + 512 + 64, 1000u}) {
    leaveFreeBytes(freeBytes);
    int handle = dosOpen("b.bin", 0);
    beginBufferedRead();
    std::size_t at = 0;
    // A failed ASSERT leaves only this lambda, not the test, and at then stays where it was.
    auto expectRead = [&](std::size_t n) {
      std::vector<std::uint8_t> got(n);
      ASSERT_EQ(bufferedRead(handle, got), static_cast<int>(n)) << "at " << at;
      ASSERT_TRUE(std::equal(got.begin(), got.end(), file.begin() + static_cast<long>(at)))
          << "at " << at;
      at += n;
    };
    // at goes from 0 to 100, 150, 3150, 23150, 23151 and 39535, which leaves 465 bytes for the
    // last read. It has to be moved by hand after each seek and after the single byte.
    prefillBuffer(handle, 2048);
    expectRead(100);
    ASSERT_GE(bufferedSeek(handle, 50, 1), 0);  // inside the buffered bytes
    at += 50;
    expectRead(3000);
    ASSERT_GE(bufferedSeek(handle, 20000, 1), 0);  // beyond them
    at += 20000;
    std::uint8_t one = 0;
    ASSERT_EQ(bufferedReadByte(handle, one), 1);
    EXPECT_EQ(one, file[at++]);
    expectRead(16384);
    std::vector<std::uint8_t> rest(file.size() - at);
    EXPECT_EQ(bufferedRead(handle, rest), static_cast<int>(rest.size())) << freeBytes;
    at += rest.size();
    std::array<std::uint8_t, 100> more{};
    // The end of the file gives 0 bytes, not an error.
    EXPECT_EQ(bufferedRead(handle, more), 0) << freeBytes;
    EXPECT_EQ(bufferedReadByte(handle, one), 0) << freeBytes;
    endBufferedRead();
    EXPECT_EQ(iffReaderState().buffer.size, 0);
    dosClose(handle);
    boot();  // all the memory back for the next case
    // The fixture's segment was allocated before the boot, so the frame needs a new one.
    frameSegment_ = dosAllocate(pageBufferBytes);
  }
}

// 512 + 16 + 4096 bytes are just enough for a buffer of 512. With 16384 + 4096 the 16 bytes for
// the header are lacking, so the buffer falls to the next smaller size, 8192. Where not even 512
// fits, the size is 0 and reads go on without a buffer.
TEST_F(IffWalkTest, TheBufferIsTheLargestThatLeaves4096BytesFree) {
  struct Case {
    std::uint32_t freeBytes;
    std::int32_t bufferBytes;
  };
  // Each block costs one paragraph of arena header besides its own.
  for (Case c : {Case{600 * 1024, 16384}, Case{16384 + 4096, 8192}, Case{16384 + 16 + 4096, 16384},
                 Case{512 + 16 + 4096, 512}, Case{512 + 4096, 0}, Case{0, 0}}) {
    boot();
    leaveFreeBytes(c.freeBytes);
    beginBufferedRead();
    EXPECT_EQ(iffReaderState().buffer.size, c.bufferBytes) << c.freeBytes;
    endBufferedRead();
    // More paragraphs than DOS can have free, so the request fails and value is the size of the
    // largest free block. It is back to the full amount, rounded up to paragraphs, only if the
    // buffer was freed.
    EXPECT_EQ(pc::machine().dos().allocate(0xFFFF).value, (c.freeBytes + 15) / 16)
        << "all given back";
  }
}

}  // namespace
}  // namespace showplay::testing_support
