#include <cstdio>

#include "fmtune/fmtune_main.h"
#include "host/run.h"

namespace {

// fmtune's part of --help; its usage line (for a wrong command line) stays its own.
void help() {
  std::fputs(
      "Arguments:\n"
      "  MUSICFILE              the song: a music file (header and events)\n"
      "  BANKFILE               the timbre bank its instruments come from\n"
      "\n"
      "The song plays on the FM chip until it ends or Esc is pressed.\n",
      stdout);
}

}  // namespace

int main(int argc, char** argv) {
  return host::runProgram(argc, argv,
                          host::Program{"fmtune", fmtune::fmtuneMain, help, "MUSICFILE BANKFILE",
                                        "Plays a music file on the YM3812 FM chip."});
}
