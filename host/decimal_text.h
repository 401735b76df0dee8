#pragma once
// A decimal number as the host options write it ("2.5", "-6", "1e3"), read without
// std::from_chars for floating point, which the browser build's C++ library lacks.
#include <optional>
#include <string_view>

namespace host {

// The whole text as a number: an optional minus, digits with an optional point (or a point and
// digits), then an optional exponent; what std::from_chars reads in its general format, except
// "inf" and "nan", which no option takes. Nothing for any other text, nor for a number beyond
// a double's range.
std::optional<double> parseDecimal(std::string_view text);

}  // namespace host
