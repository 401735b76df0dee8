#include "pc/dos_names.h"

#include <unordered_map>
#include <unordered_set>

namespace pc {

namespace {

constexpr std::string_view kSpecialChars = "!#$%&'()-@^_`{}~";

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool allDosChars(std::string_view text) {
  for (char c : text) {
    if (!isDosNameChar(c)) return false;
  }
  return true;
}

// Alias characters: spaces and dots are dropped, other characters DOS does not allow become
// '_', letters go to upper case.
std::string aliasPart(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text) {
    // The limit counts characters kept, not read, so dropped spaces and dots use up no room.
    if (out.size() == limit) break;
    if (c == ' ' || c == '.') continue;
    // Works byte by byte: a two-byte UTF-8 letter becomes two underscores.
    out.push_back(isDosNameChar(c) ? upper(c) : '_');
  }
  return out;
}

std::string joinName(const std::string& base, const std::string& extension) {
  return extension.empty() ? base : base + "." + extension;
}

}  // namespace

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

bool isDosNameChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return kSpecialChars.find(c) != std::string_view::npos;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool isShortName(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8 || !allDosChars(base)) return false;
  if (dot == std::string_view::npos) return true;
  std::string_view extension = name.substr(dot + 1);
  // A second dot fails here, because a dot is not an allowed character: "a.b.c" is no short name,
  // nor is "a." with its empty extension.
  return !extension.empty() && extension.size() <= 3 && allDosChars(extension);
}

std::vector<std::string> assignDosNames(const std::vector<std::string>& hostNames) {
  std::vector<std::string> names(hostNames.size());
  std::unordered_set<std::string> taken;
  // For each cut, the ~N it has reached: every form below it is taken, so a folder of many
  // names with one cut numbers each in one step.
  std::unordered_map<std::string, int> nextNumber;
  // Valid 8.3 names first, so that no alias can take a name a file already has.
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    if (!isShortName(hostNames[i])) continue;
    std::string name = upperCase(hostNames[i]);
    if (taken.insert(name).second) names[i] = std::move(name);
  }
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    if (!names[i].empty()) continue;
    std::string_view host = hostNames[i];
    std::size_t dot = host.rfind('.');
    std::string_view hostBase = dot == std::string_view::npos ? host : host.substr(0, dot);
    std::string_view hostExtension =
        dot == std::string_view::npos ? std::string_view{} : host.substr(dot + 1);
    std::string base = aliasPart(hostBase, 8);
    std::string extension = aliasPart(hostExtension, 3);
    if (base.empty()) base = "_";
    std::string name = joinName(base, extension);
    if (taken.count(name) != 0) {
      int& n = nextNumber[name];
      do {
        std::string tail = "~" + std::to_string(++n);
        name = joinName(base.substr(0, 8 - tail.size()) + tail, extension);
      } while (taken.count(name) != 0);
    }
    taken.insert(name);
    names[i] = std::move(name);
  }
  return names;
}

}  // namespace pc
