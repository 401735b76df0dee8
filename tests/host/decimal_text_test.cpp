// The options' decimal numbers, read as std::from_chars reads them where the C++ library has it.
#include "host/decimal_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string_view>

namespace host {
namespace {

// Holds parseDecimal to std::from_chars over well-formed, malformed and out-of-range texts. The
// reference yields a number or nothing, so comparing the optionals checks refusals as well as
// values.
std::optional<double> fromChars(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports no error for a valid prefix: "12a" gives 12 with end at the 'a', so end
  // must be compared too. It also accepts "inf" and "nan", which only the isfinite test refuses.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

TEST(DecimalText, ReadsWhatFromCharsReads) {
  const std::string_view cases[] = {
      "0",   "31",  "-6",   "2.5",  ".5",   "5.",  "-.25", "1e3",   "1E-3",   "2.5e+2", "",
      "-",   ".",   "-.",   "+1",   " 1",   "1 ",  "1e",   "1e+",   "e5",     "0x10",   "1,5",
      "inf", "nan", "-inf", "1..2", "1e5.", "12a", "0007", "1e400", "1e-400",
  };
  for (std::string_view text : cases) {
    EXPECT_EQ(parseDecimal(text), fromChars(text)) << "text=\"" << text << "\"";
  }
}

}  // namespace
}  // namespace host
