/*
 * Reads keys from the terminal on standard input, unbuffered and without echo.
 * TerminalConsole::take saves the settings, hooks the signals and switches modes; wait sleeps
 * until input is due, readKeys passes the bytes through TerminalKeyParser, and release puts
 * everything back. The signal handlers share one static TerminalState with the console, so the
 * terminal gets its old settings whenever the process is suspended or ended by a hooked signal.
 */
#include "host/terminal_console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "pc/keyboard.h"

namespace host {

namespace {

constexpr std::uint8_t kEscByte = 0x1B;

// What the signal handlers need, reachable without the console object: the settings to put back
// and our own, and the handlers found before ours.
struct TerminalState {
  termios saved{};
  termios ours{};
  // Tells the handlers whether saved and ours may be applied; it is set only once both are filled.
  volatile sig_atomic_t active = 0;
  struct sigaction previousStop {};
  struct sigaction previousContinue {};
  std::array<struct sigaction, 3> previousFatal{};
  std::array<bool, 3> fatalHooked{};
};
constexpr std::array<int, 3> kFatalSignals = {SIGHUP, SIGQUIT, SIGTERM};

// take() calls this before it hooks any signal, so a handler finds the object already built.
TerminalState& state() {
  static TerminalState s;
  return s;
}

// A signal is blocked while its own handler runs, so without this a raise() inside the handler
// would stay pending until the handler returned.
void unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

extern "C" void onStop(int) {
  int savedErrno = errno;
  TerminalState& s = state();
  if (s.active) tcsetattr(STDIN_FILENO, TCSANOW, &s.saved);
  struct sigaction ours {};
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  // The default action has to be in place for raise() to suspend the process; our handler is kept
  // in the local and put back after the continue, ready for the next Ctrl+Z.
  sigaction(SIGTSTP, &byDefault, &ours);
  unblock(SIGTSTP);
  raise(SIGTSTP);  // the process stops here, and goes on from here when continued
  sigaction(SIGTSTP, &ours, nullptr);
  if (s.active) tcsetattr(STDIN_FILENO, TCSANOW, &s.ours);
  errno = savedErrno;
}

// Also covers a stop by SIGSTOP, which can't be caught: onStop never ran then, and the shell may
// have changed the settings meanwhile.
extern "C" void onContinue(int) {
  int savedErrno = errno;
  TerminalState& s = state();
  if (s.active) tcsetattr(STDIN_FILENO, TCSANOW, &s.ours);
  errno = savedErrno;
}

// A signal that ends the process: the terminal first, then the signal's own way out.
extern "C" void onFatal(int signal) {
  TerminalState& s = state();
  if (s.active) tcsetattr(STDIN_FILENO, TCSANOW, &s.saved);
  s.active = 0;
  // Raising the signal again under its default action lets the parent see a death by that signal,
  // not an ordinary exit.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(signal, &byDefault, nullptr);
  unblock(signal);
  raise(signal);
}

void hook(int signal, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, previous);
}

// Gives the key for a sequence's final byte, or 0 for one that has no key here. `number` matters
// only for '~'.
std::uint16_t keyOfFinal(std::uint8_t final, unsigned number, unsigned modifiers) {
  // Terminals send the modifiers as 1 plus a bit mask in which 4 is Ctrl: ESC [ 1 ; 5 H has 5, and
  // 5 - 1 = 4, so it is Ctrl+Home. A missing parameter is 0, and the >= 2 test keeps 0 - 1 from
  // wrapping to a value with every bit set.
  const bool ctrl = modifiers >= 2 && ((modifiers - 1) & 4) != 0;
  switch (final) {
    case 'A':
      return pc::key::kUp;
    case 'B':
      return pc::key::kDown;
    case 'C':
      return pc::key::kRight;
    case 'D':
      return pc::key::kLeft;
    case 'H':
      return ctrl ? pc::key::kCtrlHome : pc::key::kHome;
    case 'F':
      return pc::key::kEnd;
    case '~':
      switch (number) {
        case 1:
        case 7:
          return ctrl ? pc::key::kCtrlHome : pc::key::kHome;
        case 4:
        case 8:
          return pc::key::kEnd;
        case 5:
          return pc::key::kPgUp;
        case 6:
          return pc::key::kPgDn;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

// Waits for the descriptor's events for at most `timeout`; whether any came.
bool pollFor(pollfd& fd, std::chrono::nanoseconds timeout) {
  // ppoll rejects a negative time, and wait() can pass one when the Esc deadline is already over.
  timeout = std::max(timeout, std::chrono::nanoseconds{0});
  timespec ts{static_cast<time_t>(timeout.count() / 1000000000),
              static_cast<long>(timeout.count() % 1000000000)};
  // An interruption by a signal returns -1 and so counts as no event.
  return ::ppoll(&fd, 1, &ts, nullptr) > 0;
}

}  // namespace

void TerminalKeyParser::finish(std::uint8_t final, std::vector<std::uint16_t>& keys) {
  std::uint16_t key = keyOfFinal(final, parameters_[0], parameters_[1]);
  if (key != 0) keys.push_back(key);
  state_ = State::Ground;
}

// Takes one byte at a time, so a sequence may be split between reads. ESC [ 5 ~ goes from Ground
// to Escape to Sequence, collects 5 and ends in finish() as PgUp.
void TerminalKeyParser::feed(std::uint8_t byte, std::vector<std::uint16_t>& keys) {
  switch (state_) {
    case State::Escape:
      if (byte == '[' || byte == 'O') {
        state_ = State::Sequence;
        ss3_ = byte == 'O';
        parameters_[0] = parameters_[1] = 0;
        parameterCount_ = 0;
        return;
      }
      // Esc was a key by itself. The break leads on to the Ground handling below, so Esc then x
      // gives two keys, and Esc then Esc gives one and leaves the second waiting.
      keys.push_back(pc::key::kEsc);
      state_ = State::Ground;
      break;  // the byte is a key of its own
    case State::Sequence:
      if (!ss3_ && byte >= '0' && byte <= '9') {
        if (parameterCount_ == 0) parameterCount_ = 1;
        unsigned& p = parameters_[parameterCount_ - 1];
        p = p * 10 + (byte - '0');
        return;
      }
      if (!ss3_ && byte == ';') {
        // A leading ';' leaves the first parameter at 0 and moves to the second. The cap keeps the
        // index within the two that are stored.
        parameterCount_ = parameterCount_ == 0 ? 2 : std::min(parameterCount_ + 1, 2u);
        return;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        finish(byte, keys);
        return;
      }
      // Bytes from 0x20 to 0x3F are skipped and the sequence goes on.
      if (byte < 0x20 || byte > 0x3F) state_ = State::Ground;  // no sequence: dropped
      return;
    case State::Ground:
      break;
  }
  if (byte == kEscByte) {
    state_ = State::Escape;
  } else if (byte == '\r' || byte == '\n') {
    keys.push_back(pc::key::kEnter);
  } else if (byte == '\t') {
    keys.push_back(pc::key::kTab);
  } else if (byte == 0x7F || byte == 0x08) {
    keys.push_back(pc::key::kBackspace);
  } else if (byte >= 0x20 && byte <= 0x7E) {
    // Other control bytes and those from 0x80 up match no branch and give no key.
    keys.push_back(pc::keyCodeForChar(static_cast<char>(byte)));
  }
}

// Only a bare Esc becomes a key; a sequence cut short is dropped.
void TerminalKeyParser::timeout(std::vector<std::uint16_t>& keys) {
  if (state_ == State::Escape) keys.push_back(pc::key::kEsc);
  state_ = State::Ground;
}

bool TerminalConsole::take() {
  if (taken_) return true;
  // A run in the background must leave the terminal to the foreground (and would be stopped
  // for touching its settings).
  if (::isatty(STDIN_FILENO) == 0 || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return false;
  TerminalState& s = state();
  if (::tcgetattr(STDIN_FILENO, &s.saved) != 0) return false;
  s.ours = s.saved;
  // ISIG stays set, so Ctrl+C and Ctrl+Z still raise their signals.
  s.ours.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at 0, read() returns at once when nothing is waiting, which is what ends the loop in
  // readKeys().
  s.ours.c_cc[VMIN] = 0;
  s.ours.c_cc[VTIME] = 0;
  hook(SIGTSTP, onStop, &s.previousStop);
  hook(SIGCONT, onContinue, &s.previousContinue);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    struct sigaction current {};
    sigaction(kFatalSignals[i], nullptr, &current);
    // Only where nobody else answers the signal: a host that ends the program on it restores
    // the terminal on the way out.
    s.fatalHooked[i] = current.sa_handler == SIG_DFL;
    if (s.fatalHooked[i]) hook(kFatalSignals[i], onFatal, &s.previousFatal[i]);
  }
  // Set before the settings change, so a signal arriving in between already restores the terminal.
  s.active = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &s.ours) != 0) {
    // release() does nothing unless taken_ is set, and the hooks must be undone here.
    taken_ = true;
    release();
    return false;
  }
  taken_ = true;
  parser_ = TerminalKeyParser{};
  return true;
}

void TerminalConsole::release() {
  if (!taken_) return;
  TerminalState& s = state();
  // Cleared first, or a SIGCONT during the restore could bring our settings back.
  s.active = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &s.saved);
  sigaction(SIGTSTP, &s.previousStop, nullptr);
  sigaction(SIGCONT, &s.previousContinue, nullptr);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (s.fatalHooked[i]) sigaction(kFatalSignals[i], &s.previousFatal[i], nullptr);
    s.fatalHooked[i] = false;
  }
  taken_ = false;
}

