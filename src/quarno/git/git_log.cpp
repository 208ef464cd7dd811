/*
 * Parses git's raw-plus-numstat diff output into file changes, and parses log output written in
 * kLogFormat into commits. It serves the history of a tip over a window from a process-wide cache.
 * read_history looks in the cache under cache_mutex, then asks the history store. It runs one git
 * log through read_window only when the store has no answer and set no error. Each result is
 * cached for five minutes, eight at most. latest_paths then maps each commit's paths to the names
 * they carry at the newest commit.
 */
#include "quarno/git/git_log.h"

#include <chrono>
#include <map>
#include <mutex>
#include <unordered_map>

#include "quarno/common/utf8.h"
#include "quarno/git/git.h"
#include "quarno/git/history_store.h"
#include "quarno/git/log_timeout.h"

namespace quarno::git {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCachedHistories = 8;
constexpr auto kHistoryLifetime = std::chrono::minutes(5);

std::int64_t line_count(const std::string& text) {
  // A number that stoll cannot read also counts as zero rather than failing the parse.
  if (text.empty() || text == "-") return 0;  // "-": binary
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return 0;
  }
}

struct CachedHistory {
  std::shared_ptr<const History> history;
  std::chrono::steady_clock::time_point read_at;
};

// Guards cache. The lock is released while a history is read, so two callers with one key may both
// read, and the later store wins.
std::mutex cache_mutex;
std::map<std::string, CachedHistory> cache;

// The period from git in one pass, for one the history store cannot answer.
std::shared_ptr<const History> read_window(const fs::path& root, const std::string& tip,
                                           std::optional<std::int64_t> since, std::string& error) {
  std::vector<std::string> args{"log", "--no-merges", "-M", "--raw", "--numstat", "-z", kLogFormat};
  if (since) {
    // When date_option gives nothing, no --since is added and the whole history from the tip is
    // read.
    if (auto option = date_option("--since", *since)) args.push_back(std::move(*option));
  }
  // "--end-of-options" keeps a tip starting with "-" from being taken as an option, and "--" keeps
  // it from being taken as a path.
  args.push_back("--end-of-options");
  args.push_back(tip);
  args.push_back("--");
  LogWatch watch;
  GitResult log;
  try {
    log = run_bytes(root, args, "", watch.progress());
  } catch (const GitTimeout& timeout) {
    throw watch.explained(root, timeout, tip);
  }
  if (!log.ok) {
    error = log.error;
    return nullptr;
  }
  auto history = std::make_shared<History>();
  for (auto& commit : parse_log(log.out)) {
    history->commits.push_back(std::make_shared<const Commit>(std::move(commit)));
  }
  return history;
}

}  // namespace

// %x1e leads each commit's record and %x1f separates its hash, author name, strict ISO author date
// and subject.
const char* const kLogFormat = "--format=%x1e%H%x1f%an%x1f%aI%x1f%s";

std::vector<Commit> parse_log(std::string_view out) {
  std::vector<Commit> commits;
  for (const auto& chunk : utf8::split(out, "\x1e")) {
    if (chunk.empty()) continue;
    const auto header_end = chunk.find('\0');
    const auto header = utf8::split(chunk.substr(0, header_end), "\x1f");
    // A record with fewer than four header fields is dropped.
    if (header.size() < 4) continue;
    // Names and subjects are text; the paths below stay the bytes git gives.
    Commit commit{header[0], utf8::decode_replace(header[1]), header[2], utf8::decode_replace(header[3]), {}};
    if (header_end != std::string::npos) {
      commit.files = parse_raw_numstat(std::string_view(chunk).substr(header_end + 1));
    }
    commits.push_back(std::move(commit));
  }
  return commits;
}

