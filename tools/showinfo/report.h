#pragma once
// The reports of showinfo: human text, or JSON for programs.
#include <cstdio>
#include <vector>

#include "tools/showinfo/inspection.h"
#include "tools/showinfo/json_writer.h"

namespace showinfo {

void printReport(std::FILE* out, const FileReport& report);
void writeReport(JsonWriter& json, const FileReport& report);

// {"files": [...], "problems": N}
std::string jsonOf(const std::vector<FileReport>& reports);

}  // namespace showinfo
