// DOS file handles: open modes, reads and their cost, seeks, the handle limit, standard output.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/pc/dos_fixture.h"

namespace pc {
namespace {

using testing::TempFolder;

// Exercises DOS file handles on host files in a temporary folder: opening under each access mode,
// reading, writing, seeking, running out of handles, the virtual time a read takes, and the
// standard handles. A call answers with a value or an error code, and the tests look at the value
// only where the call is expected to succeed. A handle keeps its own access mode and file pointer
// from open to close, and later steps in a test build on the pointer left by earlier ones. The
// bytesOf helper only views its text, so that text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(DosFiles, WriteAccessNeedsAFileTheHostLetsUsWrite) {
  TempFolder root;
  root.file("rw.txt");
  // No write permission bits: DOS's read-only attribute, which the superuser is held to too.
  std::filesystem::permissions(
      root.file("ro.txt"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  Machine m(testing::configOn(root));
  Dos& dos = m.dos();
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::uint16_t error;
  };
  // The read-only file opens for reading and gives error 5 for modes 1 and 2, which write. Mode 3
  // is no access mode at all and gives 12, even on a writable file.
  const Case cases[] = {
      {"RO.TXT", 0, 0},  {"RO.TXT", 1, 5}, {"RO.TXT", 2, 5},    {"RW.TXT", 0, 0},
      {"RW.TXT", 1, 0},  {"RW.TXT", 2, 0}, {"RW.TXT", 0x40, 0},  // sharing bits are not looked at
      {"RW.TXT", 3, 12},
  };
  for (const Case& c : cases) {
    DosResult r = dos.open(c.name, c.mode);
    EXPECT_EQ(r.error, c.error) << c.name << " mode " << int(c.mode);
    // Closing each opened handle keeps it from taking a place in the table; a failed open has none
    // to close.
    if (!r.carry()) {
      EXPECT_FALSE(dos.close(r.value).carry());
    }
  }
}

TEST(DosFiles, AccessModeLimitsTheHandle) {
  TempFolder root;
  root.file("f.txt", "hello");
  Machine m(testing::configOn(root));
  Dos& dos = m.dos();
  std::array<std::uint8_t, 5> buffer{};
  std::uint16_t reader = dos.open("F.TXT", 0).value;
  EXPECT_EQ(dos.write(reader, bytesOf("x")).error, 5);
  // Both handles are open on the same file at once, each with its own pointer.
  std::uint16_t writer = dos.open("F.TXT", 1).value;
  EXPECT_EQ(dos.read(writer, buffer).error, 5);
  EXPECT_EQ(dos.write(writer, bytesOf("J")).value, 1);
  // The refused write left the reader at the start, so it reads the whole file, with the writer's
  // "J" in place of the "h".
  EXPECT_EQ(testing::readAll(dos, reader), "Jello");
}

TEST(DosFiles, SeekMovesThePointerAndRefusesPositionsBeforeTheStart) {
  TempFolder root;
  root.file("ten.bin", "0123456789");
  Machine m(testing::configOn(root));
  Dos& dos = m.dos();
  std::uint16_t h = dos.open("TEN.BIN", 0).value;
  struct Step {
    std::int32_t offset;
    std::uint8_t origin;
    std::uint32_t position;  // after the step
    std::uint16_t error;
  };
  // Each step starts from where the last one ended. Origin 0 is the start, 1 the pointer and 2 the
  // end: -2 from the end of ten bytes gives 8, and -9 from there would be -1, so it is refused and
  // the pointer stays at 8. Going past the end is allowed: 10 + 25 = 35.
  const Step steps[] = {
      {4, 0, 4, 0},   {3, 1, 7, 0}, {-2, 2, 8, 0},  {-1, 0, 8, 1},  {-9, 1, 8, 1},
      {-11, 2, 8, 1}, {0, 3, 8, 1}, {-10, 2, 0, 0}, {25, 2, 35, 0}, {-35, 1, 0, 0},
  };
  std::uint32_t expected = 0;
  for (const Step& s : steps) {
    DosAnswer<std::uint32_t> r = dos.seek(h, s.offset, s.origin);
    EXPECT_EQ(r.error, s.error) << s.offset << " from " << int(s.origin);
    if (!r.carry()) {
      EXPECT_EQ(r.value, s.position) << s.offset << " from " << int(s.origin);
    }
    expected = s.position;
  }
  // A move of 0 from the pointer reports the position without changing it.
  EXPECT_EQ(dos.seek(h, 0, 1).value, expected);
  dos.seek(h, 8, 0);
  EXPECT_EQ(testing::readAll(dos, h), "89");
  dos.seek(h, 20, 0);
  std::array<std::uint8_t, 4> buffer{};
  EXPECT_EQ(dos.read(h, buffer).value, 0);  // past the end there is nothing to read
  // A handle that was never opened gives error 6.
  EXPECT_EQ(dos.seek(99, 0, 0).error, 6);
}

TEST(DosFiles, TwentyHandlesPerProgram) {
  TempFolder root;
  root.file("f.txt");
  Machine m(testing::configOn(root));
  Dos& dos = m.dos();
  // Handles 0 to 4 are taken from the start, so fifteen opens fill the table of twenty.
  for (std::uint16_t expected = 5; expected < 20; ++expected) {
    DosResult r = dos.open("F.TXT", 0);
    ASSERT_FALSE(r.carry()) << expected;
    EXPECT_EQ(r.value, expected);
  }
  EXPECT_EQ(dos.open("F.TXT", 0).error, 4);
  EXPECT_EQ(dos.open("MISSING.TXT", 0).error, 4);  // the handle table is looked at first
  EXPECT_FALSE(dos.close(9).carry());
  // Closing a handle twice gives error 6, as does 20, which is just past the table.
  EXPECT_EQ(dos.close(9).error, 6);
  EXPECT_EQ(dos.close(20).error, 6);
  EXPECT_EQ(dos.open("F.TXT", 0).value, 9);  // the lowest free handle
}

TEST(DosFiles, AReadCostsVirtualTimeByItsSize) {
  TempFolder root;
  // More than a single read can move, so the 65,535 byte limit is reached with data left over.
  root.file("big.bin", std::string(70000, 'x'));
  MachineConfig config = testing::configOn(root);
  config.dos.diskKilobytesPerSecond = 64;  // a slow disk: 64 KB a second
  Machine m(config);
  Dos& dos = m.dos();
  std::uint16_t h = dos.open("BIG.BIN", 0).value;
  std::vector<std::uint8_t> buffer(70000);
  struct Case {
    std::size_t asked;
    std::uint16_t read;
  };
  // A read moves at most FFFFh bytes; the last one finds only what is left.
  for (Case c : {Case{65536, 65535}, Case{1000, 1000}, Case{8192, 3465}, Case{100, 0}}) {
    Clocks before = m.now();
    DosResult r = dos.read(h, std::span(buffer).first(c.asked));
    EXPECT_EQ(r.value, c.read);
    // The time is charged for the bytes read, not those asked for, so the empty read costs the
    // call alone. The count is widened to Clocks before it is multiplied, and the division comes
    // last so that the fraction is dropped only once.
    EXPECT_EQ(m.now() - before, Dos::kCallClocks + Clocks{c.read} * kClocksPerSecond / (64 * 1024))
        << c.asked;
  }
}

TEST(DosFiles, StandardHandlesWriteToTheHostStreams) {
  Machine m;
  Dos& dos = m.dos();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(dos.write(1, bytesOf("out ")).value, 4);
  EXPECT_EQ(dos.write(2, bytesOf("err")).value, 3);
  // Handle 4 accepts the text and reports all seven bytes written, but they appear in neither host
  // stream.
  EXPECT_EQ(dos.write(4, bytesOf("printer")).value, 7);
  // The '$' ends the string and is not printed itself.
  dos.printString("shown$ not shown");
  dos.characterOutput('!');
  dos.directConsoleOutput('?');
  std::fflush(stdout);
  std::fflush(stderr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "out shown!?");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "err");
}

}  // namespace
}  // namespace pc
