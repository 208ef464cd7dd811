#include "quarno/indexing/watch_filter.h"

#include <chrono>
#include <system_error>

#include "quarno/common/logging.h"
#include "quarno/engines/languages.h"
#include "quarno/fs/path_filter.h"
#include "quarno/fs/safe_reader.h"
#include "quarno/git/git.h"

namespace quarno::indexing {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kGitTimeout{10};

bool inside(const fs::path& path, const fs::path& dir) {
  return quarno::fs::lexical_relative(path, dir).has_value();
}

}  // namespace

WatchFilter::WatchFilter(fs::path root, std::vector<fs::path> excluded)
    : root_(std::move(root)), excluded_(std::move(excluded)) {
  try {
    const auto probe = git::run_git(root_, {"rev-parse", "--is-inside-work-tree"}, "", kGitTimeout);
    git_ = probe.exit_code == 0 && probe.out.starts_with("true");
  } catch (const git::ProcessError&) {
    git_ = false;
  }
  reload_ignore_rules();
}

void WatchFilter::reload_ignore_rules() {
  if (!git_) root_rules_ = indexing::read_root_gitignore(root_);
}

bool WatchFilter::enter_directory(const fs::path& dir) const {
  const auto relative = quarno::fs::lexical_relative(dir, root_);
  if (!relative) return false;
  for (const auto& excluded : excluded_) {
    if (inside(dir, excluded)) return false;
  }
  std::error_code ec;
  const auto status = fs::symlink_status(dir, ec);
  if (ec || !fs::is_directory(status)) return false;
  // The root is watched whatever its own name.
  if (relative->empty() || relative->native() == ".") return true;
  if (quarno::fs::should_skip_path(*relative / "x")) return false;
  return !quarno::fs::should_skip_directory(dir.filename().string(), dir.parent_path());
}

bool WatchFilter::indexable_name(const fs::path& file) const {
  const auto relative = quarno::fs::lexical_relative(file, root_);
  if (!relative || relative->empty() || quarno::fs::should_skip_path(*relative)) return false;
  for (const auto& excluded : excluded_) {
    if (inside(file, excluded)) return false;
  }
  const std::string name = file.filename().string();
  for (const auto& [config_name, language] : engines::CONFIG_FILENAMES()) {
    if (name == config_name) return true;
  }
  for (const auto& [language, extensions] : engines::LANGUAGE_EXTENSIONS()) {
    for (const auto& extension : extensions) {
      if (name.ends_with(extension)) return true;
    }
  }
  return false;
}

std::set<fs::path> WatchFilter::ignored(const std::vector<fs::path>& paths, bool is_dir) const {
  std::set<fs::path> out;
  std::vector<std::pair<std::string, fs::path>> asked;
  for (const auto& path : paths) {
    const auto relative = quarno::fs::lexical_relative(path, root_);
    if (!relative || relative->empty()) continue;
    asked.emplace_back(quarno::fs::relative_slash_text(*relative) + (is_dir ? "/" : ""), path);
  }
  if (asked.empty()) return out;
  if (git_) {
    std::string input;
    for (const auto& [text, path] : asked) {
      input += text;
      input.push_back('\0');
    }
    try {
      const auto answer =
          git::run_git(root_, {"check-ignore", "-z", "--no-index", "--stdin"}, input, kGitTimeout);
      // 0: some ignored, 1: none; anything else means git could not judge.
      if (answer.exit_code == 0 || answer.exit_code == 1) {
        std::set<std::string> named;
        std::size_t start = 0;
        while (start < answer.out.size()) {
          const auto end = answer.out.find('\0', start);
          const auto stop = end == std::string::npos ? answer.out.size() : end;
          named.emplace(answer.out, start, stop - start);
          start = stop + 1;
        }
        for (const auto& [text, path] : asked) {
          if (named.count(text)) out.insert(path);
        }
        return out;
      }
    } catch (const git::ProcessError& error) {
      get_logger("file_watcher")->debug("git check-ignore failed: {}", error.what());
    }
  }
  if (!root_rules_) return out;
  // Without git the directory walk prunes ignored folders only when no rule
  // re-includes something below them; the watcher follows the same rule.
  if (is_dir && root_rules_->has_negation) return out;
  for (const auto& [text, path] : asked) {
    if (root_rules_->spec.match_file(text)) out.insert(path);
  }
  return out;
}

bool readable_source_file(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  const auto size = fs::file_size(file, ec);
  return !ec && size <= quarno::fs::kMaxReadBytes;
}

}  // namespace quarno::indexing