std::vector<std::uint16_t> TerminalConsole::readKeys() {
  std::vector<std::uint16_t> keys;
  if (!taken_) return keys;
  std::array<std::uint8_t, 64> bytes{};
  bool any = false;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, bytes.data(), bytes.size());
    // Covers no input, end of file and errors alike.
    if (n <= 0) break;
    any = true;
    for (ssize_t i = 0; i < n; ++i) parser_.feed(bytes[static_cast<std::size_t>(i)], keys);
  }
  auto now = std::chrono::steady_clock::now();
  // The Esc timeout counts from the last read that brought bytes, so a lone Esc is reported by a
  // later call, not the one that read it.
  if (any) escapeSince_ = now;
  if (parser_.pending() && now - escapeSince_ >= TerminalKeyParser::kLoneEscTimeout) {
    parser_.timeout(keys);
  }
  return keys;
}

bool TerminalConsole::wait(std::chrono::nanoseconds timeout) {
  if (!taken_) return false;
  if (parser_.pending()) {
    auto left =
        escapeSince_ + TerminalKeyParser::kLoneEscTimeout - std::chrono::steady_clock::now();
    // Sleeps only until the Esc falls due, if that comes before the caller's timeout; the true
    // result then sends the caller to readKeys(), which reports it.
    if (left <= timeout) {
      pollfd fd{STDIN_FILENO, POLLIN, 0};
      pollFor(fd, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
      return true;  // a byte, or the lone Esc's time
    }
  }
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (!pollFor(fd, timeout)) return false;
  // Tested before the hang-up flags, so bytes still waiting on a closed terminal are read first.
  if ((fd.revents & POLLIN) != 0) return true;
  // A terminal that hung up sends nothing more; waiting on it would return at once, again and
  // again.
  if ((fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) release();
  return false;
}

}  // namespace host
