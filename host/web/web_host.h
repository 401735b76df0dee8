#pragma once
// The web page's host: the machine's virtual time paced to the page's clock, its screen painted
// for the page's canvas, its FM chip's samples handed to the page's sound, and the visitor's keys
// and mouse buttons fed in.
//
// The program runs on the page's own thread. Where the window's host sleeps at a poll point, this
// one gives the page its turn (Asyncify unwinds the program's stack into the browser's event loop
// and winds it back when the time is up), so the page stays alive while the program waits, and
// input that arrived meanwhile is delivered when it resumes. A program that works for long
// without a poll point still gives the page a turn at least every frame of the display.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "host/frame_painter.h"
#include "host/pacer.h"
#include "pc/machine.h"

namespace host {

// Input from the page, for the program's next turn.
struct WebInput {
  pc::InputEvent::Kind kind = pc::InputEvent::Kind::Key;
  std::uint16_t code = 0;
};

class WebHost final : public pc::HostLink {
 public:
  // `paced`: virtual time follows the page's clock (the visitor's run); else it runs as fast as it
  // goes (the headless form), the page getting its turns all the same.
  WebHost(pc::StopRequest* stop, bool paced) : stop_(stop), paced_(paced) {}

  // Becomes the machine's host link, display watcher and audio sink; the run's clock starts.
  void attach(pc::Machine& machine);
  void sync(pc::Machine& machine, pc::Clocks until) override;

  // Called by the page between the program's turns.
  void push(const WebInput& input) { input_.push_back(input); }

  // What is left for the page when the program has ended: the last picture and samples.
  void flush(pc::Machine& machine);
  // The retraces seen and the pictures the page was given.
  std::int64_t retraces() const { return retraces_; }
  std::int64_t picturesShown() const { return picturesShown_; }

 private:
  bool deliverInput(pc::Machine& machine);
  void followPageClock(pc::Machine& machine, pc::Clocks until);
  // Hands the page what is new and lets it run for `milliseconds` (0: just its turn).
  void yieldToPage(unsigned milliseconds);
  // The new picture and samples to the page.
  void handOver();
  void retrace(const pc::DisplayedImage& image, pc::Machine& machine);
  // The screen as it is now (no retrace: frame -1).
  void takeScreen(pc::Machine& machine);

  pc::StopRequest* stop_;
  bool paced_;
  std::optional<Pacer> pacer_;
  WallClock::time_point lastYield_{};
  FramePainter painter_;
  bool pictureChanged_ = false;
  std::int64_t retraces_ = 0;
  std::int64_t picturesShown_ = 0;
  std::int64_t lastFrame_ = -1;
  pc::Clocks lastFrameTime_ = 0;
  std::vector<std::int16_t> samples_;
  std::deque<WebInput> input_;
};

}  // namespace host
