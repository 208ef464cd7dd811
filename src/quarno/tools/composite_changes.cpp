#include "quarno/tools/composite_changes.h"

#include <algorithm>

#include "quarno/common/bounded_cache.h"
#include "quarno/common/utf8.h"
#include "quarno/files/safe_reader.h"
#include "quarno/git/branch.h"
#include "quarno/git/git.h"
#include "quarno/git/git_log.h"

namespace quarno::tools {

namespace fs = std::filesystem;

namespace {

using git::kEmptyTree;
using git::resolve_commit;

constexpr const char* kDefaultStoreDir = "memory/codebase-index/";
// Files whose changed lines are kept: large change sets several times over.
constexpr std::size_t kCachedRangeSets = 20000;

using ChangedRanges = std::vector<std::pair<int, int>>;

// The changed lines of one file by the object ids of its two sides: the
// same two contents always diff alike.
BoundedCache<ChangedRanges>& cached_ranges() {
  static BoundedCache<ChangedRanges> cache(kCachedRangeSets);
  return cache;
}

// Whether git named a side's content: zeros stand for a missing side or for
// a working-tree file that differs from the index.
bool hashed(const std::string& id) { return !id.empty() && id.find_first_not_of('0') != std::string::npos; }

// Standard output, or none when git failed or could not run.
std::optional<std::string> run_git(const fs::path& root, const std::vector<std::string>& args) {
  auto r = git::run(root, args);
  if (!r.ok) return std::nullopt;
  return std::move(r.out);
}

std::optional<std::string> merge_base(const fs::path& root, const std::string& a,
                                      const std::string& b) {
  auto out = run_git(root, {"merge-base", "--end-of-options", a, b});
  if (!out) return std::nullopt;
  return utf8::strip(*out);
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
  if (!git::is_work_tree(repo_root)) {
    return failed(set, "Not a git repository: " + repo_root.string());
  }
  const auto head = resolve_commit(repo_root, "HEAD");
  if (target) {
    set.target_commit = resolve_commit(repo_root, *target);
    if (!set.target_commit) return failed(set, "Branch not found: " + *target);
  }
  // The tip whose history the base is compared with.
  const std::optional<std::string> tip = set.target_commit ? set.target_commit : head;

  std::string from;
  if (base) {
    const auto base_commit = resolve_commit(repo_root, *base);
    if (!base_commit) return failed(set, "Branch not found: " + *base);
    if (tip) {
      const auto common = merge_base(repo_root, *base_commit, *tip);
      if (!common) {
        return failed(set, "No common history between " + *base + " and " +
                               (target ? *target : std::string("HEAD")));
      }
      from = *common;
    } else {
      from = *base_commit;
    }
  } else if (set.target_commit && head) {
    const auto common = merge_base(repo_root, *head, *set.target_commit);
    from = common ? *common : *head;
  } else if (head) {
    from = *head;
    // On a branch of its own, the work is everything since it left the
    // default branch, committed or not.
    const auto current = run_git(repo_root, {"symbolic-ref", "--quiet", "--short", "HEAD"});
    const std::string current_name = current ? utf8::strip(*current) : "";
    if (const auto main = git::default_branch(repo_root); main && current_name != *main) {
      const auto main_commit = resolve_commit(repo_root, *main);
      if (main_commit && *main_commit != *head) {
        if (const auto common = merge_base(repo_root, *main_commit, *head)) {
          from = *common;
          set.base = *main;
          set.base_detected = true;
        }
      }
    }
  } else {
    from = kEmptyTree;
  }
  set.base_commit = from;

  const auto names = run_git(repo_root, with_range(set, {"diff", "-M", "--no-abbrev", "--raw", "-z"}));
  if (!names) return failed(set, "git diff failed for " + set.base + ".." + set.target);
  for (auto& change : git::parse_raw_numstat(*names)) {
    if (is_store_file(change.path, repo_root, store_path)) continue;
    set.files.push_back(ChangedFile{std::move(change.path), status_word(change.status), std::move(change.old_path),
                                    {}, false, std::move(change.old_id), std::move(change.new_id)});
  }
  if (!set.target_commit) {
    if (const auto untracked = run_git(repo_root, {"ls-files", "--others", "--exclude-standard", "-z"})) {
      for (const auto& path : utf8::split(*untracked, std::string(1, '\0'))) {
        if (path.empty() || is_store_file(path, repo_root, store_path)) continue;
        set.files.push_back(ChangedFile{path, "added", "", {}, true});
      }
    }
  }
  return set;
}

void add_line_ranges(const fs::path& repo_root, ChangeSet& set) {
  // A file whose two sides were diffed before takes its ranges from then;
  // git diffs the rest, each file the way the whole diff would.
  std::vector<ChangedFile*> fresh;
  std::size_t tracked = 0;
  for (auto& file : set.files) {
    if (file.untracked) continue;
    ++tracked;
    const auto known = hashed(file.new_id) ? cached_ranges().get(file.old_id + file.new_id) : std::nullopt;
    if (known) file.ranges = *known;
    else fresh.push_back(&file);
  }
  const std::vector<std::string> line_diff{"diff", "-U0", "--src-prefix=a/", "--dst-prefix=b/"};
  std::vector<std::vector<std::string>> runs;
  if (!fresh.empty() && fresh.size() == tracked) {
    auto args = line_diff;
    args.push_back("-M");
    runs.push_back(with_range(set, std::move(args)));
  } else if (!fresh.empty()) {
    // Renamed files go together, so git pairs them again as it did in the
    // whole diff; every other file is its own path's change.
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
    for (const auto& [paths, rename_option] : {std::pair{&renamed, "-M"}, std::pair{&others, "--no-renames"}}) {
      if (paths->empty()) continue;
      auto args = line_diff;
      args.push_back(rename_option);
      args = with_range(set, std::move(args));
      args.insert(args.end(), paths->begin(), paths->end());
      runs.push_back(std::move(args));
    }
  }
  git::HunkRanges ranges;
  for (const auto& args : runs) {
    const auto diff = run_git(repo_root, args);
    if (!diff) {
      std::string message = "git diff failed for " + set.base + ".." + set.target;
      set = failed(std::move(set), std::move(message));
      return;
    }
    for (auto& [path, file_ranges] : git::parse_hunks(*diff)) ranges[path] = std::move(file_ranges);
  }
  for (auto* file : fresh) {
    if (const auto it = ranges.find(file->path); it != ranges.end()) file->ranges = std::move(it->second);
    if (hashed(file->new_id)) cached_ranges().put(file->old_id + file->new_id, file->ranges);
  }
}

}  // namespace quarno::tools
