/*
 * Writes a byte span to a path, replacing old content.
 */
#include "formats/file_output.h"

#include <fstream>

namespace formats {

bool writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late failure still shows in the result.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace formats
