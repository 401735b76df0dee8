// DOS keyboard input (0Bh, 08h) over the BIOS keyboard buffer, the break key and the stop request.
#include <gtest/gtest.h>

#include "pc/machine.h"

namespace pc {
namespace {

TEST(DosConsole, ReadsCharactersFromTheBiosBuffer) {
  Machine m;
  Dos& dos = m.dos();
  m.keyboard().push(keyCodeForChar('a'));
  m.keyboard().push(key::kF1);
  m.keyboard().push(key::kEsc);
  struct Step {
    bool status;
    std::uint8_t character;
  };
  // An extended key comes as 0, then its scan code.
  for (Step s : {Step{true, 'a'}, Step{true, 0}, Step{true, 0x3B}, Step{true, 0x1B}}) {
    EXPECT_EQ(dos.keyboardStatus(), s.status ? 0xFF : 0x00);
    EXPECT_EQ(dos.readCharNoEcho(), s.character);
  }
}

TEST(DosConsole, FindingNoKeyIsAPollPoint) {
  MachineConfig config;
  config.input.push_back({kClocksPerSecond, InputEvent::Kind::Key, keyCodeForChar('x')});
  Machine m(config);
  Dos& dos = m.dos();
  Clocks before = m.now();
  EXPECT_EQ(dos.keyboardStatus(), 0x00);
  // Time ran on to the next event (the first timer tick) rather than by the call's cost alone.
  EXPECT_GE(m.now() - before, 65536 - Dos::kCallClocks);
  EXPECT_EQ(dos.readCharNoEcho(), 'x');  // waits, through poll points, for the scripted key
  EXPECT_GE(m.now(), kClocksPerSecond);
}

TEST(DosConsole, CtrlCCallsTheBreakHandler) {
  Machine m;
  Dos& dos = m.dos();
  int breaks = 0;
  dos.setVector(0x23, InterruptVector([&] { ++breaks; }));
  m.keyboard().push(0x2E03);  // Ctrl-C
  m.keyboard().push(keyCodeForChar('q'));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(dos.readCharNoEcho(), 'q');
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "^C\n");
  EXPECT_EQ(breaks, 1);

  // DOS's own break handler ends the program.
  Machine fresh;
  fresh.keyboard().push(0x2E03);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(fresh.dos().keyboardStatus(), ProgramExit);
  ::testing::internal::GetCapturedStdout();
}

TEST(DosConsole, AStopRequestMakesEveryQueryFindEsc) {
  Machine m;
  StopRequest stop;
  m.setStopRequest(&stop);
  Dos& dos = m.dos();
  EXPECT_EQ(dos.keyboardStatus(), 0x00);
  stop.quit = true;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dos.keyboardStatus(), 0xFF);
    EXPECT_EQ(dos.readCharNoEcho(), 0x1B);
  }
}

TEST(DosConsole, TerminateEndsWithTheExitCode) {
  Machine m;
  try {
    m.dos().terminate(15);
    FAIL();
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 15);
  }
}

}  // namespace
}  // namespace pc
