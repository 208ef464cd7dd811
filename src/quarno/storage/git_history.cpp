// The git history queries: recent changes, churn hotspots and branch
// differences. git runs with an argument vector and a time-out; every ref that
// comes from a request follows --end-of-options, so it can never be read as an
// option. Problems are answered as an "error" key beside empty data.

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>

#include "quarno/common/datetime.h"
#include "quarno/common/errors.h"
#include "quarno/common/utf8.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"
#include "quarno/workers/git.h"

namespace quarno::storage {

namespace fs = std::filesystem;

namespace {

namespace git = workers::git;
using workers::git::is_work_tree;
using workers::git::kEmptyTree;
using workers::git::parse_hunks;
using workers::git::resolve_commit;

std::string describe_time_specs() {
  return "use a number with h, d, w, mo or y (e.g. '24h', '7d', '2w'), or an ISO date "
         "(e.g. '2024-01-31')";
}

// Seconds since the epoch of the moment a time spec names, or none.
std::optional<std::int64_t> parse_since(const std::string& spec) {
  const std::string text = utf8::strip(spec);
  static const RE2 relative(
      R"((?i)^(\d{1,6})\s*(h|hours?|d|days?|w|weeks?|mo|months?|y|years?|min|mins|minutes?)$)");
  std::int64_t amount = 0;
  std::string unit;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  if (RE2::FullMatch(text, relative, &amount, &unit)) {
    const std::string u = utf8::lower(unit);
    std::int64_t seconds = 0;
    if (u.starts_with("min")) seconds = 60;
    else if (u.starts_with("h")) seconds = 3600;
    else if (u.starts_with("d")) seconds = 86400;
    else if (u.starts_with("w")) seconds = 7 * 86400;
    else if (u.starts_with("mo")) seconds = 30 * 86400;
    else seconds = 365 * 86400;
    return now - amount * seconds;
  }
  DateTime moment;
  try {
    moment = DateTime::parse(text);
  } catch (const ValueError&) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = moment.year - 1900;
  tm.tm_mon = moment.month - 1;
  tm.tm_mday = moment.day;
  tm.tm_hour = moment.hour;
  tm.tm_min = moment.minute;
  tm.tm_sec = moment.second;
  if (moment.utc_offset_minutes) {
    return static_cast<std::int64_t>(timegm(&tm)) - *moment.utc_offset_minutes * 60;
  }
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

// One commit of `git log -z` output: its header fields and the NUL-separated
// fields of its file list.
struct LogEntry {
  std::vector<std::string> header;
  std::vector<std::string> fields;
};

std::vector<LogEntry> parse_log(const std::string& out) {
  std::vector<LogEntry> entries;
  for (const auto& chunk : utf8::split(out, "\x1e")) {
    if (chunk.empty()) continue;
    const auto header_end = chunk.find('\0');
    LogEntry entry;
    entry.header = utf8::split(chunk.substr(0, header_end), "\x1f");
    if (header_end != std::string::npos) {
      std::string rest = chunk.substr(header_end + 1);
      for (auto& field : utf8::split(rest, std::string(1, '\0'))) {
        if (!field.empty() && field.front() == '\n') field.erase(0, 1);
        if (!field.empty()) entry.fields.push_back(std::move(field));
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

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

Json page_fields(Json result, std::int64_t total, std::size_t shown, std::int64_t offset) {
  const bool more = offset + static_cast<std::int64_t>(shown) < total;
  result["total_count"] = total;
  result["truncated"] = more;
  result["has_more"] = more;
  result["offset"] = offset;
  return result;
}

template <class T>
std::vector<T> slice(const std::vector<T>& all, std::int64_t limit, std::int64_t offset) {
  const auto first = std::min<std::size_t>(all.size(), static_cast<std::size_t>(offset));
  const auto last = std::min<std::size_t>(all.size(), first + static_cast<std::size_t>(limit));
  return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(first),
                        all.begin() + static_cast<std::ptrdiff_t>(last));
}

Json error_result(Json empty, const std::string& message, std::int64_t offset) {
  empty = page_fields(std::move(empty), 0, 0, offset);
  empty["error"] = message;
  return empty;
}

}  // namespace

namespace {

// The indexed symbols of each path that overlap the changed line ranges (all
// symbols of the file when no ranges are known), as {"fqn", "name", "kind",
// "line"}; batched over the page's paths.
std::unordered_map<std::string, Json> symbols_of_changes(
    Database& db, const std::vector<std::string>& paths,
    const std::unordered_map<std::string, std::vector<std::pair<int, int>>>* ranges) {
  std::unordered_map<std::string, Json> result;
  for (const auto& p : paths) result[p] = Json::array();
  query::for_each_in_chunks(
      db,
      "SELECT f.path, " + std::string(query::kSymbolColumns) +
          " FROM symbols s JOIN files f ON f.id = s.file_id WHERE f.path IN (%s) "
          "AND s.kind <> 'file' ORDER BY f.path, s.start_line, s.id",
      paths, [&](const Statement& st) {
        const std::string path = st.text(0);
        const auto symbol = query::read_symbol(st, 1);
        if (ranges) {
          const auto it = ranges->find(path);
          if (it == ranges->end()) return;
          const bool touched = std::any_of(it->second.begin(), it->second.end(), [&](const auto& r) {
            return symbol.start_line <= r.second && r.first <= symbol.end_line;
          });
          if (!touched) return;
        }
        result[path].push_back(Json{{"fqn", symbol.fqn},
                                    {"name", symbol.name},
                                    {"kind", symbol.kind},
                                    {"line", symbol.start_line}});
      });
  return result;
}

// Ranges changed between two commits for the given paths.
workers::git::HunkRanges changed_ranges(
    const fs::path& root, const std::string& from, const std::string& to,
    const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::vector<std::string> args{"diff",         "-U0",          "--no-color",
                                "--no-ext-diff", "--no-renames", "--no-textconv",
                                "--src-prefix=a/", "--dst-prefix=b/", from, to, "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  const auto r = git::run(root, args);
  return r.ok ? parse_hunks(r.out) : workers::git::HunkRanges{};
}

}  // namespace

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
  const std::string tip = branch ? *branch : "HEAD";
  const auto tip_commit = resolve_commit(repo_root, tip);
  if (!tip_commit) {
    if (!branch) return page_fields(empty, 0, 0, offset);  // no commit yet
    return error_result(empty, "Branch not found: " + *branch, offset);
  }

  const auto log = git::run(repo_root, {"log", "--no-renames", "--name-status", "-z",
                                       "--format=%x1e%H%x1f%an%x1f%aI%x1f%s",
                                       "--since=@" + std::to_string(*since_at), *tip_commit});
  if (!log.ok) return error_result(empty, log.error, offset);

  struct FileChange {
    std::string path;
    std::string change_type;  // of the newest commit that touched it
    std::int64_t commits = 0;
    std::set<std::string> authors;
    Json last_commit;
  };
  std::vector<FileChange> changes;
  std::unordered_map<std::string, std::size_t> index_of;
  for (const auto& entry : parse_log(log.out)) {
    if (entry.header.size() < 4) continue;
    const Json commit{{"hash", entry.header[0]},
                      {"author", entry.header[1]},
                      {"date", entry.header[2]},
                      {"message", entry.header[3]}};
    for (std::size_t i = 0; i + 1 < entry.fields.size(); i += 2) {
      const std::string& path = entry.fields[i + 1];
      auto [it, fresh] = index_of.emplace(path, changes.size());
      if (fresh) {
        changes.push_back({path, change_type(entry.fields[i][0]), 0, {}, commit});
      }
      auto& change = changes[it->second];
      change.commits += 1;
      change.authors.insert(entry.header[1]);
    }
  }
  // Log order is newest first, so the first sighting is the latest change.
  const auto page = slice(changes, limit, offset);

  std::unordered_map<std::string, Json> symbols;
  if (include_symbols && !page.empty()) {
    std::vector<std::string> paths;
    for (const auto& c : page) paths.push_back(c.path);
    // The state just before the period; a history that begins inside it
    // starts from the empty tree.
    const auto before = git::run(repo_root, {"rev-list", "-1", "--before=@" + std::to_string(*since_at),
                                            *tip_commit});
    std::string base = before.ok ? utf8::strip(before.out) : "";
    if (base.empty()) base = kEmptyTree;
    const auto ranges = changed_ranges(repo_root, base, *tip_commit, paths);
    symbols = symbols_of_changes(db(), paths, &ranges);
  }

  Json files = Json::array();
  for (const auto& c : page) {
    Json entry{{"path", c.path},
               {"change_type", c.change_type},
               {"commits", c.commits},
               {"authors", Json(std::vector<std::string>(c.authors.begin(), c.authors.end()))},
               {"last_commit", c.last_commit}};
    if (include_symbols) entry["changed_symbols"] = symbols[c.path];
    files.push_back(std::move(entry));
  }
  Json result = empty;
  result["files"] = std::move(files);
  return page_fields(std::move(result), static_cast<std::int64_t>(changes.size()), page.size(), offset);
}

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
  const auto log = git::run(repo_root, {"log", "--no-renames", "--numstat", "-z",
                                       "--format=%x1e%H%x1f%an",
                                       "--since=@" + std::to_string(*since_at), *tip_commit});
  if (!log.ok) return error_result(empty, log.error, offset);

  struct Churn {
    std::string key;
    std::int64_t changes = 0;
    std::int64_t lines_added = 0;
    std::int64_t lines_deleted = 0;
    std::set<std::string> authors;
    std::set<std::string> files;
  };
  struct Touch {
    std::string path;
    std::string author;
    std::string commit;
    std::int64_t added;
    std::int64_t deleted;
  };
  std::vector<Touch> touches;
  std::set<std::string> touched_paths;
  for (const auto& entry : parse_log(log.out)) {
    if (entry.header.size() < 2) continue;
    for (const auto& field : entry.fields) {
      const auto parts = utf8::split(field, "\t");
      if (parts.size() < 3) continue;
      // Binary files count "-" lines.
      const auto count = [](const std::string& t) -> std::int64_t {
        return t == "-" ? 0 : std::stoll(t);
      };
      std::string path = field.substr(parts[0].size() + parts[1].size() + 2);
      touched_paths.insert(path);
      touches.push_back({std::move(path), entry.header[1], entry.header[0], count(parts[0]),
                         count(parts[1])});
    }
  }

  const bool by_component = group_by == "component";
  std::unordered_map<std::string, std::string> component_of;
  if (by_component) {
    const std::vector<std::string> paths(touched_paths.begin(), touched_paths.end());
    query::for_each_in_chunks(db(),
                              "SELECT f.path, c.name FROM files f JOIN components c "
                              "ON c.id = f.component_id WHERE f.path IN (%s)",
                              paths, [&](const Statement& st) { component_of[st.text(0)] = st.text(1); });
  }

  std::map<std::string, Churn> by_key;
  std::set<std::pair<std::string, std::string>> counted;  // (key, commit)
  for (const auto& t : touches) {
    std::string key = t.path;
    if (by_component) {
      const auto it = component_of.find(t.path);
      if (it == component_of.end()) continue;  // not in any indexed component
      key = it->second;
    }
    auto& churn = by_key[key];
    churn.key = key;
    if (counted.emplace(key, t.commit).second) churn.changes += 1;
    churn.lines_added += t.added;
    churn.lines_deleted += t.deleted;
    churn.authors.insert(t.author);
    churn.files.insert(t.path);
  }
  std::vector<Churn> ranked;
  for (auto& [key, churn] : by_key) ranked.push_back(std::move(churn));
  std::stable_sort(ranked.begin(), ranked.end(), [](const Churn& a, const Churn& b) {
    if (a.changes != b.changes) return a.changes > b.changes;
    return a.lines_added + a.lines_deleted > b.lines_added + b.lines_deleted;
  });
  const auto page = slice(ranked, limit, offset);
  Json hotspots = Json::array();
  for (const auto& c : page) {
    Json entry;
    if (by_component) {
      entry["component"] = c.key;
      entry["changes"] = c.changes;
      entry["files_changed"] = static_cast<std::int64_t>(c.files.size());
    } else {
      entry["path"] = c.key;
      entry["changes"] = c.changes;
    }
    entry["authors"] = static_cast<std::int64_t>(c.authors.size());
    entry["lines_added"] = c.lines_added;
    entry["lines_deleted"] = c.lines_deleted;
    hotspots.push_back(std::move(entry));
  }
  Json result = empty;
  result["hotspots"] = std::move(hotspots);
  return page_fields(std::move(result), static_cast<std::int64_t>(ranked.size()), page.size(), offset);
}

Json Repository::get_branch_diff(const fs::path& repo_root, const std::string& base_branch,
                                 const std::optional<std::string>& head_branch,
                                 bool include_symbols, std::int64_t limit, std::int64_t offset) {
  Json empty{{"base_branch", base_branch},
             {"head_branch", head_branch ? Json(*head_branch) : Json(nullptr)},
             {"merge_base", nullptr},
             {"commits_ahead", 0},
             {"files", Json::array()},
             {"total_lines_added", 0},
             {"total_lines_deleted", 0}};
  if (!is_work_tree(repo_root)) {
    return error_result(empty, "Not a git repository: " + repo_root.string(), offset);
  }
  if (!head_branch) {
    const auto current = git::run(repo_root, {"rev-parse", "--abbrev-ref", "HEAD"});
    if (current.ok) empty["head_branch"] = utf8::strip(current.out);
  }
  const auto base = resolve_commit(repo_root, base_branch);
  if (!base) return error_result(empty, "Branch not found: " + base_branch, offset);
  const auto head = resolve_commit(repo_root, head_branch ? *head_branch : "HEAD");
  if (!head) {
    return error_result(empty, "Branch not found: " + head_branch.value_or("HEAD"), offset);
  }
  const auto merge_base = git::run(repo_root, {"merge-base", *base, *head});
  if (!merge_base.ok) {
    return error_result(empty, "No common history between " + base_branch + " and " +
                                   empty["head_branch"].get<std::string>(),
                        offset);
  }
  const std::string from = utf8::strip(merge_base.out);
  empty["merge_base"] = from;
  const auto ahead = git::run(repo_root, {"rev-list", "--count", from + ".." + *head});
  if (ahead.ok) empty["commits_ahead"] = std::stoll(utf8::strip(ahead.out));

  const auto status = git::run(repo_root, {"diff", "--no-ext-diff", "--no-renames", "--name-status", "-z", from, *head});
  const auto numstat = git::run(repo_root, {"diff", "--no-ext-diff", "--no-textconv", "--no-renames", "--numstat", "-z", from, *head});
  if (!status.ok) return error_result(empty, status.error, offset);
  if (!numstat.ok) return error_result(empty, numstat.error, offset);

  std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> lines;
  std::int64_t total_added = 0;
  std::int64_t total_deleted = 0;
  for (const auto& field : utf8::split(numstat.out, std::string(1, '\0'))) {
    const auto parts = utf8::split(field, "\t");
    if (parts.size() < 3) continue;
    const auto count = [](const std::string& t) -> std::int64_t { return t == "-" ? 0 : std::stoll(t); };
    const std::string path = field.substr(parts[0].size() + parts[1].size() + 2);
    lines[path] = {count(parts[0]), count(parts[1])};
    total_added += count(parts[0]);
    total_deleted += count(parts[1]);
  }
  struct Changed {
    std::string path;
    std::string status;
  };
  std::vector<Changed> changed;
  const auto fields = utf8::split(status.out, std::string(1, '\0'));
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i].empty()) break;
    changed.push_back({fields[i + 1], change_type(fields[i][0])});
  }
  const auto page = slice(changed, limit, offset);
  std::unordered_map<std::string, Json> symbols;
  if (include_symbols && !page.empty()) {
    std::vector<std::string> paths;
    for (const auto& c : page) paths.push_back(c.path);
    const auto ranges = changed_ranges(repo_root, from, *head, paths);
    symbols = symbols_of_changes(db(), paths, &ranges);
  }
  Json files = Json::array();
  for (const auto& c : page) {
    const auto counts = lines[c.path];
    Json entry{{"path", c.path},
               {"status", c.status},
               {"lines_added", counts.first},
               {"lines_deleted", counts.second}};
    if (include_symbols) entry["affected_symbols"] = symbols[c.path];
    files.push_back(std::move(entry));
  }
  Json result = empty;
  result["files"] = std::move(files);
  result["total_lines_added"] = total_added;
  result["total_lines_deleted"] = total_deleted;
  return page_fields(std::move(result), static_cast<std::int64_t>(changed.size()), page.size(), offset);
}

}  // namespace quarno::storage
