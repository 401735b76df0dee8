/*
 * Pairs the names in a host folder with DOS names and keeps the result per folder, keyed by device
 * and inode. A DosListing holds the pairs in the order given, with three maps from a name to its
 * index. DosListingCache::of lists a folder again through listFolder unless a settled listing with
 * the same times is kept; listDosEntries goes round the cache.
 */
#include "pc/dos_listing.h"

#include <fcntl.h>
#include <time.h>

#include <algorithm>

#include "pc/dos_files.h"
#include "pc/dos_names.h"
#include "pc/drive_walk.h"

namespace pc {

namespace {

// Folders kept at most; past it, the kept listings are dropped and built again as needed.
constexpr std::size_t kKeptFolders = 64;

// A folder's times carry the kernel's coarse clock: two changes within one of its ticks may leave
// the same time. A listing made this long after the folder's last change is known whole.
constexpr std::int64_t kSettledNanoseconds = 1'000'000'000;

std::int64_t nanosecondsOf(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

DosListing::DosListing(std::vector<std::string> sortedHostNames) {
  std::vector<std::string> dosNames = assignDosNames(sortedHostNames);
  entries_.reserve(sortedHostNames.size());
  for (std::size_t i = 0; i < sortedHostNames.size(); ++i) {
    // Emplace keeps the first index for a repeated key, so with README and readme both present,
    // the upper-case key README leads to README. The maps copy the names before they are moved
    // into `entries_`.
    byHostName_.emplace(sortedHostNames[i], i);
    byUpperHostName_.emplace(upperCase(sortedHostNames[i]), i);
    byDosName_.emplace(dosNames[i], i);
    entries_.push_back({std::move(sortedHostNames[i]), std::move(dosNames[i])});
  }
}

const DosEntry* DosListing::findHostName(std::string_view hostName) const {
  auto it = byHostName_.find(std::string(hostName));
  return it == byHostName_.end() ? nullptr : &entries_[it->second];
}

const DosEntry* DosListing::findTyped(std::string_view typed) const {
  if (const DosEntry* exact = findHostName(typed)) return exact;
  const std::string upper = upperCase(typed);
  if (auto it = byUpperHostName_.find(upper); it != byUpperHostName_.end())
    return &entries_[it->second];
  if (!isShortName(typed)) return nullptr;
  if (auto it = byDosName_.find(upper); it != byDosName_.end()) return &entries_[it->second];
  return nullptr;
}

std::vector<DosEntry> listDosEntries(const std::filesystem::path& folder) {
  HostFile opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (opened.descriptor() < 0) return {};
  return DosListing(listFolder(opened.descriptor())).entries();
}

const DosListing& DosListingCache::of(int folder, const std::function<void()>& onEntries) {
  struct stat status {};
  if (::fstat(folder, &status) != 0) return unreadable_;
  const std::pair<dev_t, ino_t> key{status.st_dev, status.st_ino};
  if (auto it = kept_.find(key); it != kept_.end() && it->second.settled &&
                                 same(it->second.modified, status.st_mtim) &&
                                 same(it->second.changed, status.st_ctim)) {
    return it->second.listing;
  }
  if (kept_.size() >= kKeptFolders) kept_.clear();
  timespec listedAt{};
  ::clock_gettime(CLOCK_REALTIME, &listedAt);
  DosListing listing(listFolder(folder, onEntries));
  Kept& kept = kept_[key];
  // These times were read before the listing, so a change made during it can show as a difference
  // at the next call.
  kept.modified = status.st_mtim;
  kept.changed = status.st_ctim;
  std::int64_t lastChange = std::max(nanosecondsOf(status.st_mtim), nanosecondsOf(status.st_ctim));
  // A last change at 10.4 s and a listing begun at 11.2 s give 0.8 s: not settled, so the next
  // call lists again. One begun at 11.4 s or later can be reused.
  kept.settled = nanosecondsOf(listedAt) - lastChange >= kSettledNanoseconds;
  kept.listing = std::move(listing);
  // The reference is good only until a later call, which may replace this listing or clear them
  // all.
  return kept.listing;
}

}  // namespace pc
