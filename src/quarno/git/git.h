#pragma once
// Running git on a repository: an argument vector and a time-out, never a
// shell, and settings that keep the repository's own configuration from
// starting programs or reshaping the output the callers parse. Every git
// process of the program starts here.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarno/git/subprocess.h"

namespace quarno::git {

// git's id of the empty tree: the base of a history without a commit before it.
inline constexpr const char* kEmptyTree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

struct GitResult {
  bool ok = false;
  std::string out;    // standard output as git wrote it: names are bytes, not always UTF-8
  std::string error;  // why it failed, when it did
};

// git ran past its time-out: the answer would be partial, so it is an error
// of the request, never an empty result.
class GitTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One of git's own files is in its way (git_inputs.h): no git process of
// the repository could finish, so it is an error of the request too.
class GitBlocked : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// What run_git throws in that case, a failure to run git like any other for
// the callers that go on without git.
class BlockedInput : public ProcessError {
 public:
  using ProcessError::ProcessError;
};

// Seconds one git process may run: QUARNO_GIT_TIMEOUT_S when set (at least
// 1), else 30.
double git_timeout_seconds();

// One git process in `root` with `input` on standard input (`args` start with
// the command word): the exit status and the raw output. git is taken from an
// absolute PATH entry, never from the repository's own directory, and runs
// with settings that keep the repository's configuration, attributes and
// hooks from starting any program (no file-system monitor, hook, signature
// check, clean filter, external diff or text conversion) and from colouring
// the output. It writes nothing in the repository (no lock, no refreshed
// index) and runs with the environment of git_environment.h. Throws ProcessError when git cannot run (BlockedInput when one
// of its own files is a pipe or a device), ProcessTimeout past `timeout`,
// Cancelled on a stop request of the thread's scope.
ProcessResult run_git(const std::filesystem::path& root, const std::vector<std::string>& args,
                      std::string_view input, std::chrono::duration<double> timeout,
                      const OutputProgress& progress = {});

// `args` follow "git"; args.front() names the command in the error. A run past
// git_timeout_seconds() throws GitTimeout, one that cannot start for a file
// in git's way GitBlocked.
GitResult run(const std::filesystem::path& root, const std::vector<std::string>& args);
// The same with `input` on standard input, the output shown to `progress` as
// it arrives when one is given.
GitResult run_bytes(const std::filesystem::path& root, const std::vector<std::string>& args,
                    std::string_view input, const OutputProgress& progress = {});

// A date option ("--since", "--before") for a moment in seconds since the
// epoch, in a form git reads as that moment whatever its size (a bare "@N"
// is not read as a time stamp below nine digits, a calendar date not from the
// year 2100 on); none at or before the epoch, where the option would limit
// nothing.
std::optional<std::string> date_option(const std::string& option, std::int64_t seconds);

// The commit a ref names, or none when it names none; the ref can never be
// taken for an option.
std::optional<std::string> resolve_commit(const std::filesystem::path& root, const std::string& ref);

bool is_work_tree(const std::filesystem::path& root);

// The excludes file git reads in the work tree holding `root`:
// core.excludesFile as git gives it, or git's default; asked of git again
// only when a configuration file changes.
std::optional<std::filesystem::path> excludes_file(const std::filesystem::path& root,
                                                   std::chrono::duration<double> timeout);

// Line ranges (1-based, inclusive) on the new side of each file of a
// `git diff -U0` output.
using HunkRanges = std::unordered_map<std::string, std::vector<std::pair<int, int>>>;
HunkRanges parse_hunks(const std::string& diff);

}  // namespace quarno::git
