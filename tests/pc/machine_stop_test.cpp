// Stopping a program from outside: at once on every device access and advance of time, once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/ports.h"

namespace pc {
namespace {

// Each case runs on a fresh machine and makes the same access twice: first with no stop asked,
// when it must return, then with one set, when it must throw ProgramExit carrying the status.
TEST(MachineStop, EveryDeviceAccessAndAdvanceOfTimeEndsTheProgramWithTheStatusAsked) {
  struct Case {
    std::string name;
    std::function<void(Machine&)> access;
  };
  const std::vector<Case> cases = {
      {"port read", [](Machine& m) { m.in(pc::port::kInputStatus); }},
      {"port write", [](Machine& m) { m.out(pc::port::kDacWriteIndex, 0); }},
      {"chip write", [](Machine& m) { m.out(pc::port::kOplData, 0); }},
      {"advance", [](Machine& m) { m.advance(1); }},
      {"poll point", [](Machine& m) { m.pollPoint(); }},
      {"keyboard query", [](Machine& m) { m.dos().keyboardStatus(); }},
      {"a long render",
       [](Machine& m) {
         // The clock is set directly, so no sound is rendered on the way and one renderAudio call
         // meets the whole backlog. Counting from now() gives the second call another 100 seconds
         // to render.
         m.clock().set(m.now() + 100 * kClocksPerSecond);
         m.renderAudio();
       }},
  };
  for (const Case& c : cases) {
    Machine m;
    std::int64_t rendered = 0;
    m.addAudioSink([&](std::span<const std::int16_t> samples) {
      rendered += static_cast<std::int64_t>(samples.size());
    });
    StopRequest stop;
    m.setStopRequest(&stop);
    c.access(m);  // nothing asked yet
    stop.status = 143;
    stop.now = true;
    // Taken after the first access, since the long render has already delivered its own sound by
    // then.
    const std::int64_t before = rendered;
    try {
      c.access(m);
      ADD_FAILURE() << c.name << " went on";
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.code, 143) << c.name;
    }
    EXPECT_TRUE(m.stopped()) << c.name;
    EXPECT_LE(rendered - before, 4096) << c.name << ": one chunk at most after the request";
    // Once stopped, the unwinding program's clean-up may still touch the machine, and the host
    // may finish its recordings: nothing ends a second time, and no more sound is made.
    const std::int64_t stoppedAt = rendered;
    // These calls stand outside the try, so a second ProgramExit would fail the test.
    m.out(pc::port::kPicCommand, pc::port::kEndOfInterrupt);
    m.advance(kClocksPerSecond);
    m.renderAudio();
    EXPECT_EQ(rendered, stoppedAt) << c.name;
  }
}

TEST(MachineStop, AQuitRequestMakesTheKeyboardFindEscAndLetsTheProgramRun) {
  Machine m;
  StopRequest stop;
  m.setStopRequest(&stop);
  EXPECT_EQ(m.dos().keyboardStatus(), 0x00);
  // Unlike a stop, quit throws nothing: the key status turns from 00h to FFh and the read returns
  // 1Bh.
  stop.quit = true;
  EXPECT_EQ(m.dos().keyboardStatus(), 0xFF);
  EXPECT_EQ(m.dos().readCharNoEcho(), 0x1B);
  m.advance(kClocksPerSecond);
  EXPECT_FALSE(m.stopped());
}

TEST(MachineStop, PollPointsRenderTheChipWhileASinkListens) {
  Machine m;
  std::int64_t rendered = 0;
  m.addAudioSink([&](std::span<const std::int16_t> samples) {
    rendered += static_cast<std::int64_t>(samples.size());
  });
  for (int i = 0; i < 100; ++i) m.pollPoint();
  // Worked out before the last poll point, because that call also moves the clock on to the next
  // event, and the time it skips is not rendered yet.
  const std::int64_t due = m.now() / Opl2::kTimerClocksPerSample;
  // Without this, a clock that never moved would pass as 0 == 0.
  ASSERT_GT(due, 0);
  m.pollPoint();
  EXPECT_EQ(rendered, due)
      << "each poll point renders up to its own moment, not the next access to the chip";
}

}  // namespace
}  // namespace pc
