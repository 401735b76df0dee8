#pragma once
// The kit's sample show, made from nothing but code: animations drawn here, written by the
// project's own format writers, and the script that plays them.
#include <filesystem>
#include <string>
#include <vector>

namespace makeshow {

// Writes every file of the sample show into `folder` (made if missing). Returns the names
// written, or throws std::runtime_error naming the file that could not be written.
std::vector<std::string> writeSampleShow(const std::filesystem::path& folder);

}  // namespace makeshow
