#pragma once
// The program's entry as the host runs it.
#include <string>
#include <vector>

namespace showplay {

// The show with the arguments after the program name; ends through the machine's terminate.
int showplayMain(const std::vector<std::string>& arguments);
// The usage screen for the host's --help.
void showplayUsage();

}  // namespace showplay
