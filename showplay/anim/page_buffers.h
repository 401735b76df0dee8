#pragma once
// The page buffers: DOS blocks of 65520 bytes, taken once at start-up and shared by the
// animation page cache and the picture path. Buffer 0 also holds the off-screen frame buffer.
#include <array>
#include <cstdint>

namespace showplay {

inline constexpr std::uint32_t pageBufferBytes = 65520;
inline constexpr int maxPageBuffers = 10;

struct PageBuffers {
  std::array<std::uint16_t, maxPageBuffers> pageBuffers{};  // DOS segments
  int bufferCount = 0;
};
PageBuffers& pageBuffers();

// Takes buffers one after another until ten are held or DOS refuses; the number held.
int allocatePageBuffers();
// Gives the last buffer back to DOS while a picture is read, when more than two are held.
void lendLastPageBuffer();
// Takes the lent buffer again; when DOS refuses, the cache works with one buffer fewer.
void reclaimLastPageBuffer();

}  // namespace showplay
