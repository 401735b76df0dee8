// makeshow FOLDER: writes the sample show (animations, pictures, the script that plays them, a
// song and its timbre bank).
#include <cstdio>
#include <exception>
#include <string_view>

#include "host/help.h"
#include "pc/visible_text.h"
#include "tools/makeshow/sample_show.h"

namespace {

constexpr host::ToolHelp kHelp{
    "makeshow", "FOLDER",
    "Writes the sample show into FOLDER (made there when it is missing) and names each file.", "",
    "Play it in that folder with showplay @show.txt, and its song with fmtune ode.mus kit.bnk.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (int status = host::answerHelpOrVersion(argc, argv, kHelp); status >= 0) return status;
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs("makeshow: name the folder to write the show into\nTry 'makeshow --help'.\n",
               stderr);
    return 2;
  }
  try {
    for (const std::string& name : makeshow::writeSampleShow(argv[1]))
      std::printf("%s/%s\n", pc::visibleText(argv[1]).c_str(), name.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "makeshow: %s\n", pc::visibleText(e.what()).c_str());
    return 1;
  }
  return 0;
}
