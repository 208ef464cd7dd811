#include "quarno/tools/composite_changes.h"

#include <algorithm>
#include <future>
#include <map>
#include <memory>

#include "quarno/common/bounded_cache.h"
#include "quarno/common/parallel.h"
#include "quarno/common/utf8.h"
#include "quarno/files/safe_reader.h"
#include "quarno/files/special_file.h"
#include "quarno/git/git.h"
#include "quarno/git/git_log.h"
#include "quarno/git/work_tree_changes.h"
#include "quarno/tools/change_ends.h"
#include "quarno/tools/work_tree_stamp.h"

namespace quarno::tools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultStoreDir = "memory/codebase-index/";
// Files whose changed lines are kept: large change sets several times over.
constexpr std::size_t kCachedRangeSets = 20000;
// Files one git process diffs at least: fewer cost more in starting git than
// they save.
constexpr std::size_t kFilesPerDiffShare = 32;
// git processes diffing lines side by side. The line diff runs while the
// files' other sides are parsed on every core: two processes end it within
// the parse, more only slow the parse down.
constexpr std::size_t kDiffShares = 2;

using ChangedRanges = std::vector<std::pair<int, int>>;

// The changed lines of one file by the object ids of its two sides: the
// same two contents always diff alike.
BoundedCache<ChangedRanges>& cached_ranges() {
  static BoundedCache<ChangedRanges> cache(kCachedRangeSets);
  return cache;
}

// What is known of a working tree: its stamp, and its changed files against
// each base commit asked while the stamp held. Whatever changes after the
// stamp was taken breaks it, so files git listed at any time since are the
// tree's as stamped or go with the stamp.
struct KeptWorkTree {
  std::shared_ptr<const WorkTreeStamp> stamp;
  std::map<std::string, std::vector<ChangedFile>> by_base;
};

// By root and store: a repository or two. Bases asked of one tree state: a
// few, kept until the state or a bound ends them.
constexpr std::size_t kKeptWorkTrees = 4;
constexpr std::size_t kKeptBases = 8;

BoundedCache<std::shared_ptr<const KeptWorkTree>>& kept_work_trees() {
  static BoundedCache<std::shared_ptr<const KeptWorkTree>> cache(kKeptWorkTrees);
  return cache;
}

// A look at the working tree: the kept tree, as soon as its stamp is known to
// hold (null when it does not), and otherwise a fresh stamp, taken beside
// git's reads of the tree, which start only once the first is known.
struct TreeLook {
  std::shared_future<std::shared_ptr<const KeptWorkTree>> kept;
  std::future<std::optional<WorkTreeStamp>> fresh;
};

TreeLook look_at_tree(const fs::path& repo_root, const std::string& key, const fs::path& store_path) {
  auto held = std::make_shared<std::promise<std::shared_ptr<const KeptWorkTree>>>();
  TreeLook look;
  look.kept = held->get_future().share();
  look.fresh = std::async(std::launch::async, [held, repo_root, key, store_path] {
    const auto git_reads_after = std::chrono::system_clock::now();
    const auto kept = kept_work_trees().get(key);
    try {
      if (kept && (*kept)->stamp->holds()) {
        held->set_value(*kept);
        return std::optional<WorkTreeStamp>();
      }
    } catch (...) {
      held->set_exception(std::current_exception());
      throw;
    }
    held->set_value(nullptr);
    return WorkTreeStamp::take(
        repo_root, [&](const std::string& path) { return is_store_file(path, repo_root, store_path); },
        git_reads_after);
  });
  return look;
}

