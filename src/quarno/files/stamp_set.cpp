#include "quarno/files/stamp_set.h"

#include <algorithm>

#include "quarno/common/parallel.h"

namespace quarno::files {

namespace {

// How long before a moment a file's last change must lie for a later change
// to move its change time.
constexpr std::int64_t kSettledNs = 2'000'000'000;
// Files stamped by one thread at a time: a few stats cost less than a thread.
constexpr std::size_t kStampsPerShare = 1024;

std::size_t shares_of(std::size_t count) { return (count + kStampsPerShare - 1) / kStampsPerShare; }

}  // namespace

void StampSet::add(std::vector<std::filesystem::path> paths) {
  const std::size_t first = entries_.size();
  entries_.resize(first + paths.size());
  parallel_for(shares_of(paths.size()), [&](std::size_t share) {
    const std::size_t end = std::min(paths.size(), (share + 1) * kStampsPerShare);
    for (std::size_t i = share * kStampsPerShare; i < end; ++i) {
      Entry& entry = entries_[first + i];
      entry.stamp = stamp_of(paths[i], false);
      entry.path = std::move(paths[i]);
    }
  });
}

bool StampSet::holds() const {
  std::vector<char> same(shares_of(entries_.size()), 1);
  parallel_for(same.size(), [&](std::size_t share) {
    const std::size_t end = std::min(entries_.size(), (share + 1) * kStampsPerShare);
    for (std::size_t i = share * kStampsPerShare; i < end && same[share]; ++i) {
      same[share] = stamp_of(entries_[i].path, false) == entries_[i].stamp;
    }
  });
  return std::all_of(same.begin(), same.end(), [](char s) { return s != 0; });
}

bool StampSet::settled_before(std::int64_t moment_ns) const {
  return std::all_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return !entry.stamp || entry.stamp->changed_ns < moment_ns - kSettledNs;
  });
}

}  // namespace quarno::files
