#pragma once
// The page loader: a 16-colour, 640 x 350 picture and its palette into one of the two display
// pages of an EGA in mode 10h. Each build names its two files and its page.
#include <cstdint>

namespace pageload {

struct Build {
  const char* dataFile;        // four planes of 28,000 bytes: planes 3, 2, 1, 0
  const char* paletteFile;     // 17 bytes: palette registers 0-15, then the border colour
  std::uint16_t targetOffset;  // 0000h the first page, 8000h the second
};

inline constexpr int kExitCode = 15;
inline constexpr std::uint16_t kPlaneBytes = 28000;

// Sets the palette when its file is there, loads the planes, and ends the program with exit
// code 15. Nothing is reported but a missing data file.
[[noreturn]] void loadPage(const Build& build);

}  // namespace pageload
