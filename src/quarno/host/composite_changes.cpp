/*
 * Works out the two ends of a comparison and asks git what changed between them. collect_changes
 * resolves HEAD, the target and the base to commits and picks a merge base as the start where it
 * can. It then runs two diffs over the same range, one for names and statuses and one with zero
 * context whose hunks give line ranges, and joins them by path. Without a target the diff runs
 * against the working tree and untracked files are added. A failure returns a ChangeSet whose
 * error is set and whose files are empty.
 */
#include "quarno/host/composite_changes.h"

#include "quarno/common/utf8.h"
#include "quarno/workers/git.h"

namespace quarno::host {

namespace fs = std::filesystem;

namespace {

using workers::git::kEmptyTree;

// Standard output, or none when git failed or could not run.
std::optional<std::string> run_git(const fs::path& root, const std::vector<std::string>& args) {
  auto r = workers::git::run(root, args);
  if (!r.ok) return std::nullopt;
  return std::move(r.out);
}

std::optional<std::string> merge_base(const fs::path& root, const std::string& a,
                                      const std::string& b) {
  auto out = run_git(root, {"merge-base", a, b});
  if (!out) return std::nullopt;
  // Strips the trailing newline git prints after the commit id.
  return utf8::strip(*out);
}

// Maps a --name-status letter to a word. Renames are turned off in the calls below, and any letter
// not listed becomes "changed".
std::string status_word(char code) {
  switch (code) {
    case 'A': return "added";
    case 'D': return "deleted";
    case 'M': return "modified";
    case 'T': return "type_changed";
    case 'C': return "copied";
    default: return "changed";
  }
}

// Clears the files, so an error result never carries a partial list.
ChangeSet failed(ChangeSet set, std::string message) {
  set.files.clear();
  set.error = std::move(message);
  return set;
}

}  // namespace

ChangeSet collect_changes(const fs::path& repo_root, const std::optional<std::string>& base,
                          const std::optional<std::string>& target) {
  ChangeSet set;
  // These keep the names the caller gave, not resolved ids, and they appear in messages and
  // output.
  set.base = base.value_or("HEAD");
  set.target = target.value_or("working tree");
  if (!workers::git::is_work_tree(repo_root)) {
    return failed(set, "Not a git repository: " + repo_root.string());
  }
  // HEAD resolves to none in a repository with no commits yet.
  const auto head = workers::git::resolve_commit(repo_root, "HEAD");
  std::optional<std::string> to;
  if (target) {
    to = workers::git::resolve_commit(repo_root, *target);
    if (!to) return failed(set, "Branch not found: " + *target);
  }
  // The tip whose history the base is compared with.
  const std::optional<std::string> tip = to ? to : head;

  std::string from;
  if (base) {
    const auto base_commit = workers::git::resolve_commit(repo_root, *base);
    if (!base_commit) return failed(set, "Branch not found: " + *base);
    if (tip) {
      // Measuring from the merge base leaves out changes made on the base after the tip branched
      // off.
      const auto common = merge_base(repo_root, *base_commit, *tip);
      if (!common) {
        return failed(set, "No common history between " + *base + " and " +
                               (target ? *target : std::string("HEAD")));
      }
      from = *common;
    } else {
      from = *base_commit;
    }
  } else if (to && head) {
    const auto common = merge_base(repo_root, *head, *to);
    // With no common history, the comparison falls back to HEAD itself.
    from = common ? *common : *head;
  } else {
    // Without commits, the comparison starts from the empty tree, so every file shows as added.
    from = head ? *head : kEmptyTree;
  }

  // --end-of-options keeps a revision starting with "-" from being read as an option, and "--"
  // ends the revisions. With only `from`, git diff compares against the working tree.
  std::vector<std::string> range{"--end-of-options", from};
  if (to) range.push_back(*to);
  auto with_range = [&](std::vector<std::string> args) {
    args.insert(args.end(), range.begin(), range.end());
    args.push_back("--");
    return args;
  };
  const auto names = run_git(repo_root, with_range({"diff", "--no-renames", "--name-status", "-z"}));
  const auto diff =
      run_git(repo_root, with_range({"diff", "-U0", "--no-color", "--no-ext-diff", "--no-renames"}));
  if (!names || !diff) return failed(set, "git diff failed for " + set.base + ".." + set.target);
  auto ranges = workers::git::parse_hunks(*diff);
  // -z output alternates status and path, each ending in NUL. For example, "M\0a.cpp\0A\0b.h\0"
  // splits into M, a.cpp, A, b.h and a trailing empty field.
  const auto fields = utf8::split(*names, std::string(1, '\0'));
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i].empty()) break;
    ChangedFile file{fields[i + 1], status_word(fields[i][0]), {}, false};
    if (const auto it = ranges.find(file.path); it != ranges.end()) file.ranges = it->second;
    set.files.push_back(std::move(file));
  }
  if (!to) {
    // Untracked files count only against the working tree. A failing ls-files is skipped rather
    // than reported.
    if (const auto untracked = run_git(repo_root, {"ls-files", "--others", "--exclude-standard", "-z"})) {
      for (const auto& path : utf8::split(*untracked, std::string(1, '\0'))) {
        if (!path.empty()) set.files.push_back(ChangedFile{path, "added", {}, true});
      }
    }
  }
  return set;
}

}  // namespace quarno::host
