#pragma once
// A host folder's entries under the DOS names they are shown by, with the lookups a typed name
// makes, and the listings of the folders a run looks in, kept while each folder stays as it was:
// a folder of thousands of names is listed and aliased once, not at every lookup.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pc {

// One entry of a host folder, under the DOS name it is shown by.
struct DosEntry {
  std::string hostName;
  std::string dosName;
};

class DosListing {
 public:
  DosListing() = default;
  // The visible names of a folder, sorted by host name.
  explicit DosListing(std::vector<std::string> sortedHostNames);

  const std::vector<DosEntry>& entries() const { return entries_; }

  // The entry a name typed by a program names: the one of that host name; else the first whose
  // host name is that name in another case; else, for a valid 8.3 name, the one of that DOS
  // name. A long name is never cut to 8.3, so it cannot open another file that has the cut as
  // its name.
  const DosEntry* findTyped(std::string_view typed) const;
  // The entry of exactly that host name.
  const DosEntry* findHostName(std::string_view hostName) const;

 private:
  std::vector<DosEntry> entries_;
  std::unordered_map<std::string, std::size_t> byHostName_;
  std::unordered_map<std::string, std::size_t> byUpperHostName_;  // the first in byte order
  std::unordered_map<std::string, std::size_t> byDosName_;
};

// The visible entries of a host folder (dot names hidden), sorted by host name; nothing when the
// folder cannot be read.
std::vector<DosEntry> listDosEntries(const std::filesystem::path& folder);

class DosListingCache {
 public:
  // The listing of an opened folder: the one kept, while the folder's identity and change times
  // are as they were when it was listed; else a new one. `onEntries` is called during a long
  // listing (see listFolder).
  const DosListing& of(int folder, const std::function<void()>& onEntries = {});

 private:
  struct Kept {
    timespec modified{};
    timespec changed{};
    bool settled = false;  // listed well after its last change, so no change can hide in one tick
    DosListing listing;
  };
  std::map<std::pair<dev_t, ino_t>, Kept> kept_;
  DosListing unreadable_;
};

}  // namespace pc
