// Delta encoder for large-page animations: the shortest run/skip/dump stream that turns one
// 320 x 200 frame into another.
//
// The stream uses every operation of the format, each in its short and long form: short and long
// skips over unchanged pixels, short and long copies of literal pixels, short and long runs of one
// value, and the end operation. It is found by dynamic programming over the frame's offsets: the
// cost of finishing from offset i is the cheapest first operation (of any kind and any length its
// pixels allow) plus the cost of finishing from where that operation ends. Unchanged pixels after
// the last changed one cost nothing: the stream simply ends there. Among equal costs the longer
// operation wins, so the stream also has few operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace formats {

inline constexpr std::size_t animFrameBytes = 64000;

using Frame = std::array<std::uint8_t, animFrameBytes>;

// The stream, ending with the end operation 80h 00h 00h; applied to `from`, it gives `to`.
std::vector<std::uint8_t> encodeDelta(std::span<const std::uint8_t, animFrameBytes> from,
                                      std::span<const std::uint8_t, animFrameBytes> to);

}  // namespace formats
