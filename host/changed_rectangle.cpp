/*
 * Finds the box around the differing pixels by trimming equal rows from the top and the bottom,
 * then scanning the rows between for the outermost differing columns.
 */
#include "host/changed_rectangle.h"

#include <algorithm>

namespace host {

Rectangle changedRectangle(std::span<const std::uint32_t> before,
                           std::span<const std::uint32_t> after, int width, int height) {
  auto row = [width](std::span<const std::uint32_t> image, int y) {
    return image.subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                         static_cast<std::size_t>(width));
  };
  auto rowDiffers = [&](int y) { return !std::ranges::equal(row(before, y), row(after, y)); };
  int top = 0;
  while (top < height && !rowDiffers(top)) ++top;
  if (top == height) return {};
  // Row `top` is known to differ, so the search upwards stops there at the latest and needs no
  // bound.
  int bottom = height - 1;
  while (!rowDiffers(bottom)) --bottom;
  int left = width;
  int right = -1;
  for (int y = top; y <= bottom; ++y) {
    auto a = row(before, y);
    auto b = row(after, y);
    // Only the columns outside the span found so far can widen it.
    for (int x = 0; x < left; ++x) {
      if (a[static_cast<std::size_t>(x)] != b[static_cast<std::size_t>(x)]) {
        left = x;
        break;
      }
    }
    for (int x = width - 1; x > right; --x) {
      if (a[static_cast<std::size_t>(x)] != b[static_cast<std::size_t>(x)]) {
        right = x;
        break;
      }
    }
  }
  // Both ends are inclusive, hence the + 1: differences at columns 3 and 7 of row 5 give {3, 5, 5,
  // 1}.
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace host
