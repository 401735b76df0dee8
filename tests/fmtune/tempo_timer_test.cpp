// The tempo timer: the schedule of each tick rate, installation and removal, every tick on its
// exact moment at rates around and below the counter's slowest, the BIOS clock kept, and the
// ticks missed during a long sequencer call made up, all of them.
#include "fmtune/tempo_timer.h"

#include <gtest/gtest.h>

#include "fmtune/sequencer.h"
#include "fmtune/timbre_bank.h"
#include "fmtune_fixture.h"
#include "formats/bank_writer.h"
#include "formats/music_writer.h"
#include "pc/ports.h"

namespace fmtune {
namespace {

TEST(TickSchedule, InterruptsPerTickFromTempoAndTicksPerBeat) {
  struct Case {
    std::uint16_t tempo;
    std::uint8_t ticksPerBeat;
    std::uint32_t ticksPerMinute;
    std::uint32_t interruptsPerTick;
  };
  const Case cases[] = {
      {120, 48, 5760, 1},       // 96 ticks a second: 12428.98 clocks each
      {1200, 1, 1200, 1},       // 20 a second: 59659.1 clocks, one interrupt
      {57, 20, 1140, 2},        // exactly 19 a second: 62799.05 clocks, one more than counts
      {30, 24, 720, 2},         // 12 a second
      {60, 18, 1080, 2},        // 18 a second
      {1, 1, 1, 1141},          // one tick a minute, the slowest: 62743 clocks an interrupt
      {0, 48, 0, 1},            // a rate of 0: the standard rate
      {120, 0, 0, 1},           //
      {1000, 240, 240000, 1},   // 4,000 a second, the fastest
      {65535, 255, 240000, 1},  // 278,523 a second asked for: the fastest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tempo << " x " << int(c.ticksPerBeat));
    TickSchedule s = tickSchedule(c.tempo, c.ticksPerBeat);
    EXPECT_EQ(s.ticksPerMinute, c.ticksPerMinute);
    EXPECT_EQ(s.interruptsPerTick, c.interruptsPerTick);
    EXPECT_EQ(s.intervalDenominator, std::uint64_t{c.ticksPerMinute} * c.interruptsPerTick);
    if (c.ticksPerMinute != 0) {
      // No interval is longer than the counter holds at 19 a second.
      EXPECT_LE((kClocksPerTickMinute + s.intervalDenominator - 1) / s.intervalDenominator,
                kLongestInterruptClocks);
    }
  }
}

class TempoTimerTest : public testing::FmtuneTest {
 protected:
  TempoTimerTest() : testing::FmtuneTest(testing::configOn(folder_)) {}

  // Runs virtual time to the next timer interrupt and a little past it.
  void nextInterrupt() { machine_.advanceTo(machine_.pit().nextEdge() + 1); }
  // The moment the cycle under way began: the last interrupt.
  pc::Clocks lastEdge() { return machine_.pit().nextEdge() - machine_.pit().count(); }

