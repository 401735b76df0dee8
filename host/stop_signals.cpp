#include "host/stop_signals.h"

#include <signal.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "host/output_file.h"

namespace host {

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// What the handlers reach: one set per process, as there is one set of signal dispositions.
struct SignalState {
  bool active = false;
  pc::StopRequest request;
  std::atomic<int> first{0};
  timer_t grace{};
  std::array<struct sigaction, kStopSignals.size()> previous{};
};

SignalState signalState;

// The exchange succeeds only while first is 0, so one signal alone sets the status and arms the
// timer. SIGTERM, number 15, gives 143. The status is stored before quit, so whoever sees quit
// finds it filled in.
extern "C" void onStopSignal(int number) {
  SignalState& s = signalState;
  int none = 0;
  if (s.first.compare_exchange_strong(none, number)) {
    s.request.status.store(128 + number);
    s.request.quit.store(true);
    itimerspec halfSecond{};
    // 500 ms becomes 500,000,000 ns. tv_nsec must stay below one second, so a grace of 1000 ms or
    // more would need tv_sec too.
    halfSecond.it_value.tv_nsec = StopSignals::kGraceMilliseconds * 1000000L;
    timer_settime(s.grace, 0, &halfSecond, nullptr);  // async-signal-safe
  } else {
    s.request.now.store(true);
  }
}

// The timer's expiry, on a thread of its own.
void onGraceOver(sigval) {
  signalState.request.now.store(true);
}

}  // namespace

void ignoreBrokenPipes() {
  ::signal(SIGPIPE, SIG_IGN);
}

StopSignals::StopSignals() {
  SignalState& s = signalState;
  if (s.active) {
    std::fputs("internal error: two sets of stop signals\n", stderr);
    std::abort();
  }
  s.active = true;
  s.request.quit = false;
  s.request.now = false;
  s.request.status = 0;
  s.first = 0;
  sigevent expiry{};
  expiry.sigev_notify = SIGEV_THREAD;
  expiry.sigev_notify_function = onGraceOver;
  if (timer_create(CLOCK_MONOTONIC, &expiry, &s.grace) != 0) {
    std::perror("internal error: no timer for the stop signals");
    std::abort();
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int number : kStopSignals) sigaddset(&action.sa_mask, number);
  // Interrupted writes and waits go on: the machine looks at the flags, not they.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i)
    sigaction(kStopSignals[i], &action, &s.previous[i]);
  // A recording that waits for a stalled reader must not outlast the hard stop.
  abandonWaitsWhen(&s.request.now);
}

StopSignals::~StopSignals() {
  SignalState& s = signalState;
  abandonWaitsWhen(nullptr);
  for (std::size_t i = 0; i < kStopSignals.size(); ++i)
    sigaction(kStopSignals[i], &s.previous[i], nullptr);
  timer_delete(s.grace);
  s.active = false;
}

pc::StopRequest& StopSignals::request() {
  return signalState.request;
}

int StopSignals::received() const {
  return signalState.first.load();
}

}  // namespace host
