// The rectangle a GIF image is cut to.
#include "host/changed_rectangle.h"

#include <gtest/gtest.h>

#include <vector>

namespace host {
namespace {

TEST(ChangedRectangle, HoldsEveryChangedPixelAndNoMore) {
  constexpr int kWidth = 7;
  constexpr int kHeight = 5;
  struct Point {
    int x;
    int y;
  };
  struct Case {
    std::vector<Point> changed;
    Rectangle expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{{0, 0}}, {0, 0, 1, 1}},
      {{{6, 4}}, {6, 4, 1, 1}},
      {{{3, 2}}, {3, 2, 1, 1}},
      {{{5, 1}, {1, 3}}, {1, 1, 5, 3}},          // the corners of different rows
      {{{2, 0}, {4, 0}, {3, 4}}, {2, 0, 3, 5}},  // first and last rows
      {{{0, 2}, {6, 2}}, {0, 2, 7, 1}},          // one whole row
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> before(kWidth * kHeight, 0x123456);
    std::vector<std::uint32_t> after = before;
    for (Point p : c.changed) after[static_cast<std::size_t>(p.y * kWidth + p.x)] = 0x654321;
    EXPECT_EQ(changedRectangle(before, after, kWidth, kHeight), c.expected) << c.changed.size();
  }
}

}  // namespace
}  // namespace host
