#pragma once
// What every host does alike around a program: its run on a machine, and its --help.
#include <string>
#include <vector>

#include "host/options.h"
#include "host/run.h"
#include "pc/machine.h"

namespace host {

// Runs the program on the machine, catching the one unwinding way out. After it, nothing stops
// the machine any more: the recorders are finished in whole.
int runOn(pc::Machine& machine, const Program& program, const std::vector<std::string>& arguments);

// --help: the heading, the host options, the program's own usage, then where its messages go
// and its exit statuses, all on standard output.
int printHelp(const HostOptions& options, const Program& program);

}  // namespace host
