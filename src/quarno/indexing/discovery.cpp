// Which files of the repository are indexed: git's view of the working tree
// (tracked plus untracked-but-not-ignored, git's ignore rules applied by our
// own matcher), or a directory walk that honours the root .gitignore when git
// cannot answer.

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"
#include "quarno/files/path_filter.h"
#include "quarno/files/safe_reader.h"
#include "quarno/files/vendored_folders.h"
#include "quarno/git/git.h"
#include "quarno/git/git_inputs.h"
#include "quarno/indexing/index_config.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/work_tree_ignores.h"

namespace quarno::indexing {

namespace {

// Entries discovery could not look at (a link loop, a folder without read
// permission). Each is passed over; one warning per run names how many and
// the first, so a broken corner neither stops indexing nor floods the log.
class UnreadableEntries {
 public:
  void add(const fs::path& path, const std::error_code& ec) {
    if (count_++ == 0) first_ = path.string() + ": " + ec.message();
  }
  void report() const {
    if (count_ == 0) return;
    get_logger("indexer")->warn("Discovery skipped {} unreadable entr{} (first: {})", count_,
                                count_ == 1 ? "y" : "ies", first_);
  }

 private:
  std::size_t count_ = 0;
  std::string first_;
};

std::vector<std::string> split_nul(const std::string& out) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= out.size()) {
    const auto end = out.find('\0', start);
    const auto stop = end == std::string::npos ? out.size() : end;
    if (stop > start) pieces.emplace_back(out, start, stop - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return pieces;
}

// Output that is not valid text makes the whole git answer unusable.
git::ProcessResult run_git_text(const std::vector<std::string>& args, const fs::path& cwd,
                                std::string_view input, double timeout_s) {
  auto result = git::run_git(cwd, args, input, std::chrono::duration<double>(timeout_s));
  if (!utf8::is_valid(result.out)) throw git::ProcessError("undecodable git output");
  return result;
}

// What the name rule reads from the language tables, built anew for each run.
struct NameRule {
  std::set<std::string> extensions;
  std::set<std::string> config_filenames;
  NameRule() {
    for (const auto& [language, listed] : engines::LANGUAGE_EXTENSIONS()) {
      extensions.insert(listed.begin(), listed.end());
    }
    for (const auto& [name, language] : engines::CONFIG_FILENAMES()) config_filenames.insert(name);
  }
};

// A folder with a repository of its own (a nested clone, a submodule's
// work tree): its files are no untracked files of this repository.
bool holds_repository(const fs::path& dir) {
  std::error_code ec;
  const auto marker = fs::symlink_status(dir / ".git", ec);
  if (fs::is_regular_file(marker)) return true;
  return fs::is_directory(marker) && fs::exists(dir / ".git" / "HEAD", ec);
}

std::vector<std::string> components_of(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) parts.push_back(part.string());
  return parts;
}

}  // namespace

bool Indexer::is_indexable_file(const std::string& filename, const std::set<std::string>& extensions,
                                const std::set<std::string>& config_filenames) const {
  if (config_filenames.count(filename)) return true;
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const std::string& ext) { return filename.ends_with(ext); });
}

std::optional<std::vector<std::string>> Indexer::get_git_tracked_files() {
  const double timeout_s = config() ? config()->index.git_timeout_s : git::git_timeout_seconds();
  const std::chrono::duration<double> timeout(timeout_s);
  // With no .git entry at or above the root git finds no work tree here
  // either (the environment cannot name one, git_environment.h): asking it
  // would cost a process start on every run over such a tree.
  if (!git::find_git_folders(repo_root)) return std::nullopt;
  try {
    // Listing the index matches no ignore pattern, so git's own matcher never
    // runs: the rules are applied below, in linear time.
    const auto tracked =
        run_git_text({"ls-files", "-z", "--recurse-submodules"}, repo_root, "", timeout_s);
    if (tracked.exit_code != 0) return std::nullopt;
    auto sources = locate_ignore_sources(repo_root, timeout);
    if (!sources) return std::nullopt;
    WorkTreeIgnores ignores(std::move(*sources));

    std::set<std::string> result;
    add_untracked_candidates(ignores, result);
    // A tracked file that the rules ignore stays out too; one the walk took
    // is known not to be.
    for (auto& entry : split_nul(tracked.out)) {
      if (!result.contains(entry) && !ignores.ignored(entry, false)) result.insert(std::move(entry));
    }
    return std::vector<std::string>(result.begin(), result.end());
  } catch (const git::ProcessError&) {
    return std::nullopt;
  }
}

void Indexer::add_untracked_candidates(WorkTreeIgnores& ignores, std::set<std::string>& out) {
  const NameRule names;
  UnreadableEntries unreadable;
  struct Pending {
    fs::path dir;
    std::string relative;  // "" or "a/b/"
  };
  std::vector<Pending> pending{{repo_root, ""}};
  while (!pending.empty()) {
    check_cancelled();
    const Pending current = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(current.dir, ec);
    if (ec) {
      unreadable.add(current.dir, ec);
      continue;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) {
        unreadable.add(current.dir, ec);
        break;
      }
      const std::string name = it->path().filename().string();
      if (name == ".git") continue;
      std::error_code type_ec;
      const auto status = it->symlink_status(type_ec);
      if (type_ec) continue;
      std::string relative = current.relative + name;
      if (fs::is_directory(status)) {
        // The filter judges a folder by its name, its parent's name and
        // whether it lies in a source folder.
        if (quarno::files::should_skip_path(fs::path(relative) / "x") ||
            quarno::files::is_vendored_folder(it->path()) || holds_repository(it->path()) ||
            ignores.ignored(relative, true)) {
          continue;
        }
        pending.push_back({it->path(), relative + "/"});
      } else if (fs::is_regular_file(status) || fs::is_symlink(status)) {
        const bool wanted = fs::is_regular_file(status) &&
                            is_indexable_file(name, names.extensions, names.config_filenames);
        const bool text = utf8::is_valid(relative);
        if ((!wanted && text) || ignores.ignored(relative, false)) continue;
        // Any untracked name that is not text makes the whole listing
        // unusable, whatever the file, as it does in git's own.
        if (!text) throw git::ProcessError("file name is not UTF-8 text");
        out.insert(std::move(relative));
      }
    }
  }
  unreadable.report();
}

