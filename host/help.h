#pragma once
// The one layout of every program's and tool's --help and --version, whole on standard output:
//
//   Usage: NAME SYNOPSIS
//   SUMMARY
//
//   Options:            (a program of the kit: its host options instead, then its own usage)
//     --name ARG    what it does
//     -h, --help    this text
//     --version     the kit's version
//
//   NOTES
//
//   Messages:
//     which stream gets what
//
//   Exit status:
//     N      when
//
// and "NAME (presentation kit) VERSION" for --version. The manual pages are made from these.
#include <cstdio>
#include <string_view>

namespace host {

inline constexpr const char* kKitVersion = KIT_VERSION;

inline void printVersion(std::FILE* out, std::string_view name) {
  std::fprintf(out, "%.*s (presentation kit) %s\n", static_cast<int>(name.size()), name.data(),
               kKitVersion);
}

inline void printUsageHeading(std::FILE* out, std::string_view name, std::string_view synopsis,
                              std::string_view summary) {
  std::fprintf(out, "Usage: %.*s %.*s\n%.*s\n\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(synopsis.size()), synopsis.data(), static_cast<int>(summary.size()),
               summary.data());
}

struct ToolHelp {
  std::string_view name;
  std::string_view synopsis;    // the arguments, after the name
  std::string_view summary;     // one line
  std::string_view options;     // the tool's own option lines, each "  --name ARG   text\n"
  std::string_view notes;       // paragraphs after the options, or empty
  std::string_view messages;    // "  ...\n" lines: which stream gets what
  std::string_view exitStatus;  // "  N      when\n" lines
};

inline void printToolHelp(std::FILE* out, const ToolHelp& help) {
  printUsageHeading(out, help.name, help.synopsis, help.summary);
  std::fprintf(out, "Options:\n%.*s", static_cast<int>(help.options.size()), help.options.data());
  std::fputs(
      "  -h, --help       this text\n"
      "  --version        the kit's version\n",
      out);
  if (!help.notes.empty()) {
    std::fprintf(out, "\n%.*s", static_cast<int>(help.notes.size()), help.notes.data());
  }
  std::fprintf(out, "\nMessages:\n%.*s", static_cast<int>(help.messages.size()),
               help.messages.data());
  std::fprintf(out, "\nExit status:\n%.*s", static_cast<int>(help.exitStatus.size()),
               help.exitStatus.data());
}

// When an argument before any "--" is --help (or -h) or --version, prints the answer on standard
// output and gives the exit status (0); otherwise gives -1 and the tool goes on.
inline int answerHelpOrVersion(int argc, char** argv, const ToolHelp& help) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      printToolHelp(stdout, help);
      return 0;
    }
    if (arg == "--version") {
      printVersion(stdout, help.name);
      return 0;
    }
  }
  return -1;
}

}  // namespace host
