// The real-time host's options.
#include "host/options.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// Rows without an error check the values, rows with one check the message, word for word.
TEST(RealtimeOptions, WindowSizeAndFullscreen) {
  struct Case {
    std::vector<std::string> arguments;
    int scale;
    bool fullscreen;
    std::string error;
  };
  // Without options the scale is 3 in a window. 1 and 16 are the ends of the range, 0 and 17 the
  // first values outside it; "2x" is refused whole, not read as 2.
  const Case cases[] = {
      {{"show.anm"}, 3, false, ""},
      {{"--scale", "1", "show.anm"}, 1, false, ""},
      {{"--fullscreen", "--scale", "16"}, 16, true, ""},
      {{"--scale", "0"}, 3, false, "--scale: '0' is not a whole number from 1 to 16"},
      {{"--scale", "17"}, 3, false, "--scale: '17' is not a whole number from 1 to 16"},
      {{"--scale", "2x"}, 3, false, "--scale: '2x' is not a whole number from 1 to 16"},
      {{"--scale"}, 3, false, "--scale needs a value"},
  };
  for (const Case& c : cases) {
    ParsedOptions parsed = parseHostOptions(c.arguments);
    EXPECT_EQ(parsed.error, c.error) << c.arguments[0];
    // After an error the options are not compared, so the 3 and false in those rows say nothing.
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.options.scale, c.scale) << c.arguments[0];
    EXPECT_EQ(parsed.options.fullscreen, c.fullscreen) << c.arguments[0];
  }
}

}  // namespace
}  // namespace host
