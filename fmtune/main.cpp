#include "fmtune/fmtune_main.h"
#include "host/run.h"

int main(int argc, char** argv) {
  return host::runProgram(argc, argv,
                          host::Program{"fmtune", fmtune::fmtuneMain, fmtune::fmtuneUsage});
}
