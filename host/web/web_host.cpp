#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>

// The page's side (site/kit.js gives Module.kitPage): a new picture at the screen's own size
// (0xAARRGGBB words) with the retrace that showed it, and the chip's samples since the last
// turn, at its own rate.
EM_JS(void, kitPagePicture,
      (const std::uint32_t* pixels, int width, int height, int mode, double frame, double timeMs), {
        Module.kitPage.picture(HEAPU32.subarray(pixels >> 2, (pixels >> 2) + width * height), width,
                               height, mode, frame, timeMs);
      });
// The program's turn ends here and resumes after `milliseconds`, or, for 0, as soon as the page
// has run what is waiting (a message to itself, which browsers do not hold back as they do a
// zero timeout called from a timeout).
// (No arrow functions in these bodies: the preprocessor would part "=>".)
EM_ASYNC_JS(void, kitPageTurn, (unsigned milliseconds), {
  await new Promise(function(resume) {
    if (milliseconds > 0)
      setTimeout(resume, milliseconds);
    else
      Module.kitPage.soon(resume);
  });
});
EM_JS(void, kitPageSamples, (const std::int16_t* samples, int count),
      { Module.kitPage.samples(HEAP16.subarray(samples >> 1, (samples >> 1) + count)); });

namespace host {

namespace {

// The page gets a turn at least this often, so that it paints and takes input even while the
// program works without a poll point, or (headless) runs far ahead of the clock.
constexpr std::chrono::milliseconds kLongestTurnApart{16};
// While the program waits, the page is given turns of this length: input ends the wait at the
// next one, and samples reach the page's sound in slices this size.
constexpr unsigned kSliceMilliseconds = 5;

}  // namespace

void WebHost::attach(pc::Machine& machine) {
  machine.setHostLink(this);
  // Headless, the page is shown the screen only at its turns: the run does not wait for it.
  if (paced_) {
    machine.addRetraceObserver(
        [this, &machine](const pc::DisplayedImage& image) { retrace(image, machine); });
  }
  machine.addAudioSink([this](std::span<const std::int16_t> samples) {
    samples_.insert(samples_.end(), samples.begin(), samples.end());
  });
  lastYield_ = WallClock::now();
  pacer_.emplace(lastYield_, machine.now());
}

void WebHost::sync(pc::Machine& machine, pc::Clocks until) {
  if (!paced_) {
    if (WallClock::now() - lastYield_ >= kLongestTurnApart) {
      machine.renderAudio();
      takeScreen(machine);
      yieldToPage(0);
    }
    deliverInput(machine);
    return;
  }
  const WallClock::time_point deadline = pacer_->deadlineFor(until);
  bool input = deliverInput(machine);
  for (;;) {
    followPageClock(machine, until);
    if (input || stop_->quit.load() || WallClock::now() >= deadline) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WallClock::now());
    yieldToPage(
        static_cast<unsigned>(std::clamp<std::int64_t>(left.count(), 1, kSliceMilliseconds)));
    input = deliverInput(machine);
  }
  // Behind the clock (a long stretch of work): the page still gets its turn now and then.
  if (WallClock::now() - lastYield_ >= kLongestTurnApart) yieldToPage(0);
}

// Nothing happens before `until`, so virtual time may run on to just short of it: retraces are
// then shown and samples played when they are due, not all at the end of a long wait.
void WebHost::followPageClock(pc::Machine& machine, pc::Clocks until) {
  const pc::Clocks reached = std::min(pacer_->virtualTimeAt(WallClock::now()), until - 1);
  if (reached > machine.now()) machine.advanceTo(reached);
  machine.renderAudio();
}

bool WebHost::deliverInput(pc::Machine& machine) {
  if (input_.empty()) return false;
  for (const WebInput& in : input_)
    machine.deliverInput(pc::InputEvent{machine.now(), in.kind, in.code});
  input_.clear();
  return true;
}

void WebHost::retrace(const pc::DisplayedImage& image, pc::Machine& machine) {
  ++retraces_;
  if (painter_.take(image, textScreenOf(machine.bios()))) {
    pictureChanged_ = true;
    lastFrame_ = image.retrace;
    lastFrameTime_ = image.time;
  }
}

void WebHost::yieldToPage(unsigned milliseconds) {
  handOver();
  kitPageTurn(milliseconds);
  lastYield_ = WallClock::now();
}

void WebHost::handOver() {
  if (pictureChanged_) {
    pictureChanged_ = false;
    ++picturesShown_;
    kitPagePicture(painter_.picture().data(), painter_.width(), painter_.height(), painter_.mode(),
                   static_cast<double>(lastFrame_),
                   static_cast<double>(lastFrameTime_) * 1000.0 / pc::kClocksPerSecond);
  }
  if (!samples_.empty()) {
    kitPageSamples(samples_.data(), static_cast<int>(samples_.size()));
    samples_.clear();
  }
}

void WebHost::takeScreen(pc::Machine& machine) {
  if (painter_.take(machine.displayedImage(), textScreenOf(machine.bios()))) {
    pictureChanged_ = true;
    lastFrame_ = -1;
    lastFrameTime_ = machine.now();
  }
}

void WebHost::flush(pc::Machine& machine) {
  machine.renderAudio();
  // The screen as the program left it, also when its last retrace came before its last change.
  takeScreen(machine);
  handOver();
}

}  // namespace host
