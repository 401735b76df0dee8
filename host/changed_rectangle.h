#pragma once
// The smallest rectangle that holds every pixel in which two images of one size differ.
#include <cstdint>
#include <span>

namespace host {

struct Rectangle {
  int x = 0;
  int y = 0;
  int width = 0;  // 0: the images are the same
  int height = 0;
  bool empty() const { return width == 0; }
  bool operator==(const Rectangle&) const = default;
};

// `before` and `after` hold `width` x `height` pixels, row by row, as values that are equal
// exactly when the pixels look the same.
Rectangle changedRectangle(std::span<const std::uint32_t> before,
                           std::span<const std::uint32_t> after, int width, int height);

}  // namespace host
