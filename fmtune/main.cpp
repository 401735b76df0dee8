/*
 * Hands the player's entry function, its help printer and its descriptive texts to the host
 * runner, whose result becomes the process exit status.
 */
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
      "The song plays on the FM chip until it ends or Esc is pressed (in the terminal; --keys\n"
      "gives it to a headless run).\n",
      stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // The texts repeat facts set elsewhere: the argument order matches words 0 and 1 in fmtuneMain,
  // and the codes 0 and 1 match kExitPlayed and kExitFailed, so a change to either has to be made
  // here too.
  return host::runProgram(
      argc, argv,
      host::Program{"fmtune", fmtune::fmtuneMain, help, "MUSICFILE BANKFILE",
                    "Plays a music file on the YM3812 FM chip.",
                    "  Its messages (Unable to open music file '...'., ...) go to standard\n"
                    "  error; the two that come while the song plays (Bad MIDI status byte,\n"
                    "  Timbre not found) go to the console, which is standard output.\n",
                    "  0      the song ended, or Esc stopped it\n"
                    "  1      every failure: a file missing, unreadable or not what it is\n"
                    "         named as, or a wrong command line\n",
                    "playing in the terminal; Esc stops the song"});
}