// Files git listed after the look began, kept with the look's stamp.
void keep_work_tree_changes(const std::string& key, TreeLook& look, const std::string& from,
                            const std::vector<ChangedFile>& files) {
  std::optional<WorkTreeStamp> fresh;
  try {
    fresh = look.fresh.get();
  } catch (const std::exception&) {
    return;  // git could not list the tree for the stamp: nothing is kept
  }
  const auto held = look.kept.get();
  auto kept = std::make_shared<KeptWorkTree>();
  if (held) {
    kept->stamp = held->stamp;
    if (held->by_base.size() < kKeptBases) kept->by_base = held->by_base;
  } else if (fresh) {
    kept->stamp = std::make_shared<const WorkTreeStamp>(std::move(*fresh));
  } else {
    return;
  }
  kept->by_base[from] = files;
  kept_work_trees().put(key, std::move(kept));
}

// Standard output, or none when git failed or could not run.
std::optional<std::string> run_git(const fs::path& root, const std::vector<std::string>& args) {
  auto r = git::run(root, args);
  if (!r.ok) return std::nullopt;
  return std::move(r.out);
}

std::string status_word(char code) {
  switch (code) {
    case 'A': return "added";
    case 'D': return "deleted";
    case 'M': return "modified";
    case 'R': return "renamed";
    case 'T': return "type_changed";
    case 'C': return "copied";
    default: return "changed";
  }
}

// git's arguments for the set's two sides, ending the options.
std::vector<std::string> with_range(const ChangeSet& set, std::vector<std::string> args) {
  args.push_back("--end-of-options");
  args.push_back(set.base_commit);
  if (set.target_commit) args.push_back(*set.target_commit);
  args.push_back("--");
  return args;
}

ChangeSet failed(ChangeSet set, std::string message) {
  set.files.clear();
  set.error = std::move(message);
  return set;
}

}  // namespace

bool names_object(const std::string& id) { return !id.empty() && id.find_first_not_of('0') != std::string::npos; }

bool is_store_file(const std::string& path, const fs::path& repo_root, const fs::path& store_path) {
  if (path.starts_with(kDefaultStoreDir)) return true;
  if (store_path.empty()) return false;
  std::error_code ec;
  const auto relative = quarno::files::lexical_relative(fs::absolute(store_path, ec).lexically_normal(),
                                         fs::absolute(repo_root, ec).lexically_normal());
  if (!relative) return false;
  const std::string store = relative->generic_string();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    if (path == store + suffix) return true;
  }
  // The store's directory holds nothing else of the repository's own, unless
  // it is the root itself.
  const std::string directory = relative->parent_path().generic_string();
  return !directory.empty() && path.starts_with(directory + "/");
}

ChangeSet collect_changes(const fs::path& repo_root, const std::optional<std::string>& base,
                          const std::optional<std::string>& target, const fs::path& store_path) {
  ChangeSet set;
  set.base = base.value_or("HEAD");
  set.target = target.value_or("working tree");
  // The working tree is looked at beside the lookups below.
  const std::string tree_key = repo_root.string() + '\0' + store_path.string();
  std::optional<TreeLook> look;
  if (!target) look = look_at_tree(repo_root, tree_key, store_path);
  const ChangeEnds ends = find_change_ends(repo_root, base, target);
  set.base = ends.base;
  set.base_detected = ends.base_detected;
  set.target_commit = ends.target_commit;
  if (ends.error) return failed(set, *ends.error);
  const std::string& from = ends.base_commit;
  set.base_commit = from;

  if (look) {
    if (const auto& held = look->kept.get()) {
      if (const auto it = held->by_base.find(from); it != held->by_base.end()) {
        set.files = it->second;
        return set;
      }
    }
  }

  auto untracked = std::async(std::launch::async, [&]() -> std::optional<std::string> {
    if (set.target_commit) return std::nullopt;
    return run_git(repo_root, {"ls-files", "--others", "--exclude-standard", "-z"});
  });
  const auto names = run_git(repo_root, with_range(set, {"diff", "-M", "--no-abbrev", "--raw", "-z"}));
  const auto untracked_paths = untracked.get();
  if (!names) return failed(set, "git diff failed for " + set.base + ".." + set.target);
  auto changes = git::parse_raw_numstat(*names);
  if (!set.target_commit) git::drop_unchanged_work_files(repo_root, changes);
  for (auto& change : changes) {
    if (is_store_file(change.path, repo_root, store_path)) continue;
    set.files.push_back(ChangedFile{std::move(change.path), status_word(change.status), std::move(change.old_path),
                                    {}, false, std::move(change.old_id), std::move(change.new_id)});
  }
  if (untracked_paths) {
    for (const auto& path : utf8::split(*untracked_paths, std::string(1, '\0'))) {
      if (path.empty() || is_store_file(path, repo_root, store_path)) continue;
      set.files.push_back(ChangedFile{path, "added", "", {}, true});
    }
  }
  if (look && untracked_paths) keep_work_tree_changes(tree_key, *look, from, set.files);
  return set;
}

