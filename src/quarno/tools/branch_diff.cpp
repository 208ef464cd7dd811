// The files a branch changed since it left its base, with line counts and,
// when asked, the symbols each change touched.

#include <unordered_map>

#include "quarno/common/errors.h"
#include "quarno/common/utf8.h"
#include "quarno/git/branch.h"
#include "quarno/git/branch_comparison.h"
#include "quarno/git/changed_symbols.h"
#include "quarno/git/git.h"
#include "quarno/tools/git_history.h"
#include "quarno/tools/git_history_parts.h"

namespace quarno::tools {

namespace {

// Maps git's one-letter change status to the word the answer shows; any other letter falls back to
// "changed".
std::string change_type(char status) {
  switch (status) {
    case 'A': return "added";
    case 'D': return "deleted";
    case 'M': return "modified";
    case 'T': return "type_changed";
    case 'R': return "renamed";
    case 'C': return "copied";
    default: return "changed";
  }
}

}  // namespace

// Resolves head (the one given, or HEAD) and base (the one given, or the default branch), then
// compares them from their merge base. It totals line counts over every changed file, then pages
// the file list and, when asked, looks up the touched symbols for that page only.
Json handle_get_branch_diff(const std::filesystem::path& repo_root,
                            const std::optional<std::string>& base_requested,
                            const std::optional<std::string>& head_branch, bool include_symbols,
                            std::int64_t limit, std::int64_t offset) {
  // Every error answer returns this skeleton with whatever fields were filled in up to that point,
  // so each later step writes into it as it learns a value.
  Json empty{{"base_branch", base_requested ? Json(*base_requested) : Json(nullptr)},
             {"head_branch", head_branch ? Json(*head_branch) : Json(nullptr)},
             {"merge_base", nullptr},
             {"commits_ahead", 0},
             {"files", Json::array()},
             {"total_lines_added", 0},
             {"total_lines_deleted", 0}};
  if (!git::is_work_tree(repo_root)) {
    return history::with_error(empty, "Not a git repository: " + repo_root.string(), offset);
  }
  // Without a named head, the current branch name is shown; a failed rev-parse leaves it null.
  if (!head_branch) {
    const auto current = git::run(repo_root, {"rev-parse", "--abbrev-ref", "HEAD"});
    if (current.ok) empty["head_branch"] = utf8::strip(current.out);
  }
  // A named base is used as given; otherwise the default branch is looked up, and finding none
  // throws ValueError instead of returning an error answer.
  const std::optional<std::string> detected =
      base_requested ? base_requested : git::default_branch(repo_root);
  if (!detected) {
    throw ValueError("No default branch to compare with (no main, master or remote HEAD): give "
                     "base_branch");
  }
  const std::string& base_branch = *detected;
  empty["base_branch"] = base_branch;
  // Both ends must resolve to commits; an unknown name throws ValueError instead of returning an
  // error answer.
  const auto base = git::resolve_commit(repo_root, base_branch);
  if (!base) throw ValueError("Branch not found: " + base_branch);
  const auto head = git::resolve_commit(repo_root, head_branch ? *head_branch : "HEAD");
  if (!head) throw ValueError("Branch not found: " + head_branch.value_or("HEAD"));
  const auto comparison = git::compare_commits(repo_root, *base, *head);
  // Histories with no commit in common still give an answer: merge_base stays null, the file list
  // stays empty, and an error is attached.
  if (!comparison->common_history) {
    return history::with_error(
        empty, "No common history between " + base_branch + " and " + empty["head_branch"].get<std::string>(),
        offset);
  }
  // The merge base is where the symbol lookup below starts; commits_ahead is set only when the
  // comparison reports a count.
  const std::string& from = comparison->merge_base;
  empty["merge_base"] = from;
  if (comparison->ahead) empty["commits_ahead"] = *comparison->ahead;
  if (comparison->diff_error) return history::with_error(empty, *comparison->diff_error, offset);
  const auto& changed_files = comparison->files;
  // The totals cover every changed file, not just the page, so they do not change while paging:
  // files adding 10 and 5 lines give 15 on every page.
  std::int64_t total_added = 0;
  std::int64_t total_deleted = 0;
  for (const auto& file : changed_files) {
    total_added += file.added;
    total_deleted += file.deleted;
  }
  const auto page = history::page_of(changed_files, limit, offset);
  std::unordered_map<std::string, Json> symbols;
  // Symbols are looked up only for the files on this page; each target carries the path, the old
  // path and whether the status is 'D'.
  if (include_symbols && !page.empty()) {
    std::vector<git::SymbolTarget> targets;
    for (const auto& c : page) targets.push_back({c.path, c.old_path, c.status == 'D'});
    symbols = history::symbol_entries(git::changed_symbols(repo_root, from, *head, targets));
  }
  Json files = Json::array();
  for (const auto& c : page) {
    Json entry{{"path", c.path}, {"status", change_type(c.status)}};
    // old_path is written only when the comparison gave a non-empty one.
    if (!c.old_path.empty()) entry["old_path"] = c.old_path;
    entry["lines_added"] = c.added;
    entry["lines_deleted"] = c.deleted;
    // For a path with no symbol entry, operator[] inserts a default Json value, so every file
    // still carries the key.
    if (include_symbols) entry["affected_symbols"] = symbols[c.path];
    files.push_back(std::move(entry));
  }
  Json result = empty;
  result["files"] = std::move(files);
  result["total_lines_added"] = total_added;
  result["total_lines_deleted"] = total_deleted;
  // The count passed is the whole changed-file count; together with the page size and the offset,
  // with_page can describe what the page left out.
  return history::with_page(std::move(result), static_cast<std::int64_t>(changed_files.size()), page.size(),
                            offset);
}

}  // namespace quarno::tools