// Raw records and numstat records arrive as NUL-separated tokens. Raw records are indexed by their
// new path, and each numstat record then fills in the counts of the change with the same path.
std::vector<FileChange> parse_raw_numstat(std::string_view out) {
  std::vector<FileChange> files;
  std::unordered_map<std::string, std::size_t> index_of;
  const auto tokens = utf8::split(out, std::string_view("\0", 1));
  for (std::size_t i = 0; i < tokens.size();) {
    std::string token = tokens[i];
    // A line break can lead a token where git starts a new block, so it is dropped before the
    // token is looked at.
    if (!token.empty() && token.front() == '\n') token.erase(0, 1);
    if (token.empty()) {
      ++i;
      continue;
    }
    if (token.front() == ':') {
      // ":100644 100644 <id> <id> R087", then the path or the two paths
      FileChange change;
      const auto fields = utf8::split(token, " ");
      const std::string status = fields.size() < 2 ? "" : fields.back();
      // From "R087", fields.back() gives status 'R'; fields[0] ":100644" loses its colon to give
      // old_mode "100644".
      change.status = status.empty() ? 'M' : status.front();
      if (fields.size() == 5) {
        change.old_mode = fields[0].substr(1);
        change.new_mode = fields[1];
        change.old_id = fields[2];
        change.new_id = fields[3];
      }
      const bool paired = change.status == 'R' || change.status == 'C';
      if (paired) {
        // A record cut short ends the parse; the changes read so far are kept.
        if (i + 2 >= tokens.size()) break;
        change.old_path = tokens[i + 1];
        change.path = tokens[i + 2];
        i += 3;
      } else {
        if (i + 1 >= tokens.size()) break;
        change.path = tokens[i + 1];
        i += 2;
      }
      // A path seen twice points at its later change, which then receives the line counts.
      index_of[change.path] = files.size();
      files.push_back(std::move(change));
      continue;
    }
    // "<added>\t<deleted>\t<path>", or an empty path followed by the two
    // paths of a rename
    const auto first_tab = token.find('\t');
    const auto second_tab = first_tab == std::string::npos ? first_tab : token.find('\t', first_tab + 1);
    if (second_tab == std::string::npos) {
      ++i;
      continue;
    }
    std::string path = token.substr(second_tab + 1);
    if (path.empty()) {
      // For a rename, the numstat path is empty and two tokens follow, old then new. The new one,
      // tokens[i + 2], matches the key index_of uses.
      if (i + 2 >= tokens.size()) break;
      path = tokens[i + 2];
      i += 3;
    } else {
      i += 1;
    }
    // Counts for a path with no raw record are dropped.
    if (const auto it = index_of.find(path); it != index_of.end()) {
      files[it->second].added = line_count(token.substr(0, first_tab));
      files[it->second].deleted = line_count(token.substr(first_tab + 1, second_tab - first_tab - 1));
    }
  }
  return files;
}

DiffResult diff_files(const fs::path& root, const std::string& from, const std::string& to) {
  DiffResult result;
  const auto r = run(root, {"diff", "-M", "--raw", "--numstat", "-z",
                            "--end-of-options", from, to, "--"});
  if (!r.ok) {
    result.error = r.error;
    return result;
  }
  result.ok = true;
  result.files = parse_raw_numstat(r.out);
  return result;
}

std::shared_ptr<const History> read_history(const fs::path& root, const std::string& tip,
                                            const std::string& window,
                                            std::optional<std::int64_t> since, std::string& error) {
  // `since` is not part of the key; `window` stands for the period.
  const std::string key = root.string() + '\x1f' + tip + '\x1f' + window;
  const auto now = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(cache_mutex);
    for (auto it = cache.begin(); it != cache.end();) {
      // Entries older than five minutes are dropped on every call, before the lookup.
      it = now - it->second.read_at > kHistoryLifetime ? cache.erase(it) : std::next(it);
    }
    if (const auto it = cache.find(key); it != cache.end()) return it->second.history;
  }

  auto history = history_from_store(root, tip, since, error);
  if (!history) {
    // An error from the store ends the read. No history with no error means the store cannot
    // answer, so git is asked.
    if (!error.empty()) return nullptr;
    history = read_window(root, tip, since, error);
    if (!history) return nullptr;
  }

  const std::lock_guard lock(cache_mutex);
  // When eight entries are kept, the one read longest ago is dropped to make room.
  if (cache.size() >= kCachedHistories) {
    auto oldest = cache.begin();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if (it->second.read_at < oldest->second.read_at) oldest = it;
    }
    cache.erase(oldest);
  }
  cache[key] = CachedHistory{history, now};
  return history;
}

std::vector<std::vector<std::string>> latest_paths(const History& history) {
  // Walking newest first, a rename tells that the old path's earlier commits
  // belong to the file that now carries the new path's latest name. A path
  // reused after a rename was seen first, under its own name, so it stays apart.
  std::unordered_map<std::string, std::string> now_named;
  std::vector<std::vector<std::string>> paths;
  paths.reserve(history.commits.size());
  for (const auto& commit : history.commits) {
    std::vector<std::string> names;
    names.reserve(commit->files.size());
    for (const auto& file : commit->files) {
      const auto it = now_named.find(file.path);
      const std::string name = it == now_named.end() ? file.path : it->second;
      // Walking newest first: a commit renaming a.c to b.c maps a.c to b.c, so an older commit
      // touching a.c reports b.c. An even older rename x to a.c then maps x to b.c as well.
      if (file.status == 'R' && !file.old_path.empty()) now_named[file.old_path] = name;
      names.push_back(name);
    }
    paths.push_back(std::move(names));
  }
  return paths;
}

}  // namespace quarno::git
