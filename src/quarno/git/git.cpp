#include "quarno/git/git.h"

#include <re2/re2.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include "quarno/common/env.h"
#include "quarno/common/utf8.h"
#include "quarno/files/file_stamp.h"
#include "quarno/git/git_environment.h"
#include "quarno/git/git_inputs.h"

namespace quarno::git {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDefaultGitTimeoutSeconds = 30;

// The first git on an absolute PATH entry. A relative or empty entry would
// find a "git" file that the repository itself holds, since git runs with
// the repository as its working directory.
std::string git_program() {
  const char* path = std::getenv("PATH");
  std::string_view entries = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!entries.empty()) {
    const auto colon = entries.find(':');
    const std::string_view dir = entries.substr(0, colon);
    entries = colon == std::string_view::npos ? std::string_view() : entries.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;
    const fs::path candidate = fs::path(dir) / "git";
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  throw ProcessError("cannot start git: not found on PATH");
}

// git with the settings that outrank the repository's own configuration, for
// git and for the git processes it starts itself (submodules). git only
// reads: no optional lock is taken, and a diff against the working tree
// leaves the index as it is instead of writing fresh stat data into it.
std::vector<std::string> safe_git() {
  return {git_program(), "-c", "core.quotepath=off", "-c", "core.fsmonitor=false",
          "-c", "core.hooksPath=/dev/null", "-c", "log.showSignature=false",
          "-c", "diff.autoRefreshIndex=false", "--no-optional-locks", "--no-pager"};
}

// One git process with the environment git runs with (git_environment.h).
ProcessResult run_safely(const std::vector<std::string>& argv, const fs::path& root, std::string_view input,
                         std::chrono::duration<double> timeout, const OutputProgress& progress = {}) {
  const auto environment = git_environment();
  return run_process(argv, root, input, timeout, progress, &environment);
}

// Commands whose output passes through diff machinery: no external diff
// program, no text conversion, no colour.
bool shows_diffs(const std::string& command) { return command == "diff" || command == "log"; }

// Commands that read working-tree files through the configured filters.
bool filters_files(const std::string& command) { return command == "diff" || command == "hash-object"; }

// A diff against the working tree (or a hash of its files) runs each
// configured clean filter over the files it reads; emptied, a filter is no filter. Its names come from the
// configuration itself (reading it runs nothing).
std::vector<std::string> filter_overrides(const fs::path& root, std::chrono::duration<double> timeout) {
  std::vector<std::string> argv = safe_git();
  for (const char* word : {"config", "-z", "--name-only", "--get-regexp", "^filter\\."}) argv.push_back(word);
  const ProcessResult listed = run_safely(argv, root, "", timeout);
  std::vector<std::string> overrides;
  if (listed.exit_code != 0) return overrides;
  for (const auto& key : utf8::split(listed.out, std::string(1, '\0'))) {
    const auto last_dot = key.rfind('.');
    if (last_dot == std::string::npos || last_dot <= 7) continue;
    const std::string driver = key.substr(7, last_dot - 7);  // between "filter." and ".<key>"
    for (const char* setting : {"clean=", "smudge=", "process=", "required=false"}) {
      overrides.push_back("-c");
      overrides.push_back("filter." + driver + "." + setting);
    }
  }
  return overrides;
}

// The excludes file of a repository as git gave it, with the stamps of the
// configuration files it was read from (none for one that was missing).
struct KnownExcludes {
  std::vector<std::optional<files::FileStamp>> configs;
  std::optional<fs::path> file;
};

// core.excludesFile as git reads it, asked of git itself (with its includes
// and ~ expansion); the default when unset.
std::optional<fs::path> ask_excludes_file(const fs::path& root, const GitFolders& folders,
                                          std::chrono::duration<double> timeout) {
  std::vector<std::string> argv = safe_git();
  for (const char* word : {"config", "--path", "--get", "core.excludesFile"}) argv.push_back(word);
  const ProcessResult configured = run_safely(argv, root, "", timeout);
  if (configured.exit_code != 0) return default_excludes_file();
  std::string_view file = configured.out;
  if (file.ends_with('\n')) file.remove_suffix(1);
  if (file.empty()) return std::nullopt;
  return folders.top / fs::path(file);
}

std::optional<fs::path> known_excludes_file(const fs::path& root, const GitFolders& folders,
                                            std::chrono::duration<double> timeout) {
  static std::mutex mutex;
  static std::map<fs::path, KnownExcludes> known;  // by the repository's common folder
  std::vector<std::optional<files::FileStamp>> configs;
  for (const auto& file : config_files(folders)) configs.push_back(files::stamp_of(file, true));
  {
    const std::lock_guard lock(mutex);
    const auto it = known.find(folders.common_dir);
    if (it != known.end() && it->second.configs == configs) return it->second.file;
  }
  auto file = ask_excludes_file(root, folders, timeout);
  const std::lock_guard lock(mutex);
  known[folders.common_dir] = {std::move(configs), file};
  return file;
}

// A name as a diff header gives it: C-quoted ("a\"b", "tab\there", octal
// bytes) when it holds a quote, a backslash or a control character, else as
// it is, with a TAB after it when it holds a space.
std::string header_name(std::string_view text) {
  if (!text.starts_with('"')) {
    if (text.ends_with('\t')) text.remove_suffix(1);
    return std::string(text);
  }
  std::string name;
  for (std::size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      name.push_back(text[i]);
      continue;
    }
    const char c = text[++i];
    if (c >= '0' && c <= '7' && i + 2 < text.size()) {
      name.push_back(static_cast<char>((c - '0') << 6 | (text[i + 1] - '0') << 3 | (text[i + 2] - '0')));
      i += 2;
      continue;
    }
    static constexpr std::string_view kLetters = "abtnvfr";
    static constexpr std::string_view kControls = "\a\b\t\n\v\f\r";
    const auto letter = kLetters.find(c);
    name.push_back(letter == std::string_view::npos ? c : kControls[letter]);
  }
  return name;
}

}  // namespace

