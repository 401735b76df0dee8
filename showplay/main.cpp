/*
 * Hands the command line to the host's runner, together with the show's entry point, its usage
 * function and the help texts on arguments, messages and exit statuses; what the runner returns
 * becomes the exit status of the process.
 */
#include "host/run.h"
#include "showplay/control/showplay_main.h"

int main(int argc, char** argv) {
  return host::runProgram(
      argc, argv,
      host::Program{
          "showplay", showplay::showplayMain, showplay::showplayUsage,
          "[OPTIONS] FILE... [@SCRIPT]...", "Plays a show of animations and pictures.",
          "  A failure's message (Can't find file \"...\", Invalid anim file \"...\", Disk error\n"
          "  while reading file \"...\") goes to standard output, as DOS printed it; command-line\n"
          "  errors, script error reports, the usage screen and the end banner go to standard\n"
          "  error.\n",
          "  0      after the show, and after the usage screen\n"
          "  1      every failure: a missing or damaged file, a command-line or script error\n"});
}