std::vector<fs::path> Indexer::discover_files() {
  // A stop request ends discovery at once, inside a git call too.
  const CancelScope scope([this]() { return cancel_requested(); });
  // A missing root would look like a repository whose files were all deleted.
  std::error_code root_ec;
  if (!fs::is_directory(repo_root, root_ec)) {
    throw ValueError("Repository root is not a directory: " + repo_root.string());
  }
  const NameRule names;
  const auto& all_extensions = names.extensions;
  const auto& config_filenames = names.config_filenames;

  const auto listing = get_git_tracked_files();
  if (!listing) return discover_files_fallback(all_extensions, config_filenames);

  std::vector<fs::path> found;
  UnreadableEntries unreadable;
  quarno::files::VendoredFolders vendored(repo_root);
  for (const auto& relative_text : *listing) {
    const fs::path relative(relative_text);
    // The whole relative path goes to the filter: it judges every folder on
    // the way and takes the last component for the file itself.
    if (relative.has_parent_path() && (quarno::files::should_skip_path(relative) || vendored.holds(relative))) {
      continue;
    }
    const fs::path full = repo_root / relative;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(full, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      // A link loop or an unreadable folder on the way: this entry only.
      unreadable.add(full, ec);
      continue;
    }
    if (!fs::exists(status) || fs::is_symlink(status)) continue;
    if (!is_indexable_file(full.filename().string(), all_extensions, config_filenames)) continue;
    found.push_back(full);
  }
  unreadable.report();
  return found;
}

std::pair<std::optional<GitignoreSpec>, bool> Indexer::load_gitignore() {
  auto rules = read_root_gitignore(repo_root);
  if (!rules) return {std::nullopt, false};
  return {std::move(rules->spec), rules->has_negation};
}

std::vector<fs::path> Indexer::discover_files_fallback(const std::set<std::string>& all_extensions,
                                                       const std::set<std::string>& config_filenames) {
  const auto [spec, has_negation] = load_gitignore();
  std::vector<fs::path> found;
  UnreadableEntries unreadable;
  // Each directory to walk with whether the rules ignore it or a directory
  // above it: known top-down, every path is asked about its own name once.
  struct Pending {
    fs::path dir;
    bool ignored = false;
  };
  std::vector<Pending> pending{{repo_root, false}};
  const auto ignored_entry = [&](const fs::path& path, bool is_dir) {
    const auto rel = quarno::files::lexical_relative(path, repo_root);
    if (!rel) return std::optional<bool>();
    return std::optional<bool>(
        spec->match_entry(quarno::files::relative_slash_text(*rel) + (is_dir ? "/" : "")));
  };
  while (!pending.empty()) {
    check_cancelled();
    const Pending current = std::move(pending.back());
    pending.pop_back();
    const fs::path& dirpath = current.dir;
    std::error_code ec;
    fs::directory_iterator it(dirpath, ec);
    if (ec) {
      unreadable.add(dirpath, ec);  // an unlistable directory is passed over
      continue;
    }
    std::vector<Pending> subdirs;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) {
        unreadable.add(dirpath, ec);
        break;
      }
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      std::error_code type_ec;
      if (entry.is_directory(type_ec)) {
        const auto relative = quarno::files::lexical_relative(entry.path(), repo_root);
        if ((relative && quarno::files::should_skip_path(*relative / "x")) ||
            quarno::files::should_skip_directory(name, dirpath)) {
          continue;
        }
        bool ignored = current.ignored;
        if (spec && !ignored) ignored = ignored_entry(entry.path(), true).value_or(false);
        // Pruned by the rules unless a "!" rule may re-include something below.
        if (ignored && !has_negation) continue;
        // Links to directories are listed but never entered.
        if (!entry.is_symlink(type_ec)) subdirs.push_back({entry.path(), ignored});
        continue;
      }
      if (entry.is_symlink(type_ec)) continue;
      if (!is_indexable_file(name, all_extensions, config_filenames)) continue;
      if (spec) {
        if (current.ignored) continue;
        const auto ignored = ignored_entry(entry.path(), false);
        if (!ignored || *ignored) continue;
      }
      found.push_back(entry.path());
    }
    // Depth-first, top-down; the final order comes from the sort below.
    pending.insert(pending.end(), std::make_move_iterator(subdirs.rbegin()),
                   std::make_move_iterator(subdirs.rend()));
  }
  unreadable.report();
  std::vector<std::pair<std::vector<std::string>, fs::path>> keyed;
  keyed.reserve(found.size());
  for (auto& path : found) keyed.emplace_back(components_of(path), std::move(path));
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> sorted;
  sorted.reserve(keyed.size());
  for (auto& [key, path] : keyed) sorted.push_back(std::move(path));
  return sorted;
}

}  // namespace quarno::indexing
