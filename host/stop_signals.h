#pragma once
// How a run answers the signals that ask a program to end (SIGINT, SIGTERM, SIGHUP), and a
// closed output stream (SIGPIPE).
//
// The first of the three asks the program to end through its own quit path: from the next poll
// point on, every keyboard query finds Esc. A second one, or the program still running half a
// second of wall time after the first, stops it where it is: the machine's next device access or
// advance of time ends it through terminate(), and the host finishes every recorder as after any
// other end. The handlers only set flags (and arm the half-second timer); nothing is finished
// inside them. The run then exits with 128 + the first signal's number.
//
// SIGPIPE is ignored: output to a closed stream fails (EPIPE) and is dropped, so the program
// goes on; a recorder whose stream closed fails, and says so.
#include "pc/machine.h"

namespace host {

// Ignores SIGPIPE for the rest of the process.
void ignoreBrokenPipes();

// While one exists, the three signals are taken as above. One at a time.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  pc::StopRequest& request();
  // The first signal that asked the run to end, or 0.
  int received() const;

  // Wall time from the first signal to the hard stop.
  static constexpr long kGraceMilliseconds = 500;
};

}  // namespace host
