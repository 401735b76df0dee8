// Playback under the frame timer as the screen shows it, frame by frame: every frame of every
// pass, each on screen for its time (the first and the last too), with and without black first
// and colour cycling, and through a pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "showplay/control/play_list.h"
#include "showplay/control/show_state.h"
#include "showplay/display/frame_timer.h"
#include "showplay/display/screen.h"
#include "tests/showplay_anim/anim_fixture.h"

namespace showplay {
namespace {

using testing_support::AnimTest;
using testing_support::distinctFrames;

// Video frames between animation frames at each rate, from the spacing table, and on average.
struct Spacing {
  std::uint16_t rate;
  std::set<std::int64_t> gaps;
  double average;
};
const Spacing kSpacings[] = {{70, {1}, 1.0},    {35, {1}, 1.0},         {30, {1, 2}, 4.0 / 3},
                             {20, {2, 3}, 2.5}, {15, {3, 4}, 11.0 / 3}, {10, {6}, 6.0},
                             {5, {13}, 13.0},   {1, {69}, 69.0}};

// The two cycling ranges: 0..31 forward at a step a tick, 40..47 backward at one every second
// tick; and the parts of the DAC between and above them, which only whole loads change.
struct Region {
  int low, high;
  bool cycles;
};
const Region kRegions[] = {{0, 31, true}, {32, 39, false}, {40, 47, true}, {48, 255, false}};

// Every colour with a DAC value of its own, so that any rotation of a range shows.
formats::AnimContent cyclingAnimation(std::uint16_t rate, int frames) {
  formats::AnimContent anim;
  anim.frames = distinctFrames(frames);
  anim.rate = rate;
  for (int i = 0; i < 256; ++i) {
    formats::setColour(anim.palette, static_cast<std::uint8_t>(i),
                       static_cast<std::uint8_t>((i & 63) << 2),
                       static_cast<std::uint8_t>((i >> 6) << 4), 0x80);
  }
  anim.cycles[0] = {0, 16384, 0, 0, 31};
  anim.cycles[1] = {0, 8192, 2, 40, 47};
  return anim;
}

// What a region of the DAC holds.
enum class Holds { before, black, palette, rotated, other };

class PlaybackTest : public AnimTest {
 protected:
  struct Change {
    std::int64_t frame;  // the frame number, as the frame log gives it
    int record;          // which animation frame the screen shows; -1 the screen before it
  };

  // A machine in mode 13h with the timer calibrated and `anim` open as show/PLAY.ANM, and the
  // entry's flags as asked.
  void start(const formats::AnimContent& anim, bool blackFirst, bool cycling,
             pc::MachineConfig config = {}) {
    writeAnim("play.anm", formats::buildAnim(anim));
    frames_ = anim.frames;
    for (int i = 0; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) {
        // blue, green, red in the file; red, green, blue in the DAC
        paletteDac_[static_cast<std::size_t>(i * 3 + c)] =
            anim.palette[static_cast<std::size_t>(i * 4 + 2 - c)] >> 2;
      }
    }
    bootWithBuffers(4, std::move(config));
    setGraphicsMode();
    calibrateTimer();
    ASSERT_EQ(open("play").status, testing_support::kReturned);
    entryColours().blankFlag = blackFirst ? blankPalette : 0;
    entryColours().cycleFlag = cycling ? cycleColours : 0;
    blackFirst_ = blackFirst;
    cycling_ = cycling;
    std::copy(machine_->vga().dac().begin(), machine_->vga().dac().end(), dacBefore_.begin());
    machine_->addRetraceObserver([this](const pc::DisplayedImage& image) { seen(image); });
  }

  void seen(const pc::DisplayedImage& image) {
    if (changes_.empty() ||
        !std::equal(image.pixels.begin(), image.pixels.end(), lastPixels_.begin())) {
      std::copy(image.pixels.begin(), image.pixels.end(), lastPixels_.begin());
      changes_.push_back({image.retrace, recordShown(image.pixels)});
    }
    if (!lastDac_ || !std::equal(image.dac.begin(), image.dac.end(), lastDac_->begin())) {
      lastDac_.emplace();
      std::copy(image.dac.begin(), image.dac.end(), lastDac_->begin());
      dacChanges_.push_back(image.retrace);
      checkDac(image);
    }
  }