void add_line_ranges(const fs::path& repo_root, ChangeSet& set) {
  // A file whose two sides were diffed before takes its ranges from then;
  // git diffs the rest, each file the way the whole diff would.
  std::vector<ChangedFile*> fresh;
  for (auto& file : set.files) {
    if (file.untracked) continue;
    if (!set.target_commit && file.status != "deleted") {
      if (const auto kind = quarno::files::special_file_kind(repo_root / file.path, false)) {
        file.unreadable = *kind + ", not a file: git cannot diff it";
        continue;
      }
    }
    const auto known = names_object(file.new_id) ? cached_ranges().get(file.old_id + file.new_id) : std::nullopt;
    if (known) file.ranges = *known;
    else fresh.push_back(&file);
  }
  // Renamed files go together, so git pairs them again as it did in the
  // whole diff; every other file is its own path's change, and those are
  // diffed a share at a time by git processes side by side.
  const std::vector<std::string> line_diff{"diff", "-U0", "--src-prefix=a/", "--dst-prefix=b/"};
  std::vector<std::string> renamed;
  std::vector<std::string> others;
  for (const auto* file : fresh) {
    if (file->status == "renamed") {
      renamed.push_back(":(literal)" + file->old_path);
      renamed.push_back(":(literal)" + file->path);
    } else {
      others.push_back(":(literal)" + file->path);
    }
  }
  std::vector<std::vector<std::string>> runs;
  const auto add_run = [&](const char* rename_option, auto first, auto last) {
    if (first == last) return;
    auto args = line_diff;
    args.push_back(rename_option);
    args = with_range(set, std::move(args));
    args.insert(args.end(), first, last);
    runs.push_back(std::move(args));
  };
  add_run("-M", renamed.begin(), renamed.end());
  const std::size_t shares = std::clamp<std::size_t>(others.size() / kFilesPerDiffShare, 1, kDiffShares);
  for (std::size_t k = 0; k < shares; ++k) {
    add_run("--no-renames", others.begin() + static_cast<std::ptrdiff_t>(others.size() * k / shares),
            others.begin() + static_cast<std::ptrdiff_t>(others.size() * (k + 1) / shares));
  }
  std::vector<std::optional<git::HunkRanges>> found(runs.size());
  parallel_for(runs.size(), [&](std::size_t r) {
    if (const auto diff = run_git(repo_root, runs[r])) found[r] = git::parse_hunks(*diff);
  });
  git::HunkRanges ranges;
  for (auto& run_ranges : found) {
    if (!run_ranges) {
      std::string message = "git diff failed for " + set.base + ".." + set.target;
      set = failed(std::move(set), std::move(message));
      return;
    }
    for (auto& [path, file_ranges] : *run_ranges) ranges[path] = std::move(file_ranges);
  }
  for (auto* file : fresh) {
    if (const auto it = ranges.find(file->path); it != ranges.end()) file->ranges = std::move(it->second);
    if (names_object(file->new_id)) cached_ranges().put(file->old_id + file->new_id, file->ranges);
  }
}

}  // namespace quarno::tools
