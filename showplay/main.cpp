/*
 * Passes the command line to the host's runner, along with the show's entry point and usage.
 */
#include "host/run.h"
#include "showplay/control/showplay_main.h"

int main(int argc, char** argv) {
  return host::runProgram(
      argc, argv,
      host::Program{"showplay", showplay::showplayMain, showplay::showplayUsage,
                    "[OPTIONS] FILE... [@SCRIPT]...", "Plays a show of animations and pictures."});
}
