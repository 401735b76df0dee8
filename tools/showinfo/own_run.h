#pragma once
// One virtual-PC run of the programs' own code, on a machine of its own: what the code prints
// is kept (not shown), and the program's end through terminate comes back as a status, so one
// bad file does not end the check of the next.
#include <functional>
#include <string>

#include "pc/machine.h"

namespace showinfo {

struct RunOutcome {
  bool terminated = false;  // the code ended the program (its message is in `output`)
  int status = 0;           // the exit code it ended with
  std::string output;       // standard output and error of the run, in one
};

RunOutcome runOnOwnMachine(const pc::MachineConfig& config, const std::function<void()>& body);

// The text without the line ends at its end.
std::string trimmed(std::string_view text);

}  // namespace showinfo
