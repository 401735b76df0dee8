// The YM3812's registers and slot layout, as data: the chip unpacks its registers through these
// fields and the tests pack them through the same ones.
//
// Register map (the chip decodes the register number in full; writes to the holes do nothing):
//   01h        TEST(7-6) WSE(5) TEST(4-0)           WSE: waveform select enable
//   02h        timer 1 preset (80 us steps)
//   03h        timer 2 preset (320 us steps)
//   04h        RST(7) MASK1(6) MASK2(5) - - - ST2(1) ST1(0)
//   08h        CSM(7) NTS(6)
//   20h-35h    AM(7) VIB(6) EGT(5) KSR(4) MULT(3-0)   per operator slot
//   40h-55h    KSL(7-6) TL(5-0)
//   60h-75h    AR(7-4) DR(3-0)
//   80h-95h    SL(7-4) RR(3-0)
//   E0h-F5h    - - - - - - WS(1-0)
//   A0h-A8h    FNUM(7-0)                                per channel
//   B0h-B8h    - - KEYON(5) BLOCK(4-2) FNUM(9-8)
//   BDh        DAM(7) DVB(6) RHYTHM(5) BD(4) SD(3) TOM(2) TC(1) HH(0)
//   C0h-C8h    - - - - FB(3-1) CNT(0)
// Operator registers use the low five bits of the number as a slot offset: 00h-05h, 08h-0Dh and
// 10h-15h are the 18 slots, 06h, 07h, 0Eh, 0Fh and 16h-1Fh are holes. Channel c has its modulator
// at offset (c mod 3) + 8 * (c div 3) and its carrier three offsets further on.
#pragma once

#include <array>
#include <cstdint>

namespace pc::opl2 {

inline constexpr int kChannels = 9;
inline constexpr int kSlots = 18;

// One field of a register: `of` reads it from the register's value, the call packs a field's
// value into its place (bits beyond its width dropped).
struct Field {
  int lowBit;
  int width;
  constexpr unsigned of(std::uint8_t value) const {
    return (value >> lowBit) & ((1u << width) - 1u);
  }
  constexpr std::uint8_t operator()(unsigned value) const {
    return static_cast<std::uint8_t>((value & ((1u << width) - 1u)) << lowBit);
  }
};

// 01h
inline constexpr Field kWaveSelectEnable{5, 1};  // WSE
// 08h
inline constexpr Field kCsm{7, 1};
inline constexpr Field kNoteSelect{6, 1};  // NTS
// 20h-35h
inline constexpr Field kTremolo{7, 1};       // AM
inline constexpr Field kVibrato{6, 1};       // VIB
inline constexpr Field kSustained{5, 1};     // EGT
inline constexpr Field kKeyScaleRate{4, 1};  // KSR
inline constexpr Field kMult{0, 4};
// 40h-55h
inline constexpr Field kKeyScaleLevel{6, 2};  // KSL
inline constexpr Field kTotalLevel{0, 6};     // TL
// 60h-75h
inline constexpr Field kAttackRate{4, 4};  // AR
inline constexpr Field kDecayRate{0, 4};   // DR
// 80h-95h
inline constexpr Field kSustainLevel{4, 4};  // SL
inline constexpr Field kReleaseRate{0, 4};   // RR
// E0h-F5h
inline constexpr Field kWaveform{0, 2};  // WS
// A0h-A8h and B0h-B8h
inline constexpr Field kFnumLow{0, 8};
inline constexpr Field kKeyOn{5, 1};
inline constexpr Field kBlock{2, 3};
inline constexpr Field kFnumHigh{0, 2};
// BDh
inline constexpr Field kDeepTremolo{7, 1};  // DAM
inline constexpr Field kDeepVibrato{6, 1};  // DVB
inline constexpr Field kRhythm{5, 1};
inline constexpr Field kRhythmKeys{0, 5};  // BD SD TOM TC HH
// C0h-C8h
inline constexpr Field kFeedback{1, 3};  // FB
inline constexpr Field kAdditive{0, 1};  // CNT: 1 = both operators to the output

// The slot of each operator register offset (the low five bits of 20h-35h, 40h-55h, 60h-75h,
// 80h-95h, E0h-F5h); -1 marks the holes, where the chip has no operator.
inline constexpr std::array<std::int8_t, 32> kSlotOfOffset = {
    0,  1,  2,  3,  4,  5,  -1, -1,  // 00h-07h
    6,  7,  8,  9,  10, 11, -1, -1,  // 08h-0Fh
    12, 13, 14, 15, 16, 17, -1, -1,  // 10h-17h
    -1, -1, -1, -1, -1, -1, -1, -1,  // 18h-1Fh
};

// The register offset of each slot: six slots in each row of eight offsets.
constexpr int slotOffset(int slot) {
  return (slot / 6) * 8 + slot % 6;
}
// Slots 0-2 are the modulators of channels 0-2, slots 3-5 their carriers, and so on in threes.
constexpr int modulatorSlot(int channel) {
  return (channel / 3) * 6 + channel % 3;
}
constexpr int carrierSlot(int channel) {
  return modulatorSlot(channel) + 3;
}
constexpr int channelOfSlot(int slot) {
  return (slot / 6) * 3 + slot % 3;
}
constexpr bool isCarrier(int slot) {
  return slot % 6 >= 3;
}
constexpr int modulatorOffset(int channel) {
  return slotOffset(modulatorSlot(channel));
}
constexpr int carrierOffset(int channel) {
  return slotOffset(carrierSlot(channel));
}

// Rhythm mode takes channels 6-8: the bass drum is channel 6 (both slots), the hi-hat and snare
// drum are the two slots of channel 7, the tom-tom and top cymbal those of channel 8.
inline constexpr int kBassDrumModulator = 12;
inline constexpr int kHiHat = 13;
inline constexpr int kTomTom = 14;
inline constexpr int kBassDrumCarrier = 15;
inline constexpr int kSnareDrum = 16;
inline constexpr int kTopCymbal = 17;
// The BDh bit (of kRhythmKeys) that keys each slot; -1 for the slots it never keys.
inline constexpr std::array<std::int8_t, kSlots> kRhythmKeyBit = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 0, 2, 4, 3, 1};

}  // namespace pc::opl2
