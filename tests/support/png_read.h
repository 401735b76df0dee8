#pragma once
// Reading a PNG back as 8-bit RGB, to compare what a run wrote as pixels (never as file bytes).
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kit_testing {

// The image's RGB bytes, row by row, and its size; nothing when it cannot be read.
inline std::vector<std::uint8_t> readPngRgb(const std::filesystem::path& path, int& width,
                                            int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

}  // namespace kit_testing
