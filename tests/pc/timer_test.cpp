// The timer chip, the interrupt controller and the BIOS clock behave as the chips do.
#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/ports.h"

namespace pc {
namespace {

void programChannel0(Machine& m, std::uint32_t count) {
  m.out(pc::port::kPitControl, pc::port::kPitChannel0Mode3);
  m.out(pc::port::kPitCount0, static_cast<std::uint8_t>(count));
  m.out(pc::port::kPitCount0, static_cast<std::uint8_t>(count >> 8));
}

TEST(Pit, InterruptPeriodFollowsTheCount) {
  struct Case {
    std::uint32_t written;  // 0 means 65536
    Clocks period;
  };
  for (Case c :
       {Case{0, 65536}, Case{17045, 17045}, Case{11718, 11718}, Case{1000, 1000}, Case{3, 3}}) {
    Machine m;
    std::vector<Clocks> times;
    m.cpu().setVector(8, InterruptVector([&] {
                        times.push_back(m.now());
                        m.out(pc::port::kPicCommand, pc::port::kEndOfInterrupt);
                      }));
    programChannel0(m, c.written);
    Clocks start = m.now();
    m.advance(c.period * 10 + c.period / 2);
    ASSERT_GE(times.size(), 10u) << "count " << c.written;
    EXPECT_EQ(times.size(), 10u) << "count " << c.written;
    for (std::size_t i = 1; i < times.size(); ++i) {
      EXPECT_EQ(times[i] - times[i - 1], c.period) << "count " << c.written << " interrupt " << i;
    }
    // The first interrupt comes one full count after the count was written.
    EXPECT_NEAR(static_cast<double>(times[0] - start), static_cast<double>(c.period), 2.0);
  }
}

TEST(Pit, LatchedCountFallsByTwoPerClockInMode3) {
  struct Case {
    std::uint32_t count;
    Clocks after;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {0, 0, 0},          // 65536 reads as 0 right after loading
      {0, 17025, 31486},  // one video frame: 65536 - 2 x 17025
      {0, 32767, 2},      // last clock of the first half
      {0, 32768, 0},      // second half starts again from the count
      {1000, 250, 500},   //
      {1000, 500, 1000},  // a new half-cycle
      {1001, 0, 1000},    // odd counts: N-1 in the high half ...
      {1001, 500, 0},     //
      {1001, 501, 998},   // ... and N-3 downwards in the low half
  };
  for (const Case& c : cases) {
    MachineConfig config;
    config.portAccessClocks = 0;  // so that the latch lands on the exact clock
    Machine m(config);
    m.cpu().setVector(
        8, InterruptVector([&] { m.out(pc::port::kPicCommand, pc::port::kEndOfInterrupt); }));
    programChannel0(m, c.count);
    Clocks loaded = m.now();
    EXPECT_EQ(m.pit().countAt(loaded + c.after), c.expected) << c.count << " after " << c.after;
    m.advanceTo(loaded + c.after);
    m.out(pc::port::kPitControl, pc::port::kPitLatchChannel0);  // latch at loaded + after
    std::uint16_t low = m.in(pc::port::kPitCount0);
    std::uint16_t high = m.in(pc::port::kPitCount0);
    EXPECT_EQ(low | (high << 8), c.expected) << c.count << " after " << c.after << " (ports)";
  }
}

TEST(Pit, CalibrationAgainstTheRetraceMeasuresOneFrame) {
  Machine m;
  m.disableInterrupts();
  while (m.in(pc::port::kInputStatus)&pc::port::kStatusRetrace) {
  }
  while (!(m.in(pc::port::kInputStatus)&pc::port::kStatusRetrace)) {
  }
  programChannel0(m, 0);
  while (m.in(pc::port::kInputStatus)&pc::port::kStatusRetrace) {
  }
  while (!(m.in(pc::port::kInputStatus)&pc::port::kStatusRetrace)) {
  }
  m.out(pc::port::kPitControl, pc::port::kPitLatchChannel0);
  std::uint16_t c = m.in(pc::port::kPitCount0);
  c = static_cast<std::uint16_t>(c | (m.in(pc::port::kPitCount0) << 8));
  std::uint16_t framePeriod = static_cast<std::uint16_t>(0 - c) / 2;
  // 17,025 clocks less the few port accesses between the retrace and the count's start.
  EXPECT_NEAR(framePeriod, 17025, 6);
}

TEST(Bios, ClockKeepsTimeOverAnHour) {
  Machine m;
  m.advance(3600 * kClocksPerSecond);
  // 3600 s x 1,193,182 / 65,536 = 65543.9 ticks.
  EXPECT_EQ(m.bios().tickCount(), 65543u);
  EXPECT_EQ(m.bios().readTime().ticks, 65543u);
}

TEST(Bios, TickCountWrapsAtMidnight) {
  Machine m;
  m.pokeWord(0x40, 0x6C, 0x00AF);
  m.pokeWord(0x40, 0x6E, 0x0018);  // 1800AFh: the last tick of the day
  m.advance(65536);
  auto time = m.bios().readTime();
  EXPECT_EQ(time.ticks, 0u);
  EXPECT_EQ(time.midnight, 1);
  EXPECT_EQ(m.bios().readTime().midnight, 0) << "reading clears the midnight flag";
}

TEST(Interrupts, HeldWhileTheFlagIsClearAndOnlyOnce) {
  Machine m;
  int taken = 0;
  m.cpu().setVector(8, InterruptVector([&] {
                      ++taken;
                      m.out(pc::port::kPicCommand, pc::port::kEndOfInterrupt);
                    }));
  programChannel0(m, 1000);
  m.disableInterrupts();
  m.advance(5500);  // five edges pass
  EXPECT_EQ(taken, 0);
  m.enableInterrupts();
  EXPECT_EQ(taken, 1) << "the 8259 holds one request, taken when the flag is set";
  m.advance(1000);
  EXPECT_EQ(taken, 2);
}

TEST(Interrupts, InServiceHoldsFurtherEdgesUntilEndOfInterrupt) {
  Machine m;
  int taken = 0;
  m.cpu().setVector(8, InterruptVector([&] { ++taken; }));  // never acknowledges
  programChannel0(m, 1000);
  m.advance(5500);
  EXPECT_EQ(taken, 1);
  EXPECT_TRUE(m.pic().requested()) << "a later edge is held";
  m.out(pc::port::kPicCommand, pc::port::kEndOfInterrupt);
  EXPECT_EQ(taken, 2) << "taken once the end-of-interrupt arrives";
}

TEST(Interrupts, HandlerRunsWithTheFlagClearUnlessItSetsIt) {
  Machine m;
  std::vector<bool> flagInside;
  int depth = 0;
  int nested = 0;
  m.cpu().setVector(8, InterruptVector([&] {
                      flagInside.push_back(m.interruptsEnabled());
                      ++depth;
                      if (depth > 1) ++nested;
                      m.out(pc::port::kPicCommand, pc::port::kEndOfInterrupt);
                      if (depth == 1 && flagInside.size() == 1) {
                        m.enableInterrupts();
                        m.advance(1500);  // the next edge interrupts this handler
                      }
                      --depth;
                    }));
  programChannel0(m, 1000);
  m.advance(1100);
  ASSERT_GE(flagInside.size(), 2u);
  EXPECT_FALSE(flagInside[0]);
  EXPECT_EQ(nested, 1);
  EXPECT_TRUE(m.interruptsEnabled()) << "the flags come back on return";
}

TEST(PollPoint, LandsOnTheNextEvent) {
  struct Case {
    Clocks keyAt;  // kNever: none
    Clocks expected;
  };
  // The timer runs at the BIOS rate from time 0: its first edge is at 65536.
  for (Case c : {Case{kNever, 65536}, Case{1000, 1000}, Case{65536, 65536}, Case{70000, 65536}}) {
    MachineConfig config;
    config.portAccessClocks = 0;  // the BIOS handler's end-of-interrupt would add a clock
    if (c.keyAt != kNever) config.input.push_back({c.keyAt, InputEvent::Kind::Key, key::kEnter});
    Machine m(config);
    m.pollPoint();
    EXPECT_EQ(m.now(), c.expected) << "key at " << c.keyAt;
  }
}

TEST(PollPoint, KeyboardWaitCostsLittleAndFindsTheKey) {
  MachineConfig config;
  config.input.push_back({10 * kClocksPerSecond, InputEvent::Kind::Key, key::kEnter});
  Machine m(config);
  EXPECT_EQ(m.bios().readKey(), key::kEnter);
  EXPECT_EQ(m.now(), 10 * kClocksPerSecond);
  EXPECT_EQ(m.bios().tickCount(), static_cast<std::uint32_t>(10 * kClocksPerSecond / 65536));
}

TEST(PollPoint, DurationFloodsTheKeyboardWithEsc) {
  MachineConfig config;
  config.escapeFrom = 2 * kClocksPerSecond;
  Machine m(config);
  EXPECT_EQ(m.bios().readKey(), key::kEsc);
  EXPECT_GE(m.now(), 2 * kClocksPerSecond);
  EXPECT_EQ(m.bios().keyStatus(), std::optional<std::uint16_t>(key::kEsc));
  EXPECT_EQ(m.bios().readKey(), key::kEsc) << "again and again";
}

}  // namespace
}  // namespace pc
