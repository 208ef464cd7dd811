#pragma once
// Running git on a repository: an argument vector and a time-out, never a
// shell, and settings that keep the repository's own configuration from
// starting programs or reshaping the output the callers parse.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarno::git {

// git's id of the empty tree: the base of a history without a commit before it.
inline constexpr const char* kEmptyTree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

struct GitResult {
  bool ok = false;
  std::string out;    // standard output, invalid UTF-8 replaced
  std::string error;  // why it failed, when it did
};

// `args` follow "git"; args.front() names the command in the error.
GitResult run(const std::filesystem::path& root, const std::vector<std::string>& args);
// The same with `input` on standard input and the output left as raw bytes
// (for object contents, whose sizes git gives in bytes).
GitResult run_bytes(const std::filesystem::path& root, const std::vector<std::string>& args,
                    std::string_view input);

// A date option ("--since", "--before") for a moment in seconds since the
// epoch, in a form git always reads as a date (a bare "@N" is not read as a
// time stamp below nine digits); none at or before the epoch, where the
// option would limit nothing.
std::optional<std::string> date_option(const std::string& option, std::int64_t seconds);

// The commit a ref names, or none when it names none; the ref can never be
// taken for an option.
std::optional<std::string> resolve_commit(const std::filesystem::path& root, const std::string& ref);

bool is_work_tree(const std::filesystem::path& root);

// Line ranges (1-based, inclusive) on the new side of each file of a
// `git diff -U0` output.
using HunkRanges = std::unordered_map<std::string, std::vector<std::pair<int, int>>>;
HunkRanges parse_hunks(const std::string& diff);

}  // namespace quarno::git