double git_timeout_seconds() {
  const auto seconds = env_int("QUARNO_GIT_TIMEOUT_S").value_or(kDefaultGitTimeoutSeconds);
  return static_cast<double>(std::max<std::int64_t>(1, seconds));
}

ProcessResult run_git(const fs::path& root, const std::vector<std::string>& args,
                      std::string_view input, std::chrono::duration<double> timeout,
                      const OutputProgress& progress) {
  if (const auto folders = find_git_folders(root)) {
    const auto blocked = blocked_git_input(*folders, root, args, [&] {
      return known_excludes_file(root, *folders, timeout);
    });
    if (blocked) throw BlockedInput(*blocked);
  }
  std::vector<std::string> argv = safe_git();
  if (!args.empty() && filters_files(args.front())) {
    const auto overrides = filter_overrides(root, timeout);
    argv.insert(argv.end(), overrides.begin(), overrides.end());
  }
  auto rest = args.begin();
  if (rest != args.end()) {
    argv.push_back(*rest++);
    if (shows_diffs(argv.back())) {
      for (const char* option : {"--no-ext-diff", "--no-textconv", "--no-color"}) argv.push_back(option);
    }
  }
  argv.insert(argv.end(), rest, args.end());
  return run_safely(argv, root, input, timeout, progress);
}

GitResult run_bytes(const fs::path& root, const std::vector<std::string>& args,
                    std::string_view input, const OutputProgress& progress) {
  GitResult result;
  const double timeout_s = git_timeout_seconds();
  try {
    auto done = run_git(root, args, input, std::chrono::duration<double>(timeout_s), progress);
    if (done.exit_code != 0) {
      result.error = "git " + args.front() + " failed (exit code " +
                     std::to_string(done.exit_code) + ")";
      return result;
    }
    result.ok = true;
    result.out = std::move(done.out);
  } catch (const ProcessTimeout&) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", timeout_s);
    // What was slow, and so what helps, is for the caller to say.
    throw GitTimeout("git " + args.front() + " did not finish within " + seconds + " s (QUARNO_GIT_TIMEOUT_S)");
  } catch (const BlockedInput& e) {
    throw GitBlocked(e.what());
  } catch (const ProcessError& e) {
    result.error = std::string("git ") + args.front() + " could not run: " + e.what();
  }
  return result;
}

GitResult run(const fs::path& root, const std::vector<std::string>& args) {
  return run_bytes(root, args, "");
}

std::optional<std::string> date_option(const std::string& option, std::int64_t seconds) {
  if (seconds <= 0) return std::nullopt;
  return option + "=@" + std::to_string(seconds) + " +0000";
}

std::optional<std::string> resolve_commit(const fs::path& root, const std::string& ref) {
  const auto r = run(root, {"rev-parse", "--verify", "--quiet", "--end-of-options", ref + "^{commit}"});
  if (!r.ok) return std::nullopt;
  std::string id = utf8::strip(r.out);
  return id.empty() ? std::nullopt : std::optional<std::string>(id);
}

std::optional<fs::path> excludes_file(const fs::path& root, std::chrono::duration<double> timeout) {
  const auto folders = find_git_folders(root);
  if (!folders) return default_excludes_file();
  return known_excludes_file(root, *folders, timeout);
}

bool is_work_tree(const fs::path& root) {
  const auto r = run(root, {"rev-parse", "--is-inside-work-tree"});
  return r.ok && utf8::strip(r.out) == "true";
}

HunkRanges parse_hunks(const std::string& diff) {
  static const RE2 hunk(R"(^@@ -\d+(?:,\d+)? \+(\d+)(?:,(\d+))? @@)");
  HunkRanges ranges;
  std::string current;
  // Between a file's "diff" line and its first hunk come its header lines;
  // after it, a changed line may itself read "+++ ..." ("++ i;" added).
  bool in_header = false;
  // A large change is hundreds of thousands of lines: they are looked at in
  // place, and only file and hunk headers go further.
  const std::string_view text(diff);
  for (std::size_t at = 0; at < text.size();) {
    const auto end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("diff ")) {
      in_header = true;
      current.clear();
      continue;
    }
    if (in_header && line.starts_with("+++ ")) {
      current = header_name(line.substr(4));
      if (current.starts_with("b/")) current.erase(0, 2);
      else current.clear();  // "/dev/null": the file is gone on the new side
      continue;
    }
    if (!line.starts_with("@@ ")) continue;
    in_header = false;
    if (current.empty()) continue;
    int start = 0;
    std::string count_text;
    if (RE2::PartialMatch(line, hunk, &start, &count_text)) {
      const int count = count_text.empty() ? 1 : std::stoi(count_text);
      // A pure deletion touches the line where the text was.
      ranges[current].emplace_back(start, count == 0 ? start : start + count - 1);
    }
  }
  return ranges;
}

}  // namespace quarno::git
