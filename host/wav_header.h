// The header of a 16-bit mono WAV, in the plainest form every reader opens: a RIFF file with a
// PCM format chunk (tag 1, 16 bytes), while the file stays below 4 GiB. The room an RF64 header
// needs is held from the start as a JUNK chunk, so that a file that grows past 4 GiB (whose
// RIFF and data sizes would wrap) becomes RF64 at its end by rewriting this header alone: "RF64",
// and the JUNK chunk turned into "ds64" with the 64-bit sizes, as EBU Tech 3306 lays it out.
//
//   0  RIFF size WAVE          (RF64 FFFFFFFFh WAVE)
//  12  JUNK 28  28 zero bytes  (ds64 28  RIFF size, data size, sample count: 64 bits each;
//                               table length 0: 32 bits)
//  48  fmt  16  tag 1, channels 1, rate, bytes per second, block align 2, bits 16
//  72  data size               (data FFFFFFFFh)
//  80  the samples, little-endian
#pragma once

#include <array>
#include <cstdint>

namespace host {

inline constexpr std::size_t kWavHeaderBytes = 80;

// The header of a file of `dataBytes` bytes of samples at `rateHz`.
std::array<std::uint8_t, kWavHeaderBytes> wavHeader(int rateHz, std::uint64_t dataBytes);

}  // namespace host