  inline static testing::TempFolder folder_;
};

TEST_F(TempoTimerTest, InstallHooksInt8AndRemovePutsBackTheVectorAndTheStandardRate) {
  pc::InterruptVector bios = machine_.cpu().vector(8);
  timerInstall();
  EXPECT_FALSE(machine_.cpu().vector(8) == bios);
  EXPECT_TRUE(tempoTimer().previousVector == bios);
  setTempo(120, 48);
  nextInterrupt();
  nextInterrupt();
  EXPECT_GE(machine_.pit().count(), 12428u);
  EXPECT_LE(machine_.pit().count(), 12429u);
  timerRemove();
  nextInterrupt();
  EXPECT_TRUE(machine_.cpu().vector(8) == bios);
  EXPECT_EQ(machine_.pit().count(), pc::Pit::kStandardCount);
  nextInterrupt();
  EXPECT_EQ(machine_.pit().count(), pc::Pit::kStandardCount);
}

// Every tick lands on the clock the exact fraction gives, counted from the moment the tempo was
// set, and no interval between interrupts is longer than 1/19 s.
TEST_F(TempoTimerTest, EveryTickOnItsExactMomentAroundAndBelowNineteenASecond) {
  struct Case {
    std::uint16_t tempo;
    std::uint8_t ticksPerBeat;
    int ticks;
  };
  const Case cases[] = {
      {30, 24, 60},   // 12 a second: the timer chip alone would give 19
      {60, 18, 60},   // 18
      {37, 30, 60},   // 18.5
      {57, 20, 60},   // 19
      {61, 19, 60},   // 19.32
      {1200, 1, 60},  // 20
      {72, 24, 100},  // 28.8, where a whole number of ticks a second would give 28
      {1, 1, 2},      // one a minute
      {1000, 240, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tempo << " x " << int(c.ticksPerBeat));
    resetTempoTimer();
    timerInstall();
    std::vector<pc::Clocks> ticks;
    tempoTimer().sequencerStep = [&] {
      ticks.push_back(lastEdge());
      return std::uint16_t{1};
    };
    setCountdown(1);
    setTempo(c.tempo, c.ticksPerBeat);
    const pc::Clocks origin = lastEdge();
    pc::Clocks previous = origin;
    pc::Clocks longest = 0;
    while (static_cast<int>(ticks.size()) < c.ticks) {
      machine_.advanceTo(machine_.pit().nextEdge());
      longest = std::max(longest, lastEdge() - previous);
      previous = lastEdge();
    }
    const std::uint64_t perMinute = std::uint64_t{c.tempo} * c.ticksPerBeat;
    for (std::size_t n = 0; n < ticks.size(); ++n) {
      auto exact = static_cast<pc::Clocks>((n + 1) * kClocksPerTickMinute / perMinute);
      ASSERT_EQ(ticks[n] - origin, exact) << "tick " << n + 1;
    }
    EXPECT_LE(longest, pc::Clocks{kLongestInterruptClocks});
    timerRemove();
  }
}

TEST_F(TempoTimerTest, RatesAboveTheFastestPlayAtTheFastest) {
  timerInstall();
  int calls = 0;
  tempoTimer().sequencerStep = [&] {
    ++calls;
    return std::uint16_t{1};
  };
  setCountdown(1);
  setTempo(65535, 255);
  machine_.advance(pc::kClocksPerSecond);
  EXPECT_NEAR(calls, 4000, 1);
  timerRemove();
}

TEST_F(TempoTimerTest, TheSavedHandlerRunsOncePer65536Clocks) {
  int chained = 0;
  pc::InterruptVector bios = machine_.cpu().vector(8);
  machine_.cpu().setVector(8, pc::InterruptVector([&] {
                             ++chained;
                             bios();
                           }));
  timerInstall();
  tempoTimer().sequencerStep = [] { return std::uint16_t{1000}; };
  for (auto [tempo, ticksPerBeat] : {std::pair{120, 48}, std::pair{30, 24}, std::pair{1, 1}}) {
    SCOPED_TRACE(tempo);
    setTempo(static_cast<std::uint16_t>(tempo), static_cast<std::uint8_t>(ticksPerBeat));
    tempoTimer().accumulator = 0;
    chained = 0;
    pc::Clocks start = lastEdge();
    for (int i = 0; i < 3000; ++i) machine_.advanceTo(machine_.pit().nextEdge());
    EXPECT_EQ(chained, (lastEdge() - start) / 65536);
  }
  // At the standard rate every interrupt goes on.
  setTempo(0, 1);
  chained = 0;
  for (int i = 0; i < 50; ++i) nextInterrupt();
  EXPECT_EQ(chained, 50);
  EXPECT_TRUE(tempoTimer().chainAlways);
  timerRemove();
}

TEST_F(TempoTimerTest, TicksMissedDuringALongCallAreMadeUpAllOfThem) {
  struct Case {
    std::uint16_t firstReturns;
    std::vector<int> callsAt;  // interrupts after the first call began, of the calls after it
  };
  // Three ticks arrive during the first call. With 2 due, the next call comes at once and owes
  // one tick, which the call after it makes up; with 5 due, two interrupts later; with 1 due
  // the three missed are made up at once.
  const Case cases[] = {{2, {3, 3, 4}}, {5, {5, 6, 7}}, {3, {3, 4, 5}}, {1, {3, 3, 3, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstReturns);
    resetTempoTimer();
    timerInstall();
    setTempo(1200, 1);  // 59659.1 clocks a tick, one interrupt each
    std::vector<pc::Clocks> callTimes;
    int depth = 0;
    int deepest = 0;
    tempoTimer().sequencerStep = [&] {
      deepest = std::max(deepest, ++depth);
      callTimes.push_back(machine_.now());
      std::uint16_t due = 1;
      if (callTimes.size() == 1) {
        machine_.advance(3 * 59659 + 100);
        due = c.firstReturns;
      }
      --depth;
      return due;
    };
    setCountdown(1);
    while (callTimes.size() < c.callsAt.size() + 1) nextInterrupt();
    for (std::size_t i = 0; i < c.callsAt.size(); ++i) {
      EXPECT_EQ((callTimes[i + 1] - callTimes[0]) / 59659, c.callsAt[i]) << "call " << i + 2;
    }
    EXPECT_EQ(deepest, 1) << "the busy flag keeps the sequencer from running twice";
    timerRemove();
  }
}

// A song of a note a tick, 30 beats a minute at 24 ticks a beat (12 ticks a second), whose
// sequencer stalls for 50.5 ticks at its tenth tick: the notes due meanwhile are played at once
// when it returns, and every note after them at its own tick again, as the register writes'
// chip samples show.
TEST_F(TempoTimerTest, AfterAStallTheNotesDueArePlayedAtOnceAndTheSongIsOnTimeAgain) {
  formats::BankFile bankFile;
  bankFile.timbres.resize(1);
  folder_.write("stall.bnk", formats::serializeBank(bankFile));
  TimbreBank bank = bankOpen("STALL.BNK").value();
  ASSERT_EQ(bankLoad(bank), BankLoad::Loaded);
  formats::EventWriter e;
  e.delay(1);
  constexpr int kNotes = 100;
  for (int i = 0; i < kNotes; ++i)
    e.noteOn(0, static_cast<std::uint8_t>(60 + i % 12), 100).delay(1);
  e.end();
  std::vector<std::uint8_t> events = e.bytes();
  MusicHeader header{
      .ticksPerBeat = 24, .dataSize = 0, .percussive = 0, .bendRange = 2, .baseTempo = 30};

  fmInit(pc::port::kOplAddress, 4);
  timerInstall();
  const double tickSamples = static_cast<double>(kClocksPerTickMinute) / 720 / 24;
  int calls = 0;
  tempoTimer().sequencerStep = [&] {
    std::uint16_t due = processEvents();
    if (++calls == 10) machine_.advance(static_cast<pc::Clocks>(50.5 * tickSamples * 24));
    return due;
  };
  takeWrites();
  startSong(header, events, static_cast<std::uint16_t>(events.size()), bank);
  const std::int64_t start = machine_.now() / 24;
  while (sequencer().playing) nextInterrupt();
  std::vector<std::int64_t> keyOns;
  for (std::size_t i = 0; i < writes_.size(); ++i) {
    if (writes_[i].reg == 0xB0 && (writes_[i].value & 0x20) != 0) keyOns.push_back(samples_[i]);
  }
  ASSERT_EQ(keyOns.size(), static_cast<std::size_t>(kNotes));
  // Note n (from 0) is due at tick n + 1; the second gives the handler's own time (the first
  // one also sets the volume).
  auto late = [&](int n) { return keyOns[n] - start - (n + 1) * tickSamples; };
  const double offset = late(1);
  for (int n = 2; n < 10; ++n) EXPECT_NEAR(late(n), offset, 1.5) << "note " << n;
  // Notes 10 to 59 fell due in the stall (which ended half a tick after tick 60): they follow
  // the tenth note's return at once, a register write apart.
  const double stallEnd = keyOns[9] - start + 50.5 * tickSamples;
  for (int n = 10; n < 60; ++n) {
    EXPECT_NEAR(static_cast<double>(keyOns[n] - start), stallEnd, 3.0 * (n - 9)) << "note " << n;
  }
  for (int n = 60; n < kNotes; ++n) EXPECT_NEAR(late(n), offset, 1.5) << "note " << n;
  timerRemove();
  bankClose(bank);
}

TEST_F(TempoTimerTest, TheBiosClockOverAnHourOfTempoChanges) {
  timerInstall();
  std::uint16_t tempos[] = {120, 300, 45, 0, 1000};
  int call = 0;
  tempoTimer().sequencerStep = [&] {
    // A new tempo every 500 calls.
    if (++call % 500 == 0) setTempo(tempos[(call / 500) % 5], 24);
    return std::uint16_t{1};
  };
  setTempo(120, 24);
  setCountdown(1);
  std::uint32_t ticksBefore = machine_.bios().tickCount();
  pc::Clocks start = machine_.now();
  machine_.advance(3600 * pc::kClocksPerSecond);
  double expected = static_cast<double>(machine_.now() - start) / 65536.0;
  // Each tempo change restarts the channel: the part of an interval under way is not counted.
  EXPECT_NEAR(machine_.bios().tickCount() - ticksBefore, expected, 3.0);
  EXPECT_GT(call, 3600 * 19);
  timerRemove();
}

}  // namespace
}  // namespace fmtune
