#pragma once
// The large-page animation file: its fixed front part (header, colour-cycling block, palette,
// large-page table) and the open animation.
//
//   0     128   header                    1280  1536  large-page table, 256 rows of 6 bytes
//   128   128   16 colour-cycling ranges  2816 + 65536 k   large page k
//   256   1024  palette (blue, green, red, unused)
#include <array>
#include <cstdint>
#include <span>

#include "showplay/anim/page_buffers.h"
#include "showplay/dos/fatal.h"

namespace showplay {

inline constexpr std::uint32_t pageTableFileOffset = 1280;
inline constexpr std::uint32_t firstPageFileOffset = 2816;
inline constexpr std::uint32_t largePageStride = 65536;
inline constexpr std::uint16_t pageTableRows = 256;

struct AnimHeader {
  std::array<std::uint8_t, 4> fileId{};       //  0: "LPF "
  std::uint16_t maxLargePages = 0;            //  4: 256
  std::uint16_t largePageCount = 0;           //  6
  std::uint32_t totalRecords = 0;             //  8: high 16 bits 0
  std::uint16_t maxRecordsPerPage = 0;        // 12: at most 256
  std::uint16_t pageTableOffset = 0;          // 14: 1280
  std::array<std::uint8_t, 4> contentType{};  // 16: "ANIM"
  std::uint16_t width = 0;                    // 20: 320
  std::uint16_t height = 0;                   // 22: 200
  std::uint8_t videoFrameRates = 0;           // 25: cycle rates count per video frame
  std::int8_t hasWrapDelta = 0;               // 26: the last record is the wrap delta
  std::uint8_t wrapDeltaValid = 0;            // 27: the wrap delta may be played
  std::uint8_t checkByte28 = 0;               // 28: 0
  std::uint8_t checkByte29 = 0;               // 29: 0 or 1
  std::uint8_t checkByte30 = 0;               // 30: 0
  std::uint8_t checkByte31 = 0;               // 31: 1
  std::uint32_t frameCount = 0;               // 64: frames, the wrap delta included
  std::uint16_t framesPerSecond = 0;          // 68: 0 means 70
};

struct PageTableEntry {
  std::uint16_t firstRecord = 0;
  std::uint16_t recordCount = 0;
  std::uint16_t byteCount = 0;
};

// The open animation; one at a time.
struct AnimFile {
  int handle = -1;
  AnimHeader header;
  std::array<PageTableEntry, pageTableRows> pageTable{};
  std::uint16_t largePageCount = 0;
  std::uint16_t recordTotal = 0;
  std::uint16_t framesToPlay = 0;
  DosPath dosPath;  // as the messages about the file name it
};

AnimFile& animFile();

AnimHeader parseAnimHeader(std::span<const std::uint8_t, 128> bytes);
std::array<PageTableEntry, pageTableRows> parsePageTable(std::span<const std::uint8_t, 1536> bytes);

// A colour-cycling rate counted per video frame (70 a second) in the unit of the cycling code
// (per timer tick, 18 a second), capped at one step per tick: a multiple of 256 up to 16384.
std::uint16_t convertVideoFrameRate(std::uint16_t rate);

// Why a header and page table are refused; Valid when every test passes.
enum class AnimValidation : std::uint8_t {
  Valid,
  BadFileId,
  BadContentType,
  BadMaxLargePages,
  TooManyRecords,
  BadMaxRecordsPerPage,
  BadPageTableOffset,
  BadWidth,
  BadHeight,
  BadCheckByte29,
  BadCheckByte31,
  BadCheckByte30,
  BadCheckByte28,
  TooManyLargePages,  // more than the table's 256 rows
  BadRecordCount,
  BadByteCount,
  PageTooLarge,       // 8 + 2 x recordCount + byteCount does not fit a page buffer
  PagePastFileEnd,    // a page's bytes run past the file's end
  RecordsOutOfRange,  // a row's records run past the record total
  RecordWithoutPage,  // a record that no row holds
  TooFewRecords,      // fewer records than the frames to play, or than a wrap delta needs
};
// The header and the rows of its large pages against each other and against the file's length:
// every record playback can reach lies in a page that is in the file.
AnimValidation validateAnimation(const AnimHeader& header,
                                 const std::array<PageTableEntry, pageTableRows>& table,
                                 std::uint32_t fileLength);

// The frames a pass shows: the frame count without the wrap delta, in 16 bits.
std::uint16_t framesToPlayOf(const AnimHeader& header);

// Opens the file (its extension: up to three characters) in the current directory, reads and
// validates the front part, loads the palette buffer and the current cycling ranges. 0: open and
// valid; 1: the file cannot be opened. Every other failure ends the program: "Invalid anim file"
// for a file that fails validation, "Disk error while reading file" for a failed or short read.
int openAnimation(const DosPath& path);

}  // namespace showplay
