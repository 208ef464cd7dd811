// The git history queries: recent changes, churn hotspots and branch
// differences. git runs with an argument vector and a time-out; every ref that
// comes from a request follows --end-of-options, so it can never be read as an
// option. Problems are answered as an "error" key beside empty data.

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "quarno/common/bounded_cache.h"
#include "quarno/common/datetime.h"
#include "quarno/common/errors.h"
#include "quarno/common/utf8.h"
#include "quarno/git/branch.h"
#include "quarno/git/git.h"
#include "quarno/git/git_log.h"
#include "quarno/git/git_revision.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

namespace fs = std::filesystem;

namespace {

using git::is_work_tree;
using git::kEmptyTree;
using git::FileChange;
using git::parse_hunks;
using git::resolve_commit;
using SymbolsByPath = std::unordered_map<std::string, std::vector<models::Symbol>>;

// Shared wording for the invalid time spec errors of get_recent_changes and get_hotspots, appended
// after the rejected spec.
std::string describe_time_specs() {
  return "use a number with h, d, w, mo or y (e.g. '24h', '7d', '2w'), or an ISO date "
         "(e.g. '2024-01-31')";
}

// Seconds since the epoch of the moment a time spec names, or none.
std::optional<std::int64_t> parse_since(const std::string& spec) {
  // Both the relative pattern and the date parser see the stripped text, so the spec is checked
  // once in one form.
  const std::string text = utf8::strip(spec);
  // Anchored and case-insensitive: one to six digits, optional whitespace, then a unit word. It is
  // static, so it is compiled once across calls. The six-digit cap keeps amount * seconds within
  // int64: 999999 years is about 3.2e13 seconds.
  static const RE2 relative(
      R"((?i)^(\d{1,6})\s*(h|hours?|d|days?|w|weeks?|mo|months?|y|years?|min|mins|minutes?)$)");
  std::int64_t amount = 0;
  std::string unit;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // FullMatch fills amount and unit only on a whole match. For example, "7d" gives amount 7 and
  // unit "d", and "3 Weeks" gives 3 and "Weeks".
  if (RE2::FullMatch(text, relative, &amount, &unit)) {
    const std::string u = utf8::lower(unit);
    std::int64_t seconds = 0;
    // The unit is matched by its lowered prefix. Months count as 30 days and years as 365.
    // Anything left after min, h, d, w and mo is a year form. For example, "2w" is 2 * 604800 =
    // 1209600 seconds before now.
    if (u.starts_with("min")) seconds = 60;
    else if (u.starts_with("h")) seconds = 3600;
    else if (u.starts_with("d")) seconds = 86400;
    else if (u.starts_with("w")) seconds = 7 * 86400;
    else if (u.starts_with("mo")) seconds = 30 * 86400;
    else seconds = 365 * 86400;
    // Relative specs are measured from the wall clock at this call, so the same spec names a later
    // moment on each request.
    return now - amount * seconds;
  }
  // Any text that is not relative must parse as a date.
  DateTime moment;
  try {
    moment = DateTime::parse(text);
  } catch (const ValueError&) {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from zero, so 2024-01-31 becomes tm_year 124 and
  // tm_mon 0.
  std::tm tm{};
  tm.tm_year = moment.year - 1900;
  tm.tm_mon = moment.month - 1;
  tm.tm_mday = moment.day;
  tm.tm_hour = moment.hour;
  tm.tm_min = moment.minute;
  tm.tm_sec = moment.second;
  // This tests whether the offset is present, not whether it is non-zero, so an explicit +00:00
  // also takes this branch. For example, 12:00 at +02:00 is timegm(12:00) minus 7200, which is
  // 10:00 UTC.
  if (moment.utc_offset_minutes) {
    return static_cast<std::int64_t>(timegm(&tm)) - *moment.utc_offset_minutes * 60;
  }
  // A date without an offset is local time; tm_isdst -1 lets mktime decide whether daylight saving
  // applies on that day.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

// Turns a git status letter into the word shown in branch diff entries. Any letter not listed
// becomes "changed".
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

// more is true only when items lie beyond this page. With total 25, offset 20 and 5 shown, 25 < 25
// is false. truncated and has_more always carry the same value.
Json page_fields(Json result, std::int64_t total, std::size_t shown, std::int64_t offset) {
  const bool more = offset + static_cast<std::int64_t>(shown) < total;
  result["total_count"] = total;
  result["truncated"] = more;
  result["has_more"] = more;
  result["offset"] = offset;
  return result;
}

// Both ends are clamped to the vector's size, so an offset past the end gives an empty page. With
// 10 items, offset 8 and limit 5, first is 8 and last is min(10, 13) = 10, giving two items.
template <class T>
std::vector<T> slice(const std::vector<T>& all, std::int64_t limit, std::int64_t offset) {
  const auto first = std::min<std::size_t>(all.size(), static_cast<std::size_t>(offset));
  const auto last = std::min<std::size_t>(all.size(), first + static_cast<std::size_t>(limit));
  return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(first),
                        all.begin() + static_cast<std::ptrdiff_t>(last));
}

// For a period that holds no commit: how old the tip's last commit is and a
// period that reaches it. None when the last commit lies inside the period
// (its commits changed no file) or cannot be read.
std::optional<std::string> reach_hint(const fs::path& root, const std::string& tip_commit,
                                      const std::string& tip_name, const std::string& since,
                                      std::int64_t since_at) {
  // Asks for the tip's newest commit as Unix seconds (%ct) and short date (%cs). The trailing "--"
  // keeps the commit read as a revision, not a path.
  const auto r = git::run(root, {"log", "-1", "--format=%ct %cs", "--end-of-options", tip_commit, "--"});
  if (!r.ok) return std::nullopt;
  std::int64_t committed = 0;
  std::string day;
  // The output must be exactly a number, a space and one word once stripped; anything else gives
  // no hint.
  if (!RE2::FullMatch(utf8::strip(r.out), R"((\d+) (\S+))", &committed, &day)) return std::nullopt;
  // A newest commit at or after the start means the period did hold commits, and an empty result
  // then means those commits changed no file.
  if (committed >= since_at) return std::nullopt;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The age is clamped to zero, so a commit time ahead of the local clock counts as brand new.
  const std::int64_t age = std::max<std::int64_t>(0, now - committed);
  // Whole units past the age, so the period still reaches the commit a
  // while after this answer.
  const bool in_days = age >= 86400;
  // For example, an age of 50 hours (180000 s) uses days: amount is 2 + 1 = 3, the text says "2
  // days old" and suggests since='3d'. An age of 1800 s uses hours: amount is 1, the text says
  // "less than an hour" and suggests '1h'.
  const std::int64_t amount = age / (in_days ? 86400 : 3600) + 1;
  const std::string unit = in_days ? "day" : "hour";
  const std::int64_t shown = amount - 1;
  return "No commit on " + tip_name + " since '" + since + "': its last commit (" + day + ") is " +
         (shown == 0 ? "less than an " + unit : std::to_string(shown) + " " + unit + (shown == 1 ? "" : "s")) +
         " old; since='" + std::to_string(amount) + (in_days ? "d" : "h") + "' reaches it.";
}

// Error answers keep the caller's empty shape plus paging fields with total 0, so clients read the
// same keys as on success, with "error" beside them.
Json error_result(Json empty, const std::string& message, std::int64_t offset) {
  empty = page_fields(std::move(empty), 0, 0, offset);
  empty["error"] = message;
  return empty;
}

}  // namespace

namespace {

// What comparing two commits gives never changes: paging through a branch
// difference, or asking again, reads git once.
struct Comparison {
  // The merge base as git printed it, stripped; it is the "from" revision of the file diff and of
  // the symbol lookups.
  std::string merge_base;
  std::optional<std::int64_t> ahead;  // commits on the head since the merge base
  std::vector<git::FileChange> files;
};
// Kept across calls and shared by every Repository in the process, keyed as built in
// get_branch_diff.
constexpr std::size_t kCachedComparisons = 16;

// A function-local static: built on first use and then reused by every call.
BoundedCache<std::shared_ptr<const Comparison>>& compared_commits() {
  static BoundedCache<std::shared_ptr<const Comparison>> cache(kCachedComparisons);
  return cache;
}

// What a tool lists of one changed file: where it is now, where it was, and
// which symbols of which revision to look at.
struct SymbolTarget {
  std::string path;      // at the new revision, or the old one when deleted
  std::string old_path;  // at the old revision, for the diff's path list
  // Deleted files are not diffed; all their old symbols are listed instead.
  bool deleted = false;
};

// The symbols of each target touched by the changes from `from` to `to`: the
// new revision's symbols overlapping the changed lines, and every symbol a
// deleted file had at the old revision. Both revisions are read from git,
// never from the working tree, as {"fqn", "name", "kind", "line"}.
std::unordered_map<std::string, Json> changed_symbols(const fs::path& root, const std::string& from,
                                                      const std::string& to,
                                                      const std::vector<SymbolTarget>& targets) {
  // Every target gets an array up front, so a caller's lookup by path finds an empty list when
  // nothing matched.
  std::unordered_map<std::string, Json> result;
  std::vector<std::string> present;
  std::vector<std::string> gone;
  std::vector<std::string> pathspec;
  for (const auto& t : targets) {
    result[t.path] = Json::array();
    (t.deleted ? gone : present).push_back(t.path);
    if (!t.deleted) {
      pathspec.push_back(t.path);
      // A renamed file's old name joins the pathspec so -M can pair both sides. Without it the new
      // name would show as a whole added file, and every symbol would count as changed.
      if (!t.old_path.empty() && t.old_path != t.path) pathspec.push_back(t.old_path);
    }
  }
  git::HunkRanges ranges;
  if (!pathspec.empty()) {
    // -U0 drops context lines, so hunk ranges cover only changed lines. The a/ and b/ prefixes are
    // fixed whatever the local git config says, and both revisions follow --end-of-options.
    std::vector<std::string> args{"diff", "-U0", "-M", "--src-prefix=a/", "--dst-prefix=b/", "--end-of-options", from, to, "--"};
    args.insert(args.end(), pathspec.begin(), pathspec.end());
    // A failed diff leaves ranges empty, so no present file reports any symbol rather than the
    // call failing.
    if (const auto r = git::run(root, args); r.ok) ranges = parse_hunks(r.out);
  }
  const auto entry = [](const models::Symbol& s) {
    return Json{{"fqn", s.fqn}, {"name", s.name}, {"kind", s.kind}, {"line", s.start_line}};
  };
  for (const auto& [path, symbols] : git::symbols_at(root, to, present)) {
    const auto it = ranges.find(path);
    // A file with no hunk, for example a pure rename, contributes no symbols.
    if (it == ranges.end()) continue;
    for (const auto& s : symbols) {
      const bool touched = std::any_of(it->second.begin(), it->second.end(), [&](const auto& r) {
        return s.start_line <= r.second && r.first <= s.end_line;
      });
      if (touched) result[path].push_back(entry(s));
    }
  }
  // When the base is the empty tree there is no old revision to read, so deleted targets keep
  // their empty lists.
  if (from != kEmptyTree) {
    for (const auto& [path, symbols] : git::symbols_at(root, from, gone)) {
      for (const auto& s : symbols) result[path].push_back(entry(s));
    }
  }
  return result;
}

}  // namespace

// Checks the spec, the repository and the tip in that order. It then reads the tip's history back
// to the period's start and folds it into one entry per file. Next it cuts the page and reads
// symbols only for that page. It adds a hint only when the whole period is empty.
Json Repository::get_recent_changes(const fs::path& repo_root, const std::string& since,
                                    const std::optional<std::string>& branch, bool include_symbols,
                                    std::int64_t limit, std::int64_t offset) {
  const Json empty{{"since", since}, {"branch", branch ? Json(*branch) : Json(nullptr)},
                   {"files", Json::array()}};
  const auto since_at = parse_since(since);
  if (!since_at) {
    return error_result(empty, "Invalid time spec '" + since + "': " + describe_time_specs(), offset);
  }
  if (!is_work_tree(repo_root)) {
    return error_result(empty, "Not a git repository: " + repo_root.string(), offset);
  }
  // The user's name for the tip is kept apart from its commit, since the hint text shows the name.
  const std::string tip = branch ? *branch : "HEAD";
  const auto tip_commit = resolve_commit(repo_root, tip);
  if (!tip_commit) {
    // With no branch given, an unresolvable HEAD means a repository without commits; that is
    // answered as an empty page with no error.
    if (!branch) return page_fields(empty, 0, 0, offset);  // no commit yet
    return error_result(empty, "Branch not found: " + *branch, offset);
  }
  std::string failure;
  // When read_history returns nothing, failure holds its message, which becomes the error.
  const auto history = git::read_history(repo_root, *tip_commit, utf8::strip(since), since_at, failure);
  if (!history) return error_result(empty, failure, offset);

  // One entry per file as it is named at the tip, its older names folded in.
  struct FileChangeSummary {
    std::string path;
    // newest and last_commit are set only when an entry is created, while oldest and first_path
    // are overwritten by every later commit. With commits listed newest first, they end up at the
    // window's two ends.
    char newest = 'M';  // status of the newest commit in the window
    char oldest = 'M';  // status of the oldest one
    std::string first_path;  // its name at the oldest commit
    std::int64_t commits = 0;
    std::set<std::string> authors;
    const git::Commit* last_commit = nullptr;
  };
  std::vector<FileChangeSummary> changes;
  std::unordered_map<std::string, std::size_t> index_of;
  // names[c][f] parallels history->commits[c].files[f] and gives the name each file has at the
  // tip, so older names fold into the tip's entry.
  const auto names = git::latest_paths(*history);
  for (std::size_t c = 0; c < history->commits.size(); ++c) {
    const auto& commit = *history->commits[c];
    for (std::size_t f = 0; f < commit.files.size(); ++f) {
      const FileChange& file = commit.files[f];
      // The first time a tip name is seen fixes its place in changes, and that order is the order
      // of the pages.
      auto [it, fresh] = index_of.emplace(names[c][f], changes.size());
      if (fresh) {
        changes.push_back({names[c][f], file.status, file.status, "", 0, {}, &commit});
      }
      auto& change = changes[it->second];
      change.commits += 1;
      change.authors.insert(commit.author);
      change.oldest = file.status;
      // For a rename, this is the name before it; otherwise it is the name in that commit.
      change.first_path = file.status == 'R' ? file.old_path : file.path;
    }
  }
  // A file is added when the window's first change created it and deleted
  // when its last one removed it; a file created and removed inside the
  // window is gone at its end, so it counts as deleted.
  const auto window_change = [](const FileChangeSummary& c) -> std::string {
    if (c.newest == 'D') return "deleted";
    if (c.oldest == 'A') return "added";
    return "modified";
  };
  // The page is cut before symbols are read, so git reads only the files that will be shown.
  const auto page = slice(changes, limit, offset);

  std::unordered_map<std::string, Json> symbols;
  if (include_symbols && !page.empty()) {
    // The state just before the period; a history that begins inside it
    // starts from the empty tree.
    std::string base;
    // rev-list -1 with the --before option gives the newest tip ancestor older than the period's
    // start.
    if (const auto before = git::date_option("--before", *since_at)) {
      const auto r = git::run(repo_root, {"rev-list", "-1", *before, "--end-of-options", *tip_commit, "--"});
      if (r.ok) base = utf8::strip(r.out);
    }
    // The empty tree is used when no commit predates the period, or when the option or rev-list
    // gave nothing.
    if (base.empty()) base = kEmptyTree;
    std::vector<SymbolTarget> targets;
    for (const auto& c : page) {
      const bool deleted = c.newest == 'D';
      // A deleted file is looked up by its oldest name, the path it had at the base. Others use
      // the tip path, with the oldest name for rename pairing.
      targets.push_back({deleted ? c.first_path : c.path, c.first_path, deleted});
    }
    symbols = changed_symbols(repo_root, base, *tip_commit, targets);
  }

  Json files = Json::array();
  for (const auto& c : page) {
    const bool deleted = c.newest == 'D';
    Json entry{{"path", c.path},
               {"change_type", window_change(c)},
               {"commits", c.commits},
               {"authors", Json(std::vector<std::string>(c.authors.begin(), c.authors.end()))},
               {"last_commit", Json{{"hash", c.last_commit->hash},
                                    {"author", c.last_commit->author},
                                    {"date", c.last_commit->date},
                                    {"message", c.last_commit->subject}}}};
    // old_path appears only when the file's name changed inside the window.
    if (c.first_path != c.path) entry["old_path"] = c.first_path;
    // The lookup key matches the path each target was given above.
    if (include_symbols) entry["changed_symbols"] = symbols[deleted ? c.first_path : c.path];
    files.push_back(std::move(entry));
  }
  Json result = empty;
  result["files"] = std::move(files);
  // total_count counts every file in the window, not just this page.
  result = page_fields(std::move(result), static_cast<std::int64_t>(changes.size()), page.size(), offset);
  // The hint is added only when the window is empty as a whole; an offset past the end of a full
  // window gets none.
  if (changes.empty()) {
    if (auto hint = reach_hint(repo_root, *tip_commit, tip, since, *since_at)) result["hint"] = *hint;
  }
  return result;
}

// Follows the same checks as get_recent_changes. It then sums churn per tip path or per component
// name and ranks the keys. It pages the ranking and adds the same hint when nothing ranked.
Json Repository::get_hotspots(const fs::path& repo_root, const std::string& since,
                              const std::optional<std::string>& branch, const std::string& group_by,
                              std::int64_t limit, std::int64_t offset) {
  const Json empty{{"since", since},
                   {"branch", branch ? Json(*branch) : Json(nullptr)},
                   {"group_by", group_by},
                   {"hotspots", Json::array()}};
  const auto since_at = parse_since(since);
  if (!since_at) {
    return error_result(empty, "Invalid time spec '" + since + "': " + describe_time_specs(), offset);
  }
  if (!is_work_tree(repo_root)) {
    return error_result(empty, "Not a git repository: " + repo_root.string(), offset);
  }
  const auto tip_commit = resolve_commit(repo_root, branch ? *branch : "HEAD");
  if (!tip_commit) {
    if (!branch) return page_fields(empty, 0, 0, offset);
    return error_result(empty, "Branch not found: " + *branch, offset);
  }
  std::string failure;
  const auto history = git::read_history(repo_root, *tip_commit, utf8::strip(since), since_at, failure);
  if (!history) return error_result(empty, failure, offset);
  const auto names = git::latest_paths(*history);

  // Any group_by other than "component" groups by file path.
  const bool by_component = group_by == "component";
  std::unordered_map<std::string, std::string> component_of;
  if (by_component) {
    std::set<std::string> touched;
    // Every tip path touched in the window, deduplicated and sorted.
    for (const auto& list : names) touched.insert(list.begin(), list.end());
    const std::vector<std::string> paths(touched.begin(), touched.end());
    // Paths of files outside any component get no row from the join, so they stay absent from
    // component_of and are skipped below.
    query::for_each_in_chunks(db(),
                              "SELECT f.path, c.name FROM files f JOIN components c "
                              "ON c.id = f.component_id WHERE f.path IN (%s)",
                              paths, [&](const Statement& st) { component_of[st.text(0)] = st.text(1); });
  }

  struct Churn {
    std::string key;
    std::int64_t changes = 0;
    std::int64_t lines_added = 0;
    std::int64_t lines_deleted = 0;
    std::set<std::string> authors;
    std::set<std::string> files;
    const std::string* last_commit = nullptr;  // counts a commit once per key
  };
  std::unordered_map<std::string, Churn> by_key;
  for (std::size_t c = 0; c < history->commits.size(); ++c) {
    const auto& commit = *history->commits[c];
    for (std::size_t f = 0; f < commit.files.size(); ++f) {
      const std::string& path = names[c][f];
      std::string key = path;
      if (by_component) {
        const auto it = component_of.find(path);
        if (it == component_of.end()) continue;  // not in any indexed component
        key = it->second;
      }
      auto& churn = by_key[key];
      churn.key = key;
      // A commit counts once per key even when it touches several of that key's files. For
      // example, one commit changing a.cc and b.cc of one component adds 1 to changes and 2 to
      // files.
      if (churn.last_commit != &commit.hash) {
        churn.changes += 1;
        churn.last_commit = &commit.hash;
      }
      // Line counts, unlike changes, add up over every file of the commit.
      churn.lines_added += commit.files[f].added;
      churn.lines_deleted += commit.files[f].deleted;
      churn.authors.insert(commit.author);
      churn.files.insert(path);
    }
  }
  std::vector<Churn> ranked;
  ranked.reserve(by_key.size());
  for (auto& [key, churn] : by_key) ranked.push_back(std::move(churn));
  // Ranked by commits, then by lines added plus deleted, then by key, so ties always come out in
  // the same order.
  std::sort(ranked.begin(), ranked.end(), [](const Churn& a, const Churn& b) {
    if (a.changes != b.changes) return a.changes > b.changes;
    const auto lines_a = a.lines_added + a.lines_deleted;
    const auto lines_b = b.lines_added + b.lines_deleted;
    if (lines_a != lines_b) return lines_a > lines_b;
    return a.key < b.key;
  });
  const auto page = slice(ranked, limit, offset);
  Json hotspots = Json::array();
  for (const auto& c : page) {
    Json entry;
    if (by_component) {
      entry["component"] = c.key;
      entry["changes"] = c.changes;
      // files_changed is given only per component; a path key is a single file.
      entry["files_changed"] = static_cast<std::int64_t>(c.files.size());
    } else {
      entry["path"] = c.key;
      entry["changes"] = c.changes;
    }
    // Distinct author names, not commits.
    entry["authors"] = static_cast<std::int64_t>(c.authors.size());
    entry["lines_added"] = c.lines_added;
    entry["lines_deleted"] = c.lines_deleted;
    hotspots.push_back(std::move(entry));
  }
  Json result = empty;
  result["hotspots"] = std::move(hotspots);
  result = page_fields(std::move(result), static_cast<std::int64_t>(ranked.size()), page.size(), offset);
  if (ranked.empty()) {
    // The same tip name get_recent_changes would show: the branch, or "HEAD".
    if (auto hint = reach_hint(repo_root, *tip_commit, branch.value_or("HEAD"), since, *since_at)) {
      result["hint"] = *hint;
    }
  }
  return result;
}

// Resolves both ends to commits and reuses a cached comparison for that pair when one is kept.
// Otherwise it reads the merge base, the ahead count and the file diff from git. Totals cover
// every changed file, while entries and symbols cover only the page.
Json Repository::get_branch_diff(const fs::path& repo_root,
                                 const std::optional<std::string>& base_requested,
                                 const std::optional<std::string>& head_branch,
                                 bool include_symbols, std::int64_t limit, std::int64_t offset) {
  Json empty{{"base_branch", base_requested ? Json(*base_requested) : Json(nullptr)},
             {"head_branch", head_branch ? Json(*head_branch) : Json(nullptr)},
             {"merge_base", nullptr},
             {"commits_ahead", 0},
             {"files", Json::array()},
             {"total_lines_added", 0},
             {"total_lines_deleted", 0}};
  if (!is_work_tree(repo_root)) {
    return error_result(empty, "Not a git repository: " + repo_root.string(), offset);
  }
  // Without a head branch, the current branch name is shown in the answer; the commit is still
  // resolved from HEAD.
  if (!head_branch) {
    const auto current = git::run(repo_root, {"rev-parse", "--abbrev-ref", "HEAD"});
    if (current.ok) empty["head_branch"] = utf8::strip(current.out);
  }
  // An explicit base wins; otherwise git::default_branch chooses one.
  const std::optional<std::string> detected =
      base_requested ? base_requested : git::default_branch(repo_root);
  if (!detected) {
    // A missing or unknown base throws instead of answering with an "error" key.
    throw ValueError("No default branch to compare with (no main, master or remote HEAD): give "
                     "base_branch");
  }
  const std::string& base_branch = *detected;
  empty["base_branch"] = base_branch;
  const auto base = resolve_commit(repo_root, base_branch);
  if (!base) throw ValueError("Branch not found: " + base_branch);
  const auto head = resolve_commit(repo_root, head_branch ? *head_branch : "HEAD");
  if (!head) throw ValueError("Branch not found: " + head_branch.value_or("HEAD"));
  // Keyed by root and resolved commit ids, not names, so a branch that moves gets a fresh
  // comparison.
  const std::string key = repo_root.string() + '\n' + *base + '\n' + *head;
  auto comparison = compared_commits().get(key).value_or(nullptr);
  if (!comparison) {
    // A failed merge-base is reported as two branches with no common history.
    const auto merge_base = git::run(repo_root, {"merge-base", *base, *head});
    if (!merge_base.ok) {
      return error_result(empty, "No common history between " + base_branch + " and " +
                                     empty["head_branch"].get<std::string>(),
                          offset);
    }
    auto fresh = std::make_shared<Comparison>();
    fresh->merge_base = utf8::strip(merge_base.out);
    // commits_ahead counts commits reachable from head but not from the merge base.
    const auto ahead = git::run(repo_root, {"rev-list", "--count", fresh->merge_base + ".." + *head});
    if (ahead.ok) fresh->ahead = std::stoll(utf8::strip(ahead.out));
    auto diff = git::diff_files(repo_root, fresh->merge_base, *head);
    // A failed diff still answers with the merge base and ahead count found so far.
    if (!diff.ok) {
      empty["merge_base"] = fresh->merge_base;
      if (fresh->ahead) empty["commits_ahead"] = *fresh->ahead;
      return error_result(empty, diff.error, offset);
    }
    fresh->files = std::move(diff.files);
    // Cached only when the ahead count was read, so a later call retries it.
    if (ahead.ok) compared_commits().put(key, fresh);
    comparison = std::move(fresh);
  }
  const std::string& from = comparison->merge_base;
  empty["merge_base"] = from;
  if (comparison->ahead) empty["commits_ahead"] = *comparison->ahead;
  const auto& changed_files = comparison->files;
  // Totals cover every changed file, whatever page is asked for.
  std::int64_t total_added = 0;
  std::int64_t total_deleted = 0;
  for (const auto& file : changed_files) {
    total_added += file.added;
    total_deleted += file.deleted;
  }
  const auto page = slice(changed_files, limit, offset);
  std::unordered_map<std::string, Json> symbols;
  if (include_symbols && !page.empty()) {
    std::vector<SymbolTarget> targets;
    // Status 'D' marks a deleted file, whose symbols are read at the merge base.
    for (const auto& c : page) targets.push_back({c.path, c.old_path, c.status == 'D'});
    symbols = changed_symbols(repo_root, from, *head, targets);
  }
  Json files = Json::array();
  for (const auto& c : page) {
    Json entry{{"path", c.path}, {"status", change_type(c.status)}};
    // old_path is shown only when the diff gave one, as for renames and copies.
    if (!c.old_path.empty()) entry["old_path"] = c.old_path;
    entry["lines_added"] = c.added;
    entry["lines_deleted"] = c.deleted;
    // Looked up by c.path, the key changed_symbols used for this target.
    if (include_symbols) entry["affected_symbols"] = symbols[c.path];
    files.push_back(std::move(entry));
  }
  Json result = empty;
  result["files"] = std::move(files);
  result["total_lines_added"] = total_added;
  result["total_lines_deleted"] = total_deleted;
  // total_count is the number of changed files across all pages.
  return page_fields(std::move(result), static_cast<std::int64_t>(changed_files.size()), page.size(), offset);
}

}  // namespace quarno::storage
