/*
 * Compares two commits through git merge-base, rev-list --count and diff_files, and keeps complete
 * results in one process-wide bounded cache shared by every caller.
 */
#include "quarno/git/branch_comparison.h"

#include "quarno/common/bounded_cache.h"
#include "quarno/common/utf8.h"
#include "quarno/git/git.h"

namespace quarno::git {

namespace {

// The capacity handed to the cache.
constexpr std::size_t kCachedComparisons = 16;

BoundedCache<std::shared_ptr<const BranchComparison>>& compared_commits() {
  static BoundedCache<std::shared_ptr<const BranchComparison>> cache(kCachedComparisons);
  return cache;
}

}  // namespace

std::shared_ptr<const BranchComparison> compare_commits(const std::filesystem::path& root,
                                                        const std::string& base, const std::string& head) {
  // Newlines separate root, base and head, e.g. "/repo\nmain\nfeature", so their text cannot run
  // together into another key.
  const std::string key = root.string() + '\n' + base + '\n' + head;
  if (auto cached = compared_commits().get(key).value_or(nullptr)) return cached;
  auto fresh = std::make_shared<BranchComparison>();
  const auto merge_base = run(root, {"merge-base", base, head});
  // Without a merge base nothing else is read, and the result is returned uncached.
  if (!merge_base.ok) {
    fresh->common_history = false;
    return fresh;
  }
  fresh->merge_base = utf8::strip(merge_base.out);
  const auto ahead = run(root, {"rev-list", "--count", fresh->merge_base + ".." + head});
  // Left empty when the count fails, which also keeps the result out of the cache.
  if (ahead.ok) fresh->ahead = std::stoll(utf8::strip(ahead.out));
  auto diff = diff_files(root, fresh->merge_base, head);
  if (!diff.ok) {
    fresh->diff_error = diff.error;
    return fresh;
  }
  fresh->files = std::move(diff.files);
  // Only a result with both the count and the diff is cached, so a failed read is tried again on
  // the next call.
  if (ahead.ok) compared_commits().put(key, fresh);
  return fresh;
}

}  // namespace quarno::git
