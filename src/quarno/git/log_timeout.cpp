#include "quarno/git/log_timeout.h"

#include <string_view>

#include "quarno/common/utf8.h"

namespace quarno::git {

namespace {

constexpr std::size_t kHashLength = 40;

}  // namespace

OutputProgress LogWatch::progress() {
  return [this](const std::string& out) {
    // Only what arrived since the last look is searched, with the end of a
    // record's start that the last look saw cut short.
    const std::size_t from = scanned_ > kHashLength ? scanned_ - kHashLength : 0;
    for (auto start = out.find('\x1e', from); start != std::string::npos; start = out.find('\x1e', start + 1)) {
      if (start + 1 + kHashLength <= out.size()) at_ = out.substr(start + 1, kHashLength);
    }
    scanned_ = out.size();
  };
}

GitTimeout LogWatch::explained(const std::filesystem::path& root, const GitTimeout& timeout,
                               const std::string& first) const {
  const std::string commit = at_.empty() ? first : at_;
  std::string message = timeout.what();
  if (commit.empty()) return GitTimeout(message);
  message += ": it was reading commit " + commit.substr(0, 12);
  // The commit's own files, without line counts or renames: a walk of two
  // trees, quick however many files they hold.
  try {
    const auto listed = run(root, {"diff-tree", "-r", "--name-only", "-z", "--no-renames", "--root",
                                   "--format=%cs", "--end-of-options", commit});
    if (listed.ok) {
      const auto fields = utf8::split(listed.out, std::string_view("\0", 1));
      std::size_t files = 0;
      for (std::size_t i = 1; i < fields.size(); ++i) files += fields[i] != "\n" && !fields[i].empty();
      const std::string date = fields.empty() ? "" : fields[0];
      message += " of " + date + ", which changes " + std::to_string(files) + (files == 1 ? " file" : " files");
      message += "; a larger QUARNO_GIT_TIMEOUT_S lets git finish it, and a period that starts after " + date +
                 " leaves it out";
      return GitTimeout(message);
    }
  } catch (const GitTimeout&) {
  }
  message += "; a larger QUARNO_GIT_TIMEOUT_S lets git finish it";
  return GitTimeout(message);
}

}  // namespace quarno::git
