// The program entry in-process: the command line, and what every way out leaves behind (timer
// vector and rate, break vector, a silent chip).
#include "fmtune/fmtune_main.h"

#include <gtest/gtest.h>

#include "fmtune/tempo_timer.h"
#include "fmtune_fixture.h"
#include "formats/bank_writer.h"
#include "formats/music_writer.h"

namespace fmtune {
namespace {

TEST(CommandWords, SplitAtSpacesAndTabsWithoutQuoting) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {{"a.mus", "b.bnk"}, {"a.mus", "b.bnk"}},
      {{"a.mus b.bnk"}, {"a.mus", "b.bnk"}},
      {{" a.mus\t", "", "\"b c\""}, {"a.mus", "\"b", "c\""}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(commandWords(c.arguments), c.words);
  EXPECT_EQ(withPath(kBankOpenMessage, "X.BNK"), "\nUnable to open timbre bank file 'X.BNK'.");
}

struct RunResult {
  // Stays -1 if the program neither returns nor exits with a code.
  int status = -1;
  std::vector<testing::Write> writes;
};

// Runs the whole program on a fresh machine and keeps that machine afterwards, so a test can
// inspect its vectors, timer and chip. Call run() first: the expect functions compare against the
// vectors it saved.
class FmtuneMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    formats::BankFile bank;
    bank.timbres.resize(2);
    bank.timbres[1].carrier[formats::opAttack] = 15;
    folder_.write("bank.bnk", formats::serializeBank(bank));
    formats::EventWriter e;
    // Two notes are left sounding and no note-off follows, so silence at the end can only come
    // from the program. The delays add up to 2001 ticks.
    e.delay(1).program(0, 1).delay(0).noteOn(0, 60, 100).delay(0).noteOn(3, 64, 90);
    e.longDelay(2000).end();  // about 21 seconds at 96 ticks a second
    formats::MusicFile song;
    song.events = e.bytes();
    folder_.write("song.mus", formats::serializeMusic(song));
  }

  RunResult run(const std::vector<std::string>& arguments, std::vector<pc::InputEvent> input = {}) {
    pc::MachineConfig config = testing::configOn(folder_);
    config.input = std::move(input);
    // Replaces the machine of an earlier run, so a test may call run() several times without chip
    // or timer state carrying over.
    machine_ = std::make_unique<pc::Machine>(config);
    pc::MachineScope scope(*machine_);
    // Saved before the program starts, since these are the handlers it has to put back.
    biosTimer_ = machine_->cpu().vector(8);
    dosBreak_ = machine_->cpu().vector(0x23);
    RunResult result;
    machine_->addOplWriteObserver([&](const pc::OplLogEntry& write) {
      result.writes.push_back({write.reg, write.value});
    });
    try {
      result.status = fmtuneMain(arguments);
    } catch (const pc::ProgramExit& exit) {
      result.status = exit.code;
    }
    return result;
  }

  // What the run left: both vectors as they were and the timer at its standard rate.
  void expectRestored() {
    EXPECT_TRUE(machine_->cpu().vector(8) == biosTimer_);
    EXPECT_TRUE(machine_->cpu().vector(0x23) == dosBreak_);
    // A count written to the timer takes over at the end of the running period, so the check waits
    // until just past the next edge.
    machine_->advanceTo(machine_->pit().nextEdge() + 1);
    EXPECT_EQ(machine_->pit().count(), pc::Pit::kStandardCount);
  }

  void expectSilent() {
    for (std::uint8_t reg = 0xB0; reg <= 0xB8; ++reg) {
      // Bit 20h of B0h to B8h is the key-on bit of each melodic channel. The low five bits of BDh,
      // tested after the loop, are the drums.
      EXPECT_EQ(machine_->opl2().registerValue(reg) & 0x20, 0) << std::hex << int(reg);
    }
    EXPECT_EQ(machine_->opl2().registerValue(0xBD) & 0x1F, 0);
  }

