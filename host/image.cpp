/*
 * Converts 6-bit DAC and EGA colours to 8-bit ones and encodes images as PNG through libpng. Both
 * encoders take the same path: check the sizes, create libpng's structures, arm setjmp for its
 * errors, set the output callback, then write header, rows and end. They differ in where a
 * callback puts the bytes: an OutputFile, which keeps the failure for its owner to report, or a
 * vector, returned empty on failure.
 */
#include "host/image.h"

#include <png.h>

#include "pc/ega.h"

namespace host {

std::array<std::uint32_t, 256> argbColours(std::span<const std::uint8_t> dac) {
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // dacTo8Bit masks off the top two bits of each byte, so 63 gives 255 and 32 gives 130.
    colours[i] = 0xFF000000u | static_cast<std::uint32_t>(dacTo8Bit(dac[i * 3]) << 16 |
                                                          dacTo8Bit(dac[i * 3 + 1]) << 8 |
                                                          dacTo8Bit(dac[i * 3 + 2]));
  }
  return colours;
}

std::vector<std::uint8_t> indexedToRgb(std::span<const std::uint8_t> pixels,
                                       std::span<const std::uint8_t> dac) {
  std::vector<std::uint8_t> rgb(pixels.size() * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // A pixel of 255 reads bytes 765 to 767, so the DAC must hold all 768.
    const std::uint8_t* colour = &dac[static_cast<std::size_t>(pixels[i]) * 3];
    rgb[i * 3] = dacTo8Bit(colour[0]);
    rgb[i * 3 + 1] = dacTo8Bit(colour[1]);
    rgb[i * 3 + 2] = dacTo8Bit(colour[2]);
  }
  return rgb;
}

std::vector<std::uint8_t> egaColoursToRgb(std::span<const std::uint8_t> colours) {
  std::vector<std::uint8_t> rgb(colours.size() * 3);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    auto colour = pc::Ega::rgbOf(colours[i]);
    std::copy(colour.begin(), colour.end(), rgb.begin() + static_cast<std::ptrdiff_t>(i * 3));
  }
  return rgb;
}

namespace {

void writeToFile(png_structp png, png_bytep bytes, png_size_t count) {
  static_cast<OutputFile*>(png_get_io_ptr(png))->write(std::span<const std::uint8_t>(bytes, count));
}
// Given a null flush function, libpng would use its own, which treats the io pointer as a FILE*;
// here it is an OutputFile or a vector.
void flushNothing(png_structp) {}

}  // namespace

void writePng(OutputFile& file, int width, int height, std::span<const std::uint8_t> rgb) {
  // The rows below are read by pointer without bounds checks, so the size must match exactly: 320
  // x 200 needs 192000 bytes.
  if (rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    file.fail("internal error: image size does not match");
    return;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, &info);
    file.fail("out of memory");
    return;
  }
  // libpng reports an error by jumping back here with a nonzero result. Destructors are not run on
  // that jump, so create no object that needs one between here and the end of the encoding.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    file.fail("the PNG encoder failed");
    return;
  }
  png_set_write_fn(png, &file, writeToFile, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png,
                  rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

namespace {
void appendBytes(png_structp png, png_bytep bytes, png_size_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + count);
}
}  // namespace

std::vector<std::uint8_t> indexedPng(int width, int height, std::span<const std::uint8_t> indexes,
                                     std::span<const std::uint32_t> palette) {
  std::vector<std::uint8_t> out;
  // libpng takes a palette of 1 to 256 colours at this depth.
  if (indexes.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) ||
      palette.empty() || palette.size() > 256)
    return out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, &info);
    return out;
  }
  std::array<png_color, 256> colours{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    // Each cast keeps the low 8 bits, so 0xFF123456 gives 12, 34, 56 (hex) and an alpha byte on
    // top does no harm.
    colours[i] = {static_cast<png_byte>(palette[i] >> 16), static_cast<png_byte>(palette[i] >> 8),
                  static_cast<png_byte>(palette[i])};
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    // Drops the part already encoded, since an empty result is how the caller learns of a failure.
    out.clear();
    return out;
  }
  out.reserve(indexes.size() / 4);
  png_set_write_fn(png, &out, appendBytes, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before png_write_info, which writes it out ahead of the image data.
  png_set_PLTE(png, info, colours.data(), static_cast<int>(palette.size()));
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png,
                  indexes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string writePng(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> rgb) {
  OutputFile file;
  if (!file.open(path)) return file.error();
  writePng(file, width, height, rgb);
  // writePng returns nothing, so a failure it noted in the file comes out here, through commit and
  // error.
  return file.commit() ? "" : file.error();
}

}  // namespace host
