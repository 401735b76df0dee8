// Writing a built file to disk, shared by the format writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace formats {

// Creates or replaces the file; false when it cannot be written whole.
bool writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace formats
