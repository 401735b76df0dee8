/*
 * Fills the header in one forward pass, with a small writer keeping the position as the fields go
 * down in file order. The size decides once between RIFF and RF64; that changes ids and values but
 * no field's place.
 */
#include "host/wav_header.h"

#include <cstring>

namespace host {

namespace {

class HeaderWriter {
 public:
  explicit HeaderWriter(std::array<std::uint8_t, kWavHeaderBytes>& bytes) : bytes_(bytes) {}
  // Five characters take in the literal's closing null, which is not copied.
  void id(const char (&name)[5]) {
    std::memcpy(&bytes_[at_], name, 4);
    at_ += 4;
  }
  // Low byte first: 44,100 (AC44h) in four bytes is 44 AC 00 00.
  void number(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_[at_++] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  void skip(std::size_t count) { at_ += count; }

 private:
  std::array<std::uint8_t, kWavHeaderBytes>& bytes_;
  std::size_t at_ = 0;
};

constexpr std::uint32_t kDs64Bytes = 28;
constexpr std::uint32_t kFmtBytes = 16;
constexpr std::uint16_t kPcmTag = 1;
constexpr std::uint16_t kBytesPerSample = 2;
constexpr std::uint64_t kLargest32 = 0xFFFFFFFF;

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> wavHeader(int rateHz, std::uint64_t dataBytes) {
  std::array<std::uint8_t, kWavHeaderBytes> bytes{};
  HeaderWriter out(bytes);
  // The RIFF size counts everything after its own field: "WAVE", each chunk's id, size and body.
  const std::uint64_t riffBytes = kWavHeaderBytes - 8 + dataBytes;
  // The RIFF size is the data plus 72, so RF64 begins above 4,294,967,223 bytes of samples.
  const bool rf64 = riffBytes > kLargest32;
  out.id(rf64 ? "RF64" : "RIFF");
  out.number(rf64 ? kLargest32 : riffBytes, 4);
  out.id("WAVE");
  out.id(rf64 ? "ds64" : "JUNK");
  out.number(kDs64Bytes, 4);
  // 8 + 8 + 8 + 4 bytes equal the 28 skipped otherwise, which stay zero from the array's
  // initialisation.
  if (rf64) {
    out.number(riffBytes, 8);
    out.number(dataBytes, 8);
    out.number(dataBytes / kBytesPerSample, 8);
    out.number(0, 4);
  } else {
    out.skip(kDs64Bytes);
  }
  out.id("fmt ");
  out.number(kFmtBytes, 4);
  out.number(kPcmTag, 2);
  out.number(1, 2);
  out.number(static_cast<std::uint32_t>(rateHz), 4);
  out.number(static_cast<std::uint32_t>(rateHz) * kBytesPerSample, 4);
  out.number(kBytesPerSample, 2);
  out.number(16, 2);
  out.id("data");
  out.number(rf64 ? kLargest32 : dataBytes, 4);
  return bytes;
}

}  // namespace host
