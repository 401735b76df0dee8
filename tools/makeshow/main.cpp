// makeshow [--force] FOLDER: writes the sample show (animations, pictures, the script that plays
// them, a song and its timbre bank, the page loaders' files). A file of the folder that differs
// from the sample's (a script the user edited) is kept unless --force says otherwise: the show is
// made beside it first, and only then moved in.
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/help.h"
#include "pc/visible_text.h"
#include "tools/makeshow/sample_show.h"

namespace fs = std::filesystem;

namespace {

constexpr host::ToolHelp kHelp{
    "makeshow",
    "[--force] FOLDER",
    "Writes the sample show into FOLDER (made there when it is missing) and names each file.",
    "  --force          write over files of the folder that differ from the sample's\n",
    "Play it in that folder with showplay @show.txt, and its song with fmtune ode.mus kit.bnk.\n"
    "A file of the sample's name that differs from it (a script edited since) is kept, and\n"
    "nothing is written, unless --force is given.\n",
    "  The name of each file written goes to standard output, errors to standard error.\n",
    "  0      the show was written\n"
    "  1      a file could not be written, or one that differs would have been\n"
    "  2      a bad command line\n"};

// Names in the message are shown in their visible form: nothing from them drives the terminal.
int fail(const std::string& message) {
  std::fprintf(stderr, "makeshow: %s\n", pc::visibleText(message).c_str());
  return 1;
}

bool sameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream left(a, std::ios::binary);
  std::ifstream right(b, std::ios::binary);
  return left && right &&
         std::equal(std::istreambuf_iterator<char>(left), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(right), std::istreambuf_iterator<char>());
}

// The show written into `staging`, then moved into `folder` file by file.
int makeShow(const fs::path& folder, const fs::path& staging, bool force) {
  std::vector<std::string> names;
  try {
    names = makeshow::writeSampleShow(staging);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::vector<std::string> differing;
  for (const std::string& name : names) {
    std::error_code ec;
    if (fs::exists(folder / name, ec) && !sameBytes(folder / name, staging / name))
      differing.push_back(name);
  }
  if (!differing.empty() && !force) {
    std::string list;
    for (const std::string& name : differing) list += (list.empty() ? "" : ", ") + name;
    return fail((folder / differing.front()).string() + " differs from the sample's (" + list +
                " of " + folder.string() + "): nothing was written; --force writes over them");
  }
  for (const std::string& name : names) {
    std::error_code ec;
    fs::rename(staging / name, folder / name, ec);
    if (ec) return fail("cannot write " + (folder / name).string() + ": " + ec.message());
    std::printf("%s\n", pc::visibleText((folder / name).string()).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = host::answerHelpOrVersion(argc, argv, kHelp); status >= 0) return status;
  bool force = false;
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--force") {
      force = true;
    } else if (arg.starts_with("-")) {
      std::fprintf(stderr, "makeshow: unknown option %s\nTry 'makeshow --help'.\n",
                   pc::visibleText(arg).c_str());
      return 2;
    } else {
      folders.emplace_back(arg);
    }
  }
  if (folders.size() != 1) {
    std::fputs("makeshow: name the folder to write the show into\nTry 'makeshow --help'.\n",
               stderr);
    return 2;
  }
  const fs::path folder = folders.front();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    return fail("cannot make the folder " + folder.string() + ": " +
                (ec ? ec.message() : std::strerror(ENOTDIR)));
  }
  std::string pattern = (folder / ".makeshow.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return fail("cannot write into " + folder.string() + ": " + std::strerror(errno));
  const int status = makeShow(folder, pattern, force);
  fs::remove_all(pattern, ec);
  return status;
}