  int recordShown(std::span<const std::uint8_t> pixels) const {
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      if (std::equal(pixels.begin(), pixels.end(), frames_[i].begin())) return static_cast<int>(i);
    }
    return std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0; }) ? -1
                                                                                            : -2;
  }

  Holds holds(std::span<const std::uint8_t, pc::Vga::kDacBytes> dac, const Region& r) const {
    auto part = [&](const auto& whole, int from) { return whole.begin() + from * 3; };
    std::size_t bytes = static_cast<std::size_t>(r.high - r.low + 1) * 3;
    if (std::equal(part(dac, r.low), part(dac, r.low) + static_cast<long>(bytes),
                   part(dacBefore_, r.low)))
      return Holds::before;
    if (std::all_of(part(dac, r.low), part(dac, r.low) + static_cast<long>(bytes),
                    [](std::uint8_t v) { return v == 0; }))
      return Holds::black;
    int n = r.high - r.low + 1;
    for (int turn = 0; turn < (r.cycles ? n : 1); ++turn) {
      bool match = true;
      for (int k = 0; k < n && match; ++k) {
        int from = r.low + (k + turn) % n;
        match = std::equal(part(dac, r.low + k), part(dac, r.low + k) + 3, part(paletteDac_, from));
      }
      if (match) return turn == 0 ? Holds::palette : Holds::rotated;
    }
    return Holds::other;
  }

  // Before the first frame is on screen, each part of the DAC holds what it held before, or the
  // cycling steps' colours, or black (with black first); from then on the animation's colours,
  // the cycling ranges turned by any number of steps when cycling runs.
  void checkDac(const pc::DisplayedImage& image) {
    bool animationShown = std::any_of(changes_.begin(), changes_.end(),
                                      [](const Change& c) { return c.record >= 0; });
    for (const Region& r : kRegions) {
      Holds h = holds(image.dac, r);
      bool fine = h == Holds::palette || (h == Holds::rotated && cycling_);
      if (!animationShown) fine = fine || h == Holds::before || (h == Holds::black && blackFirst_);
      if (h == Holds::rotated) rotationSeen_ = true;
      if (!fine)
        badDacs_.push_back("frame " + std::to_string(image.retrace) + ", entries " +
                           std::to_string(r.low) + "-" + std::to_string(r.high));
    }
  }

  // The frames at which each animation frame came on the screen.
  std::vector<Change> appearances() const {
    std::vector<Change> shown;
    for (const Change& c : changes_) {
      if (c.record >= 0) shown.push_back(c);
    }
    return shown;
  }

  std::vector<formats::Frame> frames_;
  std::array<std::uint8_t, pc::Vga::kDacBytes> paletteDac_{};
  std::array<std::uint8_t, pc::Vga::kDacBytes> dacBefore_{};
  bool blackFirst_ = false;
  bool cycling_ = false;
  std::array<std::uint8_t, pc::Vga::kScreenBytes> lastPixels_{};
  std::optional<std::array<std::uint8_t, pc::Vga::kDacBytes>> lastDac_;
  std::vector<Change> changes_;
  std::vector<std::int64_t> dacChanges_;
  std::vector<std::string> badDacs_;
  bool rotationSeen_ = false;
};

