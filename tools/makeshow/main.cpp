// makeshow FOLDER: writes the sample show (animations and the script that plays them).
#include <cstdio>
#include <exception>

#include "tools/makeshow/sample_show.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs("Usage: makeshow FOLDER\nWrites the sample show into FOLDER; play it with showplay @show.txt there.\n",
               argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  try {
    for (const std::string& name : makeshow::writeSampleShow(argv[1])) std::printf("%s/%s\n", argv[1], name.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "makeshow: %s\n", e.what());
    return 1;
  }
  return 0;
}
