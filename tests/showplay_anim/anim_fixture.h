#pragma once
// Animation files written into the test's drive C:, opened as the show opens them, and played
// step by step the way the frame timer plays them.
#include <array>
#include <string>
#include <vector>

#include "formats/anim_writer.h"
#include "showplay/anim/anim_file.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/anim/page_cache.h"
#include "showplay/anim/playback.h"
#include "showplay/control/messages.h"
#include "showplay/dos/services.h"
#include "tests/showplay_control/fixture.h"

namespace showplay::testing_support {

class AnimTest : public ShowTest {
 protected:
  // A machine with `buffers` page buffers, current directory C:\SHOW.
  void bootWithBuffers(int buffers, pc::MachineConfig config = {}) {
    boot(std::move(config));
    for (int i = 0; i < buffers; ++i) {
      std::uint16_t segment = dosAllocate(pageBufferBytes);
      ASSERT_NE(segment, 0);
      pageBuffers().pageBuffers[static_cast<std::size_t>(i)] = segment;
    }
    pageBuffers().bufferCount = buffers;
  }

  void writeAnim(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    writeFile("show/" + name, std::string(bytes.begin(), bytes.end()));
  }

  // Opens show/NAME.ANM; the exit status if the program ended, else kReturned.
  Output open(const std::string& name) {
    // The file as the show names it: the current entry's, when the test made one.
    const PlayEntry& entry = *playList().currentEntry;
    const DosPath path = entry.baseName != nullptr ? entry.dosPath() : DosPath{"", name, "ANM"};
    return capture([&] { openResult_ = openAnimation(path); });
  }

  // Plays the open animation for `passes` as the frame timer would, a frame step at a time with
  // the read-ahead between them; the screen after each step that drew a frame.
  std::vector<formats::Frame> play(std::int16_t passes, int maxSteps = 10000) {
    std::vector<formats::Frame> shown;
    pc::Machine& m = pc::machine();
    playStepByStep(
        passes,
        [&] {
          noteLoadedPages();
          formats::Frame frame;
          std::copy_n(m.vga().memory().begin(), frame.size(), frame.begin());
          shown.push_back(frame);
        },
        maxSteps);
    return shown;
  }

  // The pages the read-ahead has put into slots, in order.
  void noteLoadedPages() {
    const PageCache& cache = pageCache();
    for (std::size_t s = 0; s < cache.slotCount; ++s) {
      if (cache.slotPage[s] != seenSlots_[s]) {
        seenSlots_[s] = cache.slotPage[s];
        if (cache.slotPage[s] >= 0) loadedPages_.push_back(cache.slotPage[s]);
      }
    }
  }

  int openResult_ = -1;
  std::array<std::int16_t, 10> seenSlots_{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::vector<int> loadedPages_;
};

// Frames that differ from each other: frame i has pixel i x 311 set to i + 1.
inline std::vector<formats::Frame> distinctFrames(int count) {
  std::vector<formats::Frame> frames(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    frames[static_cast<std::size_t>(i)][static_cast<std::size_t>(i) * 311 % 64000] =
        static_cast<std::uint8_t>(i + 1);
    if (i > 0) {
      // keep earlier marks so that deltas are small and frames stay distinct
      for (int j = 0; j < i; ++j) {
        frames[static_cast<std::size_t>(i)][static_cast<std::size_t>(j) * 311 % 64000] =
            static_cast<std::uint8_t>(j + 1);
      }
    }
  }
  return frames;
}

}  // namespace showplay::testing_support
