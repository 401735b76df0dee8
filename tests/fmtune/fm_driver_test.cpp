// The FM driver's register writes: the reset, notes, volumes, pitch bends and timbres in both
// modes, compared with the values the chip must receive.
#include "fmtune/fm_driver.h"

#include <gtest/gtest.h>

#include <functional>

#include "fmtune/fmtune_main.h"
#include "fmtune_fixture.h"
#include "formats/bank_writer.h"
#include "pc/opl2_registers.h"
#include "pc/ports.h"

namespace fmtune {
namespace {

using testing::Write;

// These tests call the FM driver's operations and compare the register writes that reach the chip,
// in order, with expected lists; others inspect the driver's tables and computed state directly.
// The driver keeps its state in one shared object behind fmDriver(), so cases that need a known
// start call resetFmDriver first. Voice volumes, timbres and bends are stored there and combined
// when a register is written, so an earlier call can alter a later write. The fixture initialises
// the driver and discards those writes, leaving each test just its own to compare.
class FmDriverTest : public testing::FmtuneTest {
 protected:
  void SetUp() override {
    fmInit(pc::port::kOplAddress, 4);
    takeWrites();
  }
};

TEST(FmDriverTables, FNumberRowsAsTheSemitoneRatioGivesThem) {
  // A row is a fine pitch step and a column a semitone, with 25 rows to the semitone. Row 24
  // therefore ends just short of the next column of row 0: 363 against 364 for the first note.
  FNumberTable table = buildFNumberTable();
  using Row = std::array<std::uint16_t, 12>;
  EXPECT_EQ(table[0], (Row{343, 364, 385, 408, 433, 459, 486, 515, 546, 579, 614, 650}));
  EXPECT_EQ(table[1], (Row{344, 365, 387, 410, 434, 460, 488, 517, 548, 581, 615, 652}));
  EXPECT_EQ(table[12], (Row{353, 374, 397, 420, 445, 472, 500, 530, 562, 596, 631, 669}));
  EXPECT_EQ(table[24], (Row{363, 385, 408, 432, 458, 485, 514, 545, 578, 612, 649, 688}));
}

// The driver's slot table is its own, as the driver defines it; the chip's layout is pc/'s.
TEST(FmDriverTables, SlotTableIsTheChipsSlotLayout) {
  const auto& table = slotTable();
  for (int slot = 0; slot < pc::opl2::kSlots; ++slot) {
    const SlotInfo& info = table[static_cast<std::size_t>(slot)];
    EXPECT_EQ(info.offset, pc::opl2::slotOffset(slot)) << "slot " << slot;
    EXPECT_EQ(info.carrier, pc::opl2::isCarrier(slot)) << "slot " << slot;
    EXPECT_EQ(info.channel, pc::opl2::channelOfSlot(slot)) << "slot " << slot;
    // The reverse lookup must lead back to the same slot, so that a register offset and a slot
    // number name the same operator in both directions.
    EXPECT_EQ(pc::opl2::kSlotOfOffset[info.offset], slot) << "slot " << slot;
  }
}

TEST_F(FmDriverTest, ResetWritesEverySlotThenClearsTheChannelsAndEnablesWaveSelect) {
  // SetUp has already initialised the driver once. Resetting returns the stored volumes to 0,
  // which the total levels expected below depend on; without it they would be written at the
  // volume of 127 left by the first start.
  resetFmDriver();
  fmInit(pc::port::kOplAddress, 4);
  std::vector<Write> w = takeWrites();
  // 9 modulators of 7 writes and 9 carriers of 6 (no C0h), BDh, then BDh and 08h, 18 channel
  // registers, 18 wave selects and 01h.
  ASSERT_EQ(w.size(), 63u + 54u + 1u + 2u + 18u + 18u + 1u);
  // The slot volumes are still 0: every total level is written as 63.
  EXPECT_EQ(std::vector<Write>(w.begin(), w.begin() + 13), (std::vector<Write>{{0xBD, 0x00},
                                                                               {0x08, 0x00},
                                                                               {0x40, 0x7F},
                                                                               {0xC0, 0x06},
                                                                               {0x60, 0xF1},
                                                                               {0x80, 0x53},
                                                                               {0x20, 0x01},
                                                                               {0xBD, 0x00},
                                                                               {0x08, 0x00},
                                                                               {0x41, 0x7F},
                                                                               {0xC1, 0x06},
                                                                               {0x61, 0xF1},
                                                                               {0x81, 0x53}}));
  // Slots 0 to 2 are modulators of seven writes each, so the first carrier, slot 3, starts at
  // index 21. It has six writes because C0h belongs to the channel and goes out with the
  // modulator. The seventh entry compared is already the start of slot 4.
  EXPECT_EQ(std::vector<Write>(w.begin() + 21, w.begin() + 28), (std::vector<Write>{{0xBD, 0x00},
                                                                                    {0x08, 0x00},
                                                                                    {0x43, 0x3F},
                                                                                    {0x63, 0xF2},
                                                                                    {0x83, 0x74},
                                                                                    {0x23, 0x11},
                                                                                    {0xBD, 0x00}}));
  EXPECT_EQ(
      std::vector<Write>(w.begin() + 118, w.begin() + 124),
      (std::vector<Write>{{0xBD, 0x00}, {0x08, 0x00}, {0xA0, 0}, {0xB0, 0}, {0xA1, 0}, {0xB1, 0}}));
  // The wave selects start at index 138, in slot order. Slot 6 is at index 144 but has register
  // E8h, since the chip's offsets jump from 5 to 8 between slots 5 and 6.
  EXPECT_EQ(w[138], (Write{0xE0, 0}));
  EXPECT_EQ(w[141], (Write{0xE3, 0}));
  EXPECT_EQ(w[144], (Write{0xE8, 0}));
  EXPECT_EQ(w.back(), (Write{0x01, 0x20}));
  EXPECT_EQ(fmDriver().bendRange, 1);
  // The volume becomes 127 by the end of the start, although the levels written during it were
  // made with 0. The next level or timbre write uses the new value.
  EXPECT_EQ(fmDriver().slotVolume[5], 127);
}

TEST_F(FmDriverTest, EachRegisterWriteIsTheAddressThenTheValueThenTheDelay) {
  // The clock is read just before the call, so that the difference covers this one write. The four
  // passes are the second argument that SetUp gives fmInit.
  pc::Clocks before = machine_.now();
  writeRegister(0xA0, 0x57);
  // Two port accesses of one clock and four delay passes.
  EXPECT_EQ(machine_.now() - before, 2 + 4 * kDelayPassClocks);
  EXPECT_EQ(machine_.opl2().registerValue(0xA0), 0x57);
}

// The field values differ enough to show where each one lands. Some are deliberately too wide: the
// carrier's multiplier 1Fh must be cut to Fh (register value 4Fh), and modulator wave 5 to 1. The
// modulator's level register combines scaling 2 and level 10 as 80h + 0Ah = 8Ah. Its last field is
// 0 but sets bit 0 of C0h, so with feedback 5 that register gets 0Bh.
formats::Timbre sampleTimbre() {
  formats::Timbre t;
  t.modulator = {2, 3, 5, 12, 6, 1, 7, 8, 10, 1, 0, 1, 0};
  t.carrier = {1, 0x1F, 7, 15, 15, 0, 3, 9, 0, 0, 1, 0, 1};
  t.modulatorWave = 5;
  t.carrierWave = 2;
  return t;
}

// The timbre goes through the record form that setVoiceTimbre takes, so these cases cover the
// driver's unpacking of a record as well as its register writes.
void loadSample(unsigned voice) {
  setVoiceTimbre(voice, formats::timbreRecord(sampleTimbre()));
}

TEST_F(FmDriverTest, RegisterWritesOfEachOperation) {
  struct Case {
    const char* name;
    std::function<void()> setUp;  // runs first, its writes not compared
    std::function<void()> action;
    std::vector<Write> expected;
  };
  auto none = [] {};
  auto percussive = [] { setPercussive(true); };
  // Melodic pitches follow one calculation. Key 60 is note 48 after taking off 12: octave block 4,
  // semitone 0, F-number 343 or 157h. A0h gets 57h, and B0h gets 20h for key-on + 10h for the
  // block + 1 for the high bits, 31h. Key-off repeats the pitch without 20h, giving 11h. Keys
  // below 12 are held at note 0, so key 11 gives 21h.
  const std::vector<Case> cases = {
      {"key 60 on voice 0", none, [] { noteOn(0, 60); }, {{0xA0, 0x57}, {0xB0, 0x31}}},
      {"note off keeps the pitch",
       [] { noteOn(0, 60); },
       [] { noteOff(0); },
       {{0xA0, 0x57}, {0xB0, 0x11}}},
      {"key 11 plays note 0", none, [] { noteOn(0, 11); }, {{0xA0, 0x57}, {0xB0, 0x21}}},
      {"key 72 on voice 3", none, [] { noteOn(3, 72); }, {{0xA3, 0x57}, {0xB3, 0x35}}},
      {"a second note-on writes no key-off",
       [] { noteOn(2, 60); },
       [] { noteOn(2, 62); },
       {{0xA2, 0x81}, {0xB2, 0x31}}},
      {"bend up two semitones, then key 60",
       [] { setBendRange(2); },
       [] {
         // Full bend with range 2 is one semitone and fine row 24, so F-number 385 or 181h. The
         // bend writes at once, although the voice is silent: its note is 0, so B0h gets 01h with
         // the key bit clear. Key 60 then uses the same F-number in block 4.
         setVoicePitch(0, 16383);
         noteOn(0, 60);
       },
       {{0xA0, 0x81}, {0xB0, 0x01}, {0xA0, 0x81}, {0xB0, 0x31}}},
      {"bend down two semitones, then key 60",
       [] { setBendRange(2); },
       [] {
         // On the silent voice the bend would go below note 0, so the pitch stays at note 0, 57h.
         // Key 60 becomes note 46: block 3, semitone 10, F-number 614 or 266h. B0h is then 20h +
         // 0Ch + 2 = 2Eh.
         setVoicePitch(0, 0);
         noteOn(0, 60);
       },
       {{0xA0, 0x57}, {0xB0, 0x01}, {0xA0, 0x66}, {0xB0, 0x2E}}},
      {"a bend of a sounding note keeps it on",
       [] {
         setBendRange(2);
         noteOn(0, 60);
       },
       [] { setVoicePitch(0, 20000); },
       {{0xA0, 0x81}, {0xB0, 0x31}}},
      {"volume 64 of the default carrier", none, [] { setVoiceVolume(0, 64); }, {{0x43, 0x1F}}},
      {"volume above 127 is 127", none, [] { setVoiceVolume(4, 200); }, {{0x4C, 0x00}}},
      {"timbre on melodic voice 1",
       none,
       [] { loadSample(1); },
       {{0xBD, 0x00},
        {0x08, 0x00},
        {0x41, 0x8A},
        {0xC1, 0x0B},
        {0x61, 0xC7},
        {0x81, 0x68},
        {0x21, 0xB3},
        {0xE1, 0x01},
        {0xBD, 0x00},
        {0x08, 0x00},
        {0x44, 0x40},
        {0x64, 0xF3},
        {0x84, 0xF9},
        {0x24, 0x4F},
        {0xE4, 0x02}}},
      {"a timbre keeps the voice's volume",
       [] { setVoiceVolume(0, 64); },
       [] { loadSample(0); },
       {{0xBD, 0x00},
        {0x08, 0x00},
        {0x40, 0x8A},
        {0xC0, 0x0B},
        {0x60, 0xC7},
        {0x80, 0x68},
        {0x20, 0xB3},
        {0xE0, 0x01},
        {0xBD, 0x00},
        {0x08, 0x00},
        {0x43, 0x5F},
        {0x63, 0xF3},
        {0x83, 0xF9},
        {0x23, 0x4F},
        {0xE3, 0x02}}},
      {"percussive: tom-tom sets channels 8 and 7",
       percussive,
       [] { noteOn(8, 60); },
       {{0xA8, 0x57}, {0xB8, 0x11}, {0xA7, 0x03}, {0xB7, 0x12}, {0xBD, 0x24}}},
      {"percussive: tom-tom off",
       [] {
         // The tom-tom's key-on also retunes channel 7, seven semitones above channel 8: F-number
         // 515, or 203h. Neither channel gets a key bit; the drum sounds through bit 2 of BDh, 20h
         // + 04h = 24h. Releasing it needs just the BDh write compared here.
         setPercussive(true);
         noteOn(8, 60);
       },
       [] { noteOff(8); },
       {{0xBD, 0x20}}},
      {"percussive: bass drum",
       percussive,
       [] { noteOn(6, 36); },
       {{0xA6, 0x57}, {0xB6, 0x09}, {0xBD, 0x30}}},
      {"percussive: snare drum writes no pitch", percussive, [] { noteOn(7, 60); }, {{0xBD, 0x28}}},
      {"percussive: keys add up",
       [] {
         // The drums share BDh, so a key-on must keep the bits already set: 20h for percussive
         // mode, 02h from voice 9 and 01h from voice 10 make 23h. Writing one drum's bit alone
         // would cut off the others.
         setPercussive(true);
         noteOn(9, 60);
       },
       [] { noteOn(10, 60); },
       {{0xBD, 0x23}}},
      {"percussive: melodic voice 5 as ever",
       percussive,
       [] { noteOn(5, 60); },
       {{0xA5, 0x57}, {0xB5, 0x31}}},
      {"percussive: hi-hat volume 0", percussive, [] { setVoiceVolume(10, 0); }, {{0x51, 0x3F}}},
      {"percussive: bass drum volume on its carrier",
       percussive,
       [] { setVoiceVolume(6, 64); },
       {{0x53, 0x1F}}},
      {"percussive: snare timbre, one operator",
       percussive,
       [] { loadSample(7); },
       {{0xBD, 0x20},
        {0x08, 0x00},
        {0x54, 0x8A},
        {0x74, 0xC7},
        {0x94, 0x68},
        {0x34, 0xB3},
        {0xF4, 0x01}}},
      {"percussive: tom-tom timbre on a modulator slot",
       percussive,
       [] { loadSample(8); },
       {{0xBD, 0x20},
        {0x08, 0x00},
        {0x52, 0x8A},
        {0xC8, 0x0B},
        {0x72, 0xC7},
        {0x92, 0x68},
        {0x32, 0xB3},
        {0xF2, 0x01}}},
      {"percussive: bass drum timbre, both operators",
       percussive,
       [] { loadSample(6); },
       {{0xBD, 0x20},
        {0x08, 0x00},
        {0x50, 0x8A},
        {0xC6, 0x0B},
        {0x70, 0xC7},
        {0x90, 0x68},
        {0x30, 0xB3},
        {0xF0, 0x01},
        {0xBD, 0x20},
        {0x08, 0x00},
        {0x53, 0x40},
        {0x73, 0xF3},
        {0x93, 0xF9},
        {0x33, 0x4F},
        {0xF3, 0x02}}},
      {"percussive: bass drum bends",
       [] {
         // The bass drum is the one percussion voice with a pitch to bend. Its note is still 0, so
         // a downward bend stays at note 0, and B6h is written as 01h without a key bit.
         setPercussive(true);
         setBendRange(2);
       },
       [] { setVoicePitch(6, 0); },
       {{0xA6, 0x57}, {0xB6, 0x01}}},
      {"percussive: the other drums do not bend",
       percussive,
       [] {
         // The pitches of these drums belong to channels that they share, so a bend must write
         // nothing and leave the stored semitone offsets as they were.
         for (unsigned v = 7; v <= 10; ++v) setVoicePitch(v, 0);
       },
       {}},
      {"melodic mode has no voices 9 and 10",
       none,
       [] {
         // The five operations on voices 9 and 10 must be ignored whole, stored state included, or
         // the values would surface after a later switch to percussive mode.
         noteOn(9, 60);
         noteOff(10);
         setVoiceVolume(9, 3);
         loadSample(10);
         setVoicePitch(9, 0);
       },
       {}},
      {"no mode has voices 11 to 15",
       percussive,
       [] {
         // Voice numbers past the eleven percussive voices must neither write registers nor change
         // the state compared in the loop below.
         for (unsigned v = 11; v < 16; ++v) {
           noteOn(v, 60);
           noteOff(v);
           setVoiceVolume(v, 1);
           loadSample(v);
           setVoicePitch(v, 0);
         }
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset before init gives each case the same start, whatever mode, bend range or notes the
    // previous case left in the shared driver.
    resetFmDriver();
    fmInit(pc::port::kOplAddress, 4);
    c.setUp();
    // This is a copy, taken after the setup and before the action, so it keeps the old values
    // while the live driver changes.
    FmDriver before = fmDriver();
    // Emptying the record drops the writes of the start and the setup; what takeWrites returns
    // next comes from the action alone.
    takeWrites();
    c.action();
    EXPECT_EQ(takeWrites(), c.expected);
    // An empty list of writes is not proof enough that a call was ignored: a changed volume or
    // note would reach the chip with some later write. For these cases the stored state must match
    // the copy too.
    if (c.expected.empty()) {
      EXPECT_EQ(fmDriver().note, before.note);
      EXPECT_EQ(fmDriver().keyOn, before.keyOn);
      EXPECT_EQ(fmDriver().slotVolume, before.slotVolume);
      EXPECT_EQ(fmDriver().semitoneOffset, before.semitoneOffset);
      EXPECT_EQ(fmDriver().percussionKeys, before.percussionKeys);
    }
  }
}

TEST_F(FmDriverTest, PercussiveModeSetsTheDrumPitchesAndLoadsTheDrumSets) {
  setPercussive(true);
  std::vector<Write> w = takeWrites();
  // Fatal, because the ranges below would run past the end of a shorter list.
  ASSERT_GE(w.size(), 10u);
  // Channels 6 to 8 are silenced before their operators change role. The tom-tom pitch follows:
  // note 24 is block 2 with F-number 343, so A8h and B8h get 57h and 09h. Channel 7 is set seven
  // semitones higher, F-number 515, giving 03h and 0Ah. The key bits stay clear.
  EXPECT_EQ(std::vector<Write>(w.begin(), w.begin() + 10), (std::vector<Write>{{0xA6, 0},
                                                                               {0xB6, 0},
                                                                               {0xA7, 0},
                                                                               {0xB7, 0},
                                                                               {0xA8, 0},
                                                                               {0xB8, 0},
                                                                               {0xA8, 0x57},
                                                                               {0xB8, 0x09},
                                                                               {0xA7, 0x03},
                                                                               {0xB7, 0x0A}}));
  // Percussive mode is switched on after the pitches are in place and before the drum timbres are
  // loaded. The final write repeats 20h, with no drum key set.
  EXPECT_EQ(w[10], (Write{0xBD, 0x20}));
  EXPECT_EQ(w.back(), (Write{0xBD, 0x20}));
  // The hi-hat set goes last, into slot 13 (offset 11h).
  EXPECT_EQ(std::vector<Write>(w.end() - 9, w.end() - 2), (std::vector<Write>{{0xBD, 0x20},
                                                                              {0x08, 0x00},
                                                                              {0x51, 0x00},
                                                                              {0xC7, 0x01},
                                                                              {0x71, 0xF7},
                                                                              {0x91, 0xB5},
                                                                              {0x31, 0x01}}));
  // The wave select closes the set: E0h + offset 11h is F1h. It is checked apart because the range
  // above stops just before it.
  EXPECT_EQ(w[w.size() - 2], (Write{0xF1, 0x00}));
}

TEST(FmDriverLevels, TotalLevelScaledByVolume) {
  Player run;
  struct Case {
    std::uint8_t total;
    std::uint8_t volume;
    std::uint8_t ksl;
    std::uint8_t expected;
  };
  // Volume scales the loudness left above the total level, not the level itself. Level 10 at
  // volume 100 leaves 53 x 100 / 127, about 41.7; 63 less that is about 21.3, written as 21.
  // Volume 0 gives 63, the quietest, and 127 leaves the level unchanged. Scaling 3 adds C0h, so 21
  // becomes D5h. Level 4Ah counts as 10, its low six bits.
  const Case cases[] = {{0, 127, 0, 0},   {0, 64, 0, 31},   {0, 0, 0, 63},      {10, 100, 0, 21},
                        {10, 127, 0, 10}, {63, 127, 0, 63}, {10, 100, 3, 0xD5}, {0x4A, 127, 0, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "TL " << int(c.total) << " volume " << int(c.volume));
    resetFmDriver();
    // The inputs are planted straight in the driver's state, so levelRegister is tested without a
    // timbre load or a volume call, and slot 3 is a carrier.
    fmDriver().slots[3].params[kTotal] = c.total;
    fmDriver().slots[3].params[kKsl] = c.ksl;
    fmDriver().slotVolume[3] = c.volume;
    EXPECT_EQ(levelRegister(3), c.expected);
  }
}

TEST(FmDriverBend, SemitoneOffsetAndFineRow) {
  Player run;
  struct Case {
    unsigned range;
    unsigned bend;
    int offset;
    int row;
  };
  // A bend's distance from 8192, times range x 25, over 8192, gives signed fine steps, cut toward
  // zero. These split into whole semitones and a row from 0 to 24, rounding the semitones down.
  // Bend 4096 with range 1 is -12.5, so -12 steps: offset -1 and row 13, as -25 + 13 = -12. The
  // top value 16383 falls one step short of the full range, so range 2 gives 49 steps: offset 1,
  // row 24.
  const Case cases[] = {{2, 16383, 1, 24},   {2, 0, -2, 0},   {2, 8191, 0, 0},   {2, 8193, 0, 0},
                        {2, 8192, 0, 0},     {1, 0, -1, 0},   {1, 4096, -1, 13}, {1, 12288, 0, 12},
                        {12, 16383, 11, 24}, {12, 0, -12, 0}, {0, 16383, 0, 24}, {20, 0, -12, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range " << c.range << " bend " << c.bend);
    resetFmDriver();
    // The range must be set before the bend is computed, since computeBend multiplies by the
    // current steps. Ranges 0 and 20 act as 1 and 12.
    setBendRange(c.range);
    computeBend(4, c.bend);
    EXPECT_EQ(fmDriver().semitoneOffset[4], c.offset);
    EXPECT_EQ(fmDriver().fineRow[4], c.row);
  }
}

TEST(FmDriverBend, RangeIsClampedAndChangingItLeavesCurrentBends) {
  Player run;
  resetFmDriver();
  setBendRange(0);
  EXPECT_EQ(fmDriver().bendRange, 1);
  setBendRange(20);
  EXPECT_EQ(fmDriver().bendRange, 12);
  // Twelve semitones of 25 fine steps each make 300.
  EXPECT_EQ(fmDriver().bendSteps, 300);
  computeBend(2, 16383);
  setBendRange(1);
  // Voice 2 keeps the offset computed under range 12; a new range does not retune voices that are
  // already bent.
  EXPECT_EQ(fmDriver().semitoneOffset[2], 11);
  // The cached product stays with the range it was made under: a new range makes a new one.
  computeBend(3, 16383);
  // The bend value is the same 16383, but range 1 gives 24 steps: no whole semitone, and row 24.
  // An offset of 11 here would mean that the result for range 12 had been reused.
  EXPECT_EQ(fmDriver().semitoneOffset[3], 0);
  EXPECT_EQ(fmDriver().fineRow[3], 24);
}

}  // namespace
}  // namespace fmtune
