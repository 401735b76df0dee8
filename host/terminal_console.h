#pragma once
// The terminal a real-time run was started from, as the console of a program in a text mode:
// its keys go to the virtual PC's keyboard (its output already goes to the terminal's standard
// output and error).
//
// Only canonical mode and echo are turned off: signals (Ctrl-C, Ctrl-Z) and output processing
// stay as the user had them, so Ctrl-C still ends the program and lines stay whole. The
// terminal's settings are put back when the console is released, on a stop (SIGTSTP; they are
// taken again on SIGCONT), and on a fatal signal nobody else handles; a normal end, an error and
// an interrupt signal all end through the release.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace host {

// Keys from the bytes a terminal sends: Esc, Enter, Tab, Backspace, the arrows, Home, End, PgUp,
// PgDn and the printable characters. An Esc byte begins an escape sequence (CSI "ESC [" or SS3
// "ESC O") unless nothing follows it within kLoneEscTimeout: then it is the Esc key.
class TerminalKeyParser {
 public:
  static constexpr std::chrono::milliseconds kLoneEscTimeout{40};

  // Adds the keys the byte completes to `keys` (an Esc followed by a byte that begins no
  // sequence is the Esc key and then that byte).
  void feed(std::uint8_t byte, std::vector<std::uint16_t>& keys);
  // The time to tell a lone Esc has passed with no byte: adds the Esc waiting, if one is (an
  // unfinished sequence is dropped).
  void timeout(std::vector<std::uint16_t>& keys);
  // An Esc or an escape sequence is under way.
  bool pending() const { return state_ != State::Ground; }

 private:
  enum class State : std::uint8_t { Ground, Escape, Sequence };
  void finish(std::uint8_t final, std::vector<std::uint16_t>& keys);

  State state_ = State::Ground;
  bool ss3_ = false;                 // "ESC O": one final byte follows
  unsigned parameters_[2] = {0, 0};  // "ESC [ n ; m X": the key's number and its modifiers
  unsigned parameterCount_ = 0;
};

class TerminalConsole {
 public:
  TerminalConsole() = default;
  ~TerminalConsole() { release(); }
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Takes standard input when it is a terminal; false, touching nothing, when it is not.
  bool take();
  // Puts the terminal's settings back (nothing when it was not taken).
  void release();
  bool taken() const { return taken_; }

  // The keys typed since the last call (and a lone Esc once its timeout has passed).
  std::vector<std::uint16_t> readKeys();
  // Waits until a byte arrives or `timeout` passes (shortened while an Esc waits for its
  // sequence); whether input arrived.
  bool wait(std::chrono::nanoseconds timeout);

 private:
  bool taken_ = false;
  TerminalKeyParser parser_;
  std::chrono::steady_clock::time_point escapeSince_{};
};

}  // namespace host
