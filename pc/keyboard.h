#pragma once
// The keyboard as the BIOS buffers it: 16-bit codes, scan code in the high byte and ASCII (or 0)
// in the low byte.
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace pc {

namespace key {
inline constexpr std::uint16_t kEsc = 0x011B;
inline constexpr std::uint16_t kEnter = 0x1C0D;
inline constexpr std::uint16_t kSpace = 0x3920;
inline constexpr std::uint16_t kTab = 0x0F09;
inline constexpr std::uint16_t kBackspace = 0x0E08;
inline constexpr std::uint16_t kHome = 0x4700;
inline constexpr std::uint16_t kUp = 0x4800;
inline constexpr std::uint16_t kPgUp = 0x4900;
inline constexpr std::uint16_t kLeft = 0x4B00;
inline constexpr std::uint16_t kRight = 0x4D00;
inline constexpr std::uint16_t kEnd = 0x4F00;
inline constexpr std::uint16_t kDown = 0x5000;
inline constexpr std::uint16_t kPgDn = 0x5100;
inline constexpr std::uint16_t kCtrlHome = 0x7700;
inline constexpr std::uint16_t kF1 = 0x3B00;  // F1..F10 are 3Bh..44h
}  // namespace key

// The BIOS code of a key named as the host's --keys option names it ("Esc", "Home", "F3", "a",
// ...); nothing for an unknown name. Mouse buttons are not keys and have no code.
std::optional<std::uint16_t> keyCodeForName(std::string_view name);

// The BIOS code of a printable character as a US keyboard makes it.
std::uint16_t keyCodeForChar(char c);

class Keyboard {
 public:
  // The BIOS buffer holds 15 keys; a key pressed while it is full is lost (the BIOS beeps).
  static constexpr std::size_t kCapacity = 15;

  bool push(std::uint16_t code);
  std::optional<std::uint16_t> peek() const;
  std::optional<std::uint16_t> pop();
  void clear() { buffer_.clear(); }

  // From the moment the run is to end (the host's duration, or an interrupt signal), every
  // keyboard query finds Esc, again and again, so a program leaves through its own quit key.
  void startEscapeFlood() { escapeFlood_ = true; }
  bool escapeFlood() const { return escapeFlood_; }

 private:
  std::deque<std::uint16_t> buffer_;
  bool escapeFlood_ = false;
};

}  // namespace pc
