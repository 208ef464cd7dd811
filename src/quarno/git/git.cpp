#include "quarno/git/git.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "quarno/common/utf8.h"
#include "quarno/git/subprocess.h"

namespace quarno::git {

namespace fs = std::filesystem;

namespace {
constexpr double kGitTimeoutSeconds = 30.0;
}  // namespace

GitResult run_bytes(const fs::path& root, const std::vector<std::string>& args,
                    std::string_view input) {
  std::vector<std::string> argv{"git", "-c", "core.quotepath=off", "-c", "core.fsmonitor=false",
                                "--no-pager"};
  argv.insert(argv.end(), args.begin(), args.end());
  GitResult result;
  try {
    auto done = run_process(argv, root, input, std::chrono::duration<double>(kGitTimeoutSeconds));
    if (done.exit_code != 0) {
      result.error = "git " + args.front() + " failed (exit code " +
                     std::to_string(done.exit_code) + ")";
      return result;
    }
    result.ok = true;
    result.out = std::move(done.out);
  } catch (const ProcessError& e) {
    result.error = std::string("git ") + args.front() + " could not run: " + e.what();
  }
  return result;
}

GitResult run(const fs::path& root, const std::vector<std::string>& args) {
  GitResult result = run_bytes(root, args, "");
  if (result.ok) result.out = utf8::decode_replace(result.out);
  return result;
}

std::optional<std::string> date_option(const std::string& option, std::int64_t seconds) {
  if (seconds <= 0) return std::nullopt;
  const auto moment = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&moment, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return option + "=" + text;
}

std::optional<std::string> resolve_commit(const fs::path& root, const std::string& ref) {
  const auto r = run(root, {"rev-parse", "--verify", "--quiet", "--end-of-options", ref + "^{commit}"});
  if (!r.ok) return std::nullopt;
  std::string id = utf8::strip(r.out);
  return id.empty() ? std::nullopt : std::optional<std::string>(id);
}

bool is_work_tree(const fs::path& root) {
  const auto r = run(root, {"rev-parse", "--is-inside-work-tree"});
  return r.ok && utf8::strip(r.out) == "true";
}

HunkRanges parse_hunks(const std::string& diff) {
  static const RE2 hunk(R"(^@@ -\d+(?:,\d+)? \+(\d+)(?:,(\d+))? @@)");
  HunkRanges ranges;
  std::string current;
  // A large change is hundreds of thousands of lines: they are looked at in
  // place, and only file and hunk headers go further.
  const std::string_view text(diff);
  for (std::size_t at = 0; at < text.size();) {
    const auto end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("+++ ")) {
      current = line.substr(4);
      if (current.starts_with("b/")) current.erase(0, 2);
      else current.clear();  // "/dev/null": the file is gone on the new side
      continue;
    }
    if (current.empty() || !line.starts_with("@@ ")) continue;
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
