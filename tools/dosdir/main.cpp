// dosdir [--drive X=DIR]... [PATH]: lists a folder as the kit's programs see it, through the
// virtual PC's own drives: drive C: is the folder dosdir is started in unless --drive moves it,
// and PATH is a DOS path (default: the current directory). A line per entry DOS can reach: its
// DOS name, its size in bytes (or <DIR>), and the host's name where it is not the DOS name in
// another case, so a script writer knows what to type.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/help.h"
#include "pc/dos_drives.h"
#include "pc/dos_names.h"
#include "pc/visible_text.h"

namespace {

constexpr host::ToolHelp kHelp{
    "dosdir",
    "[--drive X=DIR]... [PATH]",
    "Lists a folder as the kit's programs see it through DOS.",
    "  --drive X=DIR    mount a host folder as drive X (repeatable), as for the programs\n",
    "Each line gives a DOS name, its size in bytes (or <DIR>), and the host's name where it\n"
    "differs. Drive C: is the folder dosdir is started in unless --drive moves it, and nothing\n"
    "outside the mounted folders is reached. PATH is a DOS path, or a name as the host spells\n"
    "it (default: the current directory, C:'s root).\n",
    "  The listing goes to standard output, errors to standard error.\n",
    "  0      the folder was listed\n"
    "  1      no such folder on the drives\n"
    "  2      a bad command line\n"};

int usageError(const std::string& message) {
  std::fprintf(stderr, "dosdir: %s\nTry 'dosdir --help'.\n", pc::visibleText(message).c_str());
  return 2;
}

// Why a path lists nothing: a file is no folder; anything else DOS cannot reach.
std::string whyNotListed(pc::DosDrives& drives, const std::string& path) {
  const pc::DosDrives::Found found = drives.find(path);
  if (found.error == 0 && !found.directory) return "a file, not a folder";
  return "path not found";
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = host::answerHelpOrVersion(argc, argv, kHelp); status >= 0) return status;
  std::vector<std::pair<char, std::string>> mounts;
  std::vector<std::string> paths;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      paths.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--drive") {
      if (i + 1 >= argc) return usageError("--drive needs a value");
      std::string error = pc::parseDriveMount(argv[++i], mounts);
      if (!error.empty()) return usageError(error);
    } else {
      return usageError("unknown option " + arg);
    }
  }
  if (paths.size() > 1) return usageError("one folder at a time");

  std::error_code ec;
  std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) here = "/";
  pc::DosDrives drives(mounts, here);
  std::string path = paths.empty() ? "" : paths[0];
  pc::DosDrives::Listing listing = drives.list(path);
  if (listing.error != 0) {
    std::fprintf(stderr, "dosdir: %s: %s\n", pc::visibleText(path).c_str(),
                 whyNotListed(drives, path).c_str());
    std::string note = drives.outsideNote(path, listing);
    if (!note.empty()) std::fprintf(stderr, "dosdir: %s\n", pc::visibleText(note).c_str());
    return 1;
  }
  std::printf(" Directory of %s\n\n", pc::visibleText(listing.dosPath).c_str());
  for (const pc::DosDrives::Listed& entry : listing.entries) {
    std::string size = entry.directory ? "<DIR>" : std::to_string(entry.bytes);
    if (pc::equalIgnoringCase(entry.hostName, entry.dosName)) {
      std::printf("%-12s %12s\n", entry.dosName.c_str(), size.c_str());
    } else {
      std::printf("%-12s %12s  %s\n", entry.dosName.c_str(), size.c_str(),
                  pc::visibleText(entry.hostName).c_str());
    }
  }
  return 0;
}