TEST_F(PlaybackTest, EveryFrameIsOnTheScreenForItsTime) {
  for (const Spacing& s : kSpacings) {
    for (bool blackFirst : {true, false}) {
      for (bool cycling : {true, false}) {
        std::string name = "rate " + std::to_string(s.rate) + (blackFirst ? ", black first" : "") +
                           (cycling ? ", cycling" : "");
        changes_.clear();
        dacChanges_.clear();
        badDacs_.clear();
        lastDac_.reset();
        rotationSeen_ = false;
        const int framesPerPass = std::max(3, s.rate / 2);
        start(cyclingAnimation(s.rate, framesPerPass), blackFirst, cycling);
        playAnimation(2);
        const pc::Clocks ended = machine_->now();
        // The next entry clears the screen at once.
        std::fill_n(machine_->vga().memory().begin(), pc::Vga::kScreenBytes, 0);
        machine_->advance(2 * 17025);

        // Every frame of both passes, in order, and nothing else, between the screen before them
        // and the next entry's.
        std::vector<int> records;
        for (const Change& c : changes_) records.push_back(c.record);
        std::vector<int> expected{-1};
        for (int pass = 0; pass < 2; ++pass) {
          for (int i = 0; i < framesPerPass; ++i) expected.push_back(i);
        }
        expected.push_back(-1);
        ASSERT_EQ(records, expected) << name;

        // Each gap as the spacing table gives it, the first one too; frame n at about n average
        // gaps after frame 0.
        std::vector<Change> shown = appearances();
        const std::int64_t nextEntry = changes_.back().frame;
        for (std::size_t i = 1; i < shown.size(); ++i) {
          std::int64_t gap = shown[i].frame - shown[i - 1].frame;
          EXPECT_TRUE(s.gaps.count(gap))
              << name << ": " << gap << " video frames before frame " << i;
          double drift = static_cast<double>(shown[i].frame - shown[0].frame) -
                         s.average * static_cast<double>(i);
          EXPECT_LE(std::abs(drift), 1.0) << name << ", frame " << i;
        }
        // The last frame stays for its time: playback ends at the step that would have drawn the
        // next frame.
        std::int64_t held = nextEntry - shown.back().frame;
        EXPECT_TRUE(s.gaps.count(held))
            << name << ": the last frame held for " << held << " video frames";
        // ... its whole scans: the playback returns in the blanking before the scan that would
        // have shown the next frame, after the retrace that begins it has started.
        EXPECT_EQ(pc::Vga::retracesBefore(ended), nextEntry)
            << name << ": ended " << pc::Vga::retracesBefore(ended) - shown.back().frame
            << " retraces after the last frame's scan";
        const pc::Clocks nextScan = pc::Vga::nextScanStart(ended);
        EXPECT_TRUE(nextScan > ended && pc::Vga::retracesBefore(nextScan) == nextEntry)
            << name << ": ended past the scan that would have shown the next frame";

        EXPECT_TRUE(badDacs_.empty())
            << name << ": a DAC no step makes, first at " << badDacs_.front();
        EXPECT_EQ(rotationSeen_, cycling) << name;
      }
    }
  }
}

TEST_F(PlaybackTest, APauseHoldsTheFrameAndItsColours) {
  // Rate 10: a frame every 6 video frames. Space at 1 s pauses, Space at 3 s resumes, Esc at
  // 4.5 s ends.
  pc::MachineConfig config;
  auto at = [](double seconds, std::uint16_t key) {
    return pc::InputEvent{pc::secondsToClocks(seconds), pc::InputEvent::Kind::Key, key};
  };
  config.input = {at(1.0, pc::key::kSpace), at(3.0, pc::key::kSpace), at(4.5, pc::key::kEsc)};
  start(cyclingAnimation(10, 5), true, true, config);
  auto entry = std::make_unique<PlayEntry>();  // the pause key asks what the current entry is
  entry->fileType = fileTypeAnm;
  appendEntry(std::move(entry));
  playAnimation(-1);

  const std::int64_t paused = pc::Vga::retracesBefore(pc::secondsToClocks(1.0));
  const std::int64_t resumed = pc::Vga::retracesBefore(pc::secondsToClocks(3.0));
  std::vector<Change> shown = appearances();
  ASSERT_GT(shown.size(), 15u);
  // Nothing changes on the screen or in the DAC while paused.
  for (const Change& c : shown)
    EXPECT_FALSE(c.frame > paused + 1 && c.frame <= resumed) << "frame " << c.frame;
  for (std::int64_t f : dacChanges_)
    EXPECT_FALSE(f > paused + 1 && f <= resumed) << "DAC at frame " << f;
  // The paused frame stays for its time plus the pause; the frames after it follow at the rate.
  auto after =
      std::find_if(shown.begin(), shown.end(), [&](const Change& c) { return c.frame > resumed; });
  ASSERT_NE(after, shown.end());
  ASSERT_NE(after, shown.begin());
  std::int64_t onScreen = after->frame - (after - 1)->frame - (resumed - paused);
  EXPECT_NEAR(static_cast<double>(onScreen), 6.0, 1.0);
  for (auto it = after + 1; it != shown.end(); ++it)
    EXPECT_EQ(it->frame - (it - 1)->frame, 6) << "frame " << it->frame;
  // The colours come back after the pause without black between: every DAC one the palette and
  // the cycling steps make.
  EXPECT_TRUE(badDacs_.empty()) << badDacs_.front();
  EXPECT_TRUE(rotationSeen_);
}

}  // namespace
}  // namespace showplay
