#pragma once
// The page loader: a 16-colour, 640 x 350 picture and its palette into one of the two display
// pages of an EGA in mode 10h. Each build names its two files and its page.
#include <array>
#include <cstdint>

namespace pageload {

struct Build {
  const char* dataFile;        // four planes of 28,000 bytes: planes 3, 2, 1, 0
  const char* paletteFile;     // 17 bytes: palette registers 0-15, then the border colour
  std::uint16_t targetOffset;  // 0000h the first page, 8000h the second
};

inline constexpr int kExitCode = 15;
inline constexpr std::uint16_t kPlaneBytes = 28000;
inline constexpr std::uint32_t kDataFileBytes = 4 * kPlaneBytes;
inline constexpr std::uint32_t kPaletteFileBytes = 17;

// The files the four builds read (pageload/CMakeLists.txt gives each build its two), so that
// the inspection tools know them by name.
inline constexpr std::array<const char*, 4> kDataFiles = {"PUT13.DAT", "PUT14.DAT", "PUT23.DAT",
                                                          "PUT24.DAT"};
inline constexpr std::array<const char*, 2> kPaletteFiles = {"PUT3.COL", "PUT4.COL"};

// Sets the palette when its file is there, loads the planes, and ends the program with exit
// code 15. Nothing is reported but a missing data file.
[[noreturn]] void loadPage(const Build& build);

}  // namespace pageload
