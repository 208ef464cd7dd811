#pragma once
// What git reports as changed: the files of one diff with their status,
// renames and line counts, and the commits of a history window, kept while
// the tip and the window stay the same, so paging through an answer does not
// walk the history again.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarno::git {

struct FileChange {
  char status = 'M';     // A, D, M, T, R (renamed), C (copied), U
  std::string path;      // the new side
  std::string old_path;  // the old side of a rename or copy, else empty
  // The object ids of both sides as the raw record gives them (full with
  // --no-abbrev); zeros for a side that is missing or not yet hashed.
  std::string old_id;
  std::string new_id;
  std::string old_mode;  // as the raw record gives them ("100644"); "000000" for a missing side
  std::string new_mode;
  std::int64_t added = 0;    // binary files count no lines
  std::int64_t deleted = 0;
};

// The records of `--raw --numstat -z` output (raw records first, then the
// line counts of the same files), in git's order.
std::vector<FileChange> parse_raw_numstat(std::string_view out);

// A diff between two revisions with renames detected as git does by default.
struct DiffResult {
  bool ok = false;
  std::string error;
  std::vector<FileChange> files;
};
DiffResult diff_files(const std::filesystem::path& root, const std::string& from, const std::string& to);

struct Commit {
  std::string hash;
  std::string author;
  std::string date;  // ISO 8601, the author's
  std::string subject;
  std::vector<FileChange> files;
};

// The option that makes `git log` write each commit's record as parse_log
// reads it (the files follow with --raw --numstat -z).
extern const char* const kLogFormat;
std::vector<Commit> parse_log(std::string_view out);

// The non-merge commits reachable from `tip` since a moment (all of them
// without one), newest first, renames detected. A commit's record is shared
// by every history that holds it.
struct History {
  std::vector<std::shared_ptr<const Commit>> commits;
};

// `window` names the period as the caller was asked for it ("7d", a date):
// one window over one tip commit is found once and then served from memory
// for a few minutes. Commits come from the history store (history_store.h),
// or, for a period past what it keeps, from one `git log` over the period.
// On a failure `error` is set and none returned; a git time-out or a stop
// request throws.
std::shared_ptr<const History> read_history(const std::filesystem::path& root, const std::string& tip,
                                            const std::string& window,
                                            std::optional<std::int64_t> since, std::string& error);

// The path each touched file has at the newest commit of a history, following
// renames back in time: paths[c][f] for commit c and its file f. A file's
// older names map to the name it has now.
std::vector<std::vector<std::string>> latest_paths(const History& history);

}  // namespace quarno::git
