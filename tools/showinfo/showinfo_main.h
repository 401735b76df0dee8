#pragma once
// showinfo's command line: the host's drive options, --json, and the files to describe.
#include <string>
#include <vector>

namespace showinfo {

// The exit status: 0 when no file has a problem, 1 when one has, 2 for a bad command line.
int showinfoMain(const std::vector<std::string>& arguments);

}  // namespace showinfo
