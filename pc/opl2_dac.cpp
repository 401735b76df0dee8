#include "pc/opl2_dac.h"

#include <algorithm>
#include <bit>

namespace pc {

std::optional<FmOutput> fmOutputNamed(std::string_view name) {
  if (name == "sum") return FmOutput::Sum;
  if (name == "dac") return FmOutput::Dac;
  return std::nullopt;
}

// The exponent is one more than the number of bits dropped: none while the magnitude's top set
// bit (of the sum's bits 14-0, taken from the complement for a negative sum) is bit 8 or lower,
// six when it is bit 14. The mantissa is the sum shifted right by that many, rounded down, so a
// negative sum loses its low bits towards -32,768 as a positive one does towards 0.
std::int16_t opl2DacLevel(std::int16_t sum) {
  const auto magnitude = static_cast<std::uint16_t>(sum < 0 ? ~sum : sum);
  const int dropped = std::max(std::bit_width(magnitude) - 9, 0);
  return static_cast<std::int16_t>(sum & -(1 << dropped));
}

void applyOpl2Dac(std::span<std::int16_t> samples) {
  for (std::int16_t& sample : samples) sample = opl2DacLevel(sample);
}

}  // namespace pc
