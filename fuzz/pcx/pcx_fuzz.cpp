// PCX pictures through the show's picture entry.
#include "fuzz/picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return picture_fuzz::showAsPicture(data, size, "f.pcx");
}
