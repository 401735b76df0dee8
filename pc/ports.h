// The I/O ports of the virtual PC and the command bytes written to them: each number stands here
// once, for the machine that decodes it and for the programs and tests that use it.
#pragma once

#include <cstdint>

namespace pc::port {

// The 8259 interrupt controller.
inline constexpr std::uint16_t kPicCommand = 0x20;
inline constexpr std::uint16_t kPicMask = 0x21;
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;  // the non-specific one

// The 8253 timer's channel 0 and its control word (pc/pit.h draws the control word's bits).
inline constexpr std::uint16_t kPitCount0 = 0x40;
inline constexpr std::uint16_t kPitControl = 0x43;
// Channel 0, low byte then high byte, mode 3 (square wave), binary count.
inline constexpr std::uint8_t kPitChannel0Mode3 = 0x36;
// Channel 0's count latched, to be read low byte first.
inline constexpr std::uint8_t kPitLatchChannel0 = 0x00;

// The EGA sequencer: index, then data (the map mask is register 2).
inline constexpr std::uint16_t kSequencerIndex = 0x3C4;
inline constexpr std::uint16_t kSequencerData = 0x3C5;

// The VGA DAC: a read or write index, then three bytes (red, green, blue) per colour.
inline constexpr std::uint16_t kDacReadIndex = 0x3C7;
inline constexpr std::uint16_t kDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kDacData = 0x3C9;

// Input status #1 of the colour adapters: bit 3 the vertical retrace, bit 0 display disabled.
inline constexpr std::uint16_t kInputStatus = 0x3DA;
inline constexpr std::uint8_t kStatusRetrace = 0x08;

// The FM chip: the address register (and, read, the status), then the data register.
inline constexpr std::uint16_t kOplAddress = 0x388;
inline constexpr std::uint16_t kOplStatus = 0x388;
inline constexpr std::uint16_t kOplData = 0x389;

}  // namespace pc::port
