#pragma once
// What a tool says about a name on its command line that it cannot read as a file.
#include <filesystem>
#include <string>

namespace host {

// "" when the path names a regular file that opens for reading; otherwise the reason, in a few
// words: "no such file", "a folder, not a file", "a device, not a file", "a pipe, not a file",
// or the system's own reason ("Permission denied").
std::string whyNotReadableFile(const std::filesystem::path& path);

}  // namespace host
