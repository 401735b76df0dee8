// Critical errors: a failed read calls INT 24h, and DOS acts on the handler's answer.
#include <gtest/gtest.h>

#include "tests/pc/dos_fixture.h"

namespace pc {
namespace {

using testing::TempFolder;

// Makes chosen reads fail and checks what the program gets back for each answer its INT 24h
// handler can give, and what happens when it has no handler. A failure is set up by file and read
// number, either in the configuration or on the running machine; the failing read then calls the
// vector, and the handler puts its answer in the pending CriticalErrorCall. Ignore, retry and fail
// come back through the read's result, while abort leaves it as a ProgramExit.
TEST(DosCriticalError, TheHandlersAnswerDecidesTheRead) {
  struct Case {
    const char* name;
    std::uint8_t answer;
    std::uint16_t error;    // of the failing read
    std::string readThere;  // what the failing read gives
    std::string readAfter;  // what the next read gives
    int handlerCalls;
  };
  const Case cases[] = {
      {"ignore", CriticalErrorCall::kIgnore, 0, "cdef", "ghij", 1},
      {"retry", CriticalErrorCall::kRetry, 0, "cdef", "ghij", 2},  // fails twice, then works
      {"fail", CriticalErrorCall::kFail, 83, "", "cdef", 1},
  };
  for (const Case& c : cases) {
    TempFolder root;
    std::filesystem::path file = root.file("data.bin", "abcdefghij");
    Machine m(testing::configOn(root));
    Dos& dos = m.dos();
    // The file's second read fails with code 04h, up to two times. Retry therefore calls the
    // handler twice and works on the third attempt; ignore and fail settle it at the first.
    dos.injectReadFailure({file, 2, 0x04, 2});
    int calls = 0;
    // FFh is neither the code nor the drive expected, so a handler that never ran would show.
    std::uint8_t seenCode = 0xFF, seenDrive = 0xFF;
    dos.setVector(0x24, InterruptVector([&] {
                    // The call record exists only while the error is being handled; the end of the
                    // loop checks that it is null again.
                    CriticalErrorCall* call = m.dos().criticalErrorCall();
                    ASSERT_NE(call, nullptr);
                    ++calls;
                    seenCode = call->errorCode;
                    seenDrive = call->drive;
                    call->answer = c.answer;
                  }));
    std::uint16_t h = dos.open("DATA.BIN", 0).value;
    std::array<std::uint8_t, 2> two{};
    // This read takes "ab", so the failing one starts at "c".
    ASSERT_EQ(dos.read(h, two).value, 2);
    EXPECT_EQ(calls, 0);
    std::array<std::uint8_t, 4> four{};
    DosResult r = dos.read(h, four);
    EXPECT_EQ(r.error, c.error) << c.name;
    // With carry set the value is an error result and not a length, so nothing is taken from the
    // buffer.
    std::string there(reinterpret_cast<const char*>(four.data()), r.carry() ? 0 : r.value);
    EXPECT_EQ(there, c.readThere) << c.name;
    // Shows where the file pointer was left: after fail it has not moved and "cdef" is read now,
    // while after ignore the read counted and "ghij" follows.
    r = dos.read(h, four);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(four.data()), r.value), c.readAfter)
        << c.name;
    EXPECT_EQ(calls, c.handlerCalls) << c.name;
    EXPECT_EQ(seenCode, 0x04) << c.name;
    // Drives count from 0 for A:, so 2 is C:.
    EXPECT_EQ(seenDrive, 2) << c.name;
    EXPECT_EQ(dos.criticalErrorCall(), nullptr);
  }
}

TEST(DosCriticalError, AbortEndsTheProgramAndDosTakesItsVectorsBack) {
  TempFolder root;
  std::filesystem::path file = root.file("data.bin");
  MachineConfig config = testing::configOn(root);
  config.dos.readFailures.push_back({file, 1, 0x0B});
  Machine m(config);
  Dos& dos = m.dos();
  // Kept before the program sets its own handler, to compare with what is restored after the
  // abort.
  InterruptVector dosOwn = dos.getVector(0x24);
  InterruptVector breakHandler([] {});
  dos.setVector(0x23, breakHandler);
  dos.setVector(0x24, InterruptVector([&] {
                  m.dos().criticalErrorCall()->answer = CriticalErrorCall::kAbort;
                }));
  std::uint16_t h = dos.open("DATA.BIN", 0).value;
  std::array<std::uint8_t, 4> buffer{};
  try {
    // The abort is thrown out of the read itself, so the machine and its DOS outlive the program
    // and can be examined below.
    dos.read(h, buffer);
    FAIL() << "the read came back";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, Dos::kAbortExitCode);
  }
  EXPECT_TRUE(dos.getVector(0x24) == dosOwn);
  EXPECT_FALSE(dos.getVector(0x23) == breakHandler);
  EXPECT_EQ(dos.read(h, buffer).error, 6);  // DOS closed the program's files
}

TEST(DosCriticalError, WithoutAProgramHandlerDosReportsAndFails) {
  TempFolder root;
  std::filesystem::path file = root.file("data.bin");
  Machine m(testing::configOn(root));
  Dos& dos = m.dos();
  dos.injectReadFailure({file, 1, 0x0B});
  std::uint16_t h = dos.open("DATA.BIN", 0).value;
  std::array<std::uint8_t, 4> buffer{};
  ::testing::internal::CaptureStderr();
  // The result is the same error 83 as when a handler answers fail.
  EXPECT_EQ(dos.read(h, buffer).error, 83);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Read fault error reading drive C\n");
  EXPECT_EQ(dos.read(h, buffer).value, 4);  // the failure was the first read's only
}

}  // namespace
}  // namespace pc
