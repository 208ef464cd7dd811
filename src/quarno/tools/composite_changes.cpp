#include "quarno/tools/composite_changes.h"

#include <algorithm>

#include "quarno/common/utf8.h"
#include "quarno/fs/safe_reader.h"
#include "quarno/git/branch.h"
#include "quarno/git/git.h"
#include "quarno/git/git_log.h"

namespace quarno::tools {

namespace fs = std::filesystem;

namespace {

using git::kEmptyTree;
using git::resolve_commit;

constexpr const char* kDefaultStoreDir = "memory/codebase-index/";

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
  const auto relative = quarno::fs::lexical_relative(fs::absolute(store_path, ec).lexically_normal(),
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

  std::vector<std::string> range{"--end-of-options", from};
  if (set.target_commit) range.push_back(*set.target_commit);
  auto with_range = [&](std::vector<std::string> args) {
    args.insert(args.end(), range.begin(), range.end());
    args.push_back("--");
    return args;
  };
  const auto names = run_git(repo_root, with_range({"diff", "-M", "--raw", "-z"}));
  const auto diff =
      run_git(repo_root, with_range({"diff", "-U0", "-M", "--src-prefix=a/", "--dst-prefix=b/"}));
  if (!names || !diff) return failed(set, "git diff failed for " + set.base + ".." + set.target);
  auto ranges = git::parse_hunks(*diff);
  for (auto& change : git::parse_raw_numstat(*names)) {
    if (is_store_file(change.path, repo_root, store_path)) continue;
    ChangedFile file{change.path, status_word(change.status), change.old_path, {}, false};
    if (const auto it = ranges.find(file.path); it != ranges.end()) file.ranges = it->second;
    set.files.push_back(std::move(file));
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

}  // namespace quarno::tools