  static pc::InputEvent key(double seconds, std::uint16_t code) {
    return {pc::secondsToClocks(seconds), pc::InputEvent::Kind::Key, code};
  }

  // Shared by the tests of this class and removed at program end. SetUp writes the song and bank
  // again before each test, while extra files from one test stay in the folder.
  inline static testing::TempFolder folder_;
  std::unique_ptr<pc::Machine> machine_;
  pc::InterruptVector biosTimer_;
  pc::InterruptVector dosBreak_;
};

// One argument is too few, and that is found before anything is touched: no register write, the
// same timer vector and the standard rate.
TEST_F(FmtuneMainTest, OneArgumentTouchesNeitherChipNorTimer) {
  RunResult r = run({"SONG.MUS"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_TRUE(r.writes.empty());
  EXPECT_TRUE(machine_->cpu().vector(8) == biosTimer_);
  EXPECT_EQ(machine_->pit().count(), pc::Pit::kStandardCount);
}

TEST_F(FmtuneMainTest, EveryFailureAfterTheTimerPutsItBack) {
  folder_.write("empty.mus", formats::serializeMusic({}));
  folder_.write("short.mus", {1, 2, 3});
  // The list covers a missing bank, a missing song, a song without events, a song too short for
  // its header and a bank too short for its own. Register writes are expected in each, because the
  // chip is reset before the files are read.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"SONG.MUS", "NONE.BNK"},
                                             {"NONE.MUS", "BANK.BNK"},
                                             {"EMPTY.MUS", "BANK.BNK"},
                                             {"SHORT.MUS", "BANK.BNK"},
                                             {"SONG.MUS", "SHORT.MUS"}}) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    RunResult r = run(arguments);
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_FALSE(r.writes.empty()) << "the chip was reset";
    expectRestored();
  }
}

TEST_F(FmtuneMainTest, OtherKeysDoNothingAndEscStopsEveryVoiceAtOnce) {
  // Two other keys come before Esc. An end before 2 seconds would mean that one of them stopped
  // the song, and an end after 2.1 that Esc was not noticed promptly.
  RunResult r = run({"SONG.MUS", "BANK.BNK"},
                    {key(1, 0x1E61), key(1.5, pc::key::kF1), key(2, pc::key::kEsc)});
  EXPECT_EQ(r.status, kExitPlayed);
  EXPECT_LT(machine_->now(), pc::secondsToClocks(2.1)) << "Esc, not the song's end";
  EXPECT_GT(machine_->now(), pc::secondsToClocks(2));
  expectSilent();
  expectRestored();
}

// This way out skips the normal return, so the chip and both vectors must be put right by the exit
// path itself.
TEST_F(FmtuneMainTest, TheBreakKeyEndsTheProgramWithTheChipSilentAndTheVectorsBack) {
  RunResult r = run({"SONG.MUS", "BANK.BNK"}, {key(1, 0x2E03)});  // Ctrl-C
  EXPECT_EQ(r.status, pc::Dos::kBreakExitCode);
  EXPECT_LT(machine_->now(), pc::secondsToClocks(1.1));
  expectSilent();
  expectRestored();
}

TEST_F(FmtuneMainTest, ASongPlaysToItsEnd) {
  RunResult r = run({"SONG.MUS", "BANK.BNK", "ignored", "too"});
  EXPECT_EQ(r.status, kExitPlayed);
  double seconds = static_cast<double>(machine_->now()) / pc::kClocksPerSecond;
  // 2001 ticks of 12428 clocks are 24,868,428 clocks. The margin of 0.05 seconds leaves room for
  // start and shutdown but not for a wrong tick rate.
  EXPECT_NEAR(seconds, 2001 * 12428.0 / pc::kClocksPerSecond, 0.05);
  expectSilent();
  expectRestored();
}

}  // namespace
}  // namespace fmtune
