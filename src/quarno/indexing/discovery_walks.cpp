/*
 * Implements both walks of discovery and the helpers they share. FolderWalk::list hands each entry
 * of a folder to a callback and records folders it cannot list in UnreadableEntries, so that
 * report() logs one warning at the end. UntrackedWalk runs beside git: it pops folders from a
 * stack, enters them only past the path filter, the vendored check, the nested-repository check
 * and WorkTreeIgnores, and inserts the relative names of candidate files into the caller's set.
 * RootRulesWalk runs without git: it carries an "ignored above" flag down the tree and appends
 * absolute paths to the caller's vector. Each at() makes the folder checks a whole walk would make
 * on the way to one path, then walks below it.
 */
#include "quarno/indexing/discovery_walks.h"

#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"
#include "quarno/files/path_filter.h"
#include "quarno/files/safe_reader.h"
#include "quarno/files/vendored_folders.h"
#include "quarno/git/git.h"
#include "quarno/indexing/discovery_scope.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/work_tree_ignores.h"

namespace quarno::indexing {

namespace fs = std::filesystem;

namespace {

// A folder with a repository of its own (a nested clone, a submodule's
// work tree): its files are no untracked files of this repository.
bool holds_repository(const fs::path& dir) {
  std::error_code ec;
  // A ".git" regular file counts at once. A ".git" folder counts only with a HEAD inside, so an
  // empty or stray ".git" folder does not hide its files. A failed status is neither kind, so the
  // answer is false.
  const auto marker = fs::symlink_status(dir / ".git", ec);
  if (fs::is_regular_file(marker)) return true;
  return fs::is_directory(marker) && fs::exists(dir / ".git" / "HEAD", ec);
}

// An entry's own type (a link not followed) as the listing of its folder
// told it: a file is not looked at itself unless the listing could not tell.
fs::file_status own_status(const fs::directory_entry& entry, std::error_code& ec) {
  // A link is reported as a link and never followed, so no linked folder is entered. Any error
  // leaves ec set, and the caller skips the entry.
  if (entry.is_symlink(ec)) return fs::file_status(fs::file_type::symlink);
  if (ec) return {};
  const fs::file_type type = entry.is_directory(ec)      ? fs::file_type::directory
                             : entry.is_regular_file(ec) ? fs::file_type::regular
                                                         : fs::file_type::unknown;
  return fs::file_status(type);
}

std::string last_part(const std::string& relative) {
  // "a/b/c.go" gives "c.go"; a name without a slash comes back whole.
  const auto slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

}  // namespace

NameRule::NameRule() {
  // Every language's extensions merge into one set. Only the config file names are kept, without
  // their languages.
  for (const auto& [language, listed] : engines::LANGUAGE_EXTENSIONS()) {
    extensions.insert(listed.begin(), listed.end());
  }
  for (const auto& [name, language] : engines::CONFIG_FILENAMES()) config_filenames.insert(name);
}

void UnreadableEntries::add(const fs::path& path, const std::error_code& ec) {
  // The post-increment makes only the first call store its text; later calls only count.
  if (count_++ == 0) first_ = path.string() + ": " + ec.message();
}

void UnreadableEntries::report() const {
  if (count_ == 0) return;
  get_logger("indexer")->warn("Discovery skipped {} unreadable entr{} (first: {})", count_,
                              count_ == 1 ? "y" : "ies", first_);
}

void FolderWalk::list(const fs::path& dir, const std::function<void(const fs::directory_entry&)>& seen) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    unreadable_.add(dir, ec);
    return;
  }
  // A failure to advance records the folder and drops its remaining entries. Entries already
  // passed to `seen` stay handled.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      unreadable_.add(dir, ec);
      return;
    }
    seen(*it);
  }
}

// ------------------------------------------------------------ under git

UntrackedWalk::UntrackedWalk(const Indexer& indexer, WorkTreeIgnores& ignores, std::set<std::string>& out)
    : FolderWalk(indexer), ignores_(ignores), out_(out) {}

bool UntrackedWalk::enters(const fs::path& dir, const std::string& relative) {
  // The filter judges a folder by its name, its parent's name and whether it
  // lies in a source folder.
  return !quarno::files::should_skip_path(fs::path(relative) / "x") && !quarno::files::is_vendored_folder(dir) &&
         !holds_repository(dir) && !ignores_.ignored(relative, true);
}

void UntrackedWalk::visit(const fs::path& full, std::string relative, fs::file_status status,
                          std::vector<Pending>& pending) {
  const std::string name = last_part(relative);
  // Skipped at any depth, whether file or folder.
  if (name == ".git") return;
  if (fs::is_directory(status)) {
    if (enters(full, relative)) pending.push_back({full, relative + "/"});
    return;
  }
  // Sockets, fifos and entries of unknown type go no further.
  if (!fs::is_regular_file(status) && !fs::is_symlink(status)) return;
  const bool wanted = fs::is_regular_file(status) &&
                      indexer_.is_indexable_file(name, names_.extensions, names_.config_filenames);
  const bool text = utf8::is_valid(relative);
  // Reaching the next line means the entry is not ignored and is either wanted or has a non-text
  // name. A link is never wanted, so a link or an unwanted file still throws when its name is not
  // UTF-8. An ignored name never throws.
  if ((!wanted && text) || ignores_.ignored(relative, false)) return;
  // Any untracked name that is not text makes the whole listing unusable,
  // whatever the file, as it does in git's own.
  if (!text) throw git::ProcessError("file name is not UTF-8 text");
  out_.insert(std::move(relative));
}

void UntrackedWalk::walk(std::vector<Pending> pending) {
  while (!pending.empty()) {
    indexer_.check_cancelled();
    const Pending current = std::move(pending.back());
    // The stack is last-in first-out, so the walk goes depth-first. It checks for a stop request
    // once per folder.
    pending.pop_back();
    list(current.dir, [&](const fs::directory_entry& entry) {
      std::error_code type_ec;
      const auto status = own_status(entry, type_ec);
      // Pending names end in "/" (root ""), so "src/" + "a.go" gives "src/a.go". An entry whose
      // type could not be read is dropped without being counted as unreadable.
      if (!type_ec) visit(entry.path(), current.relative + entry.path().filename().string(), status, pending);
    });
  }
}

void UntrackedWalk::whole() { walk({{indexer_.repo_root, ""}}); }

void UntrackedWalk::at(const std::string& relative) {
  // The walk reaches a path only through folders it enters, each a real
  // folder (it never follows a link).
  for (const auto folder : folders_on_the_way(relative)) {
    const fs::path dir = indexer_.repo_root / fs::path(folder);
    std::error_code ec;
    const std::string text(folder);
    // A failed status is not a directory, so an unreadable or linked folder on the way yields
    // nothing.
    if (last_part(text) == ".git" || !fs::is_directory(fs::symlink_status(dir, ec)) || !enters(dir, text)) return;
  }
  const fs::path full = indexer_.repo_root / fs::path(relative);
  std::error_code ec;
  const auto status = fs::symlink_status(full, ec);
  if (ec) return;
  std::vector<Pending> pending;
  // For a named folder, visit pushes it with a trailing "/" ("src" becomes "src/"), and walk lists
  // it from there.
  visit(full, relative, status, pending);
  walk(std::move(pending));
}

// ------------------------------------------------------------ without git

RootRulesWalk::RootRulesWalk(const Indexer& indexer, std::optional<GitignoreSpec> spec, bool has_negation,
                             std::vector<fs::path>& found)
    : FolderWalk(indexer), spec_(std::move(spec)), has_negation_(has_negation), found_(found) {}

std::optional<bool> RootRulesWalk::ignored_entry(const fs::path& path, bool is_dir) const {
  const auto rel = quarno::files::lexical_relative(path, indexer_.repo_root);
  if (!rel) return std::nullopt;
  // Folders get a trailing "/" so that folder-only patterns can match. A path outside the root
  // gives no answer.
  return spec_->match_entry(quarno::files::relative_slash_text(*rel) + (is_dir ? "/" : ""));
}

std::optional<bool> RootRulesWalk::enters(const fs::directory_entry& entry, const fs::path& dirpath,
                                          bool ignored_above) {
  const auto relative = quarno::files::lexical_relative(entry.path(), indexer_.repo_root);
  // The "x" trick is as in UntrackedWalk::enters. The folder name is also judged against its
  // parent folder.
  if ((relative && quarno::files::should_skip_path(*relative / "x")) ||
      quarno::files::should_skip_directory(entry.path().filename().string(), dirpath)) {
    return std::nullopt;
  }
  bool ignored = ignored_above;
  // Once a folder above is ignored, the flag passes down without asking the spec again. No answer
  // counts as not ignored.
  if (spec_ && !ignored) ignored = ignored_entry(entry.path(), true).value_or(false);
  // Pruned by the rules unless a "!" rule may re-include something below.
  if (ignored && !has_negation_) return std::nullopt;
  std::error_code type_ec;
  // This test comes after the rule checks. is_directory follows links, so a linked folder gets
  // here and is refused.
  if (entry.is_symlink(type_ec)) return std::nullopt;
  return ignored;
}

bool RootRulesWalk::takes(const fs::directory_entry& entry, bool ignored_above) {
  std::error_code type_ec;
  if (entry.is_symlink(type_ec)) return false;
  if (!indexer_.is_indexable_file(entry.path().filename().string(), names_.extensions, names_.config_filenames)) {
    return false;
  }
  // With no spec, any file that passes the name rule is taken.
  if (!spec_) return true;
  if (ignored_above) return false;
  const auto ignored = ignored_entry(entry.path(), false);
  // A path the spec cannot answer for is refused.
  return ignored && !*ignored;
}

void RootRulesWalk::walk(std::vector<Pending> pending) {
  while (!pending.empty()) {
    indexer_.check_cancelled();
    const Pending current = std::move(pending.back());
    pending.pop_back();
    // Subfolders are gathered apart and pushed in reverse, so the first one listed is popped next.
    std::vector<Pending> subdirs;
    list(current.dir, [&](const fs::directory_entry& entry) {
      std::error_code type_ec;
      // This follows links; a link to a file goes on to takes, which refuses it.
      if (entry.is_directory(type_ec)) {
        if (const auto ignored = enters(entry, current.dir, current.ignored)) subdirs.push_back({entry.path(), *ignored});
      } else if (takes(entry, current.ignored)) {
        found_.push_back(entry.path());
      }
    });
    // Depth-first, top-down; the caller sorts what is found.
    pending.insert(pending.end(), std::make_move_iterator(subdirs.rbegin()),
                   std::make_move_iterator(subdirs.rend()));
  }
}

// The root starts as not ignored.
void RootRulesWalk::whole() { walk({{indexer_.repo_root, false}}); }

void RootRulesWalk::at(const std::string& relative) {
  bool ignored = false;
  for (const auto folder : folders_on_the_way(relative)) {
    const fs::path dir = indexer_.repo_root / fs::path(folder);
    std::error_code ec;
    const fs::directory_entry entry(dir, ec);
    if (ec || !entry.is_directory(ec)) return;
    // Each folder is judged against its parent, with the flag from the folders above it, as a
    // whole walk would carry it.
    const auto state = enters(entry, dir.parent_path(), ignored);
    if (!state) return;
    ignored = *state;
  }
  const fs::path full = indexer_.repo_root / fs::path(relative);
  std::error_code ec;
  const fs::directory_entry entry(full, ec);
  // A dangling link still exists by its own status; it reaches takes and is refused there.
  if (ec || !fs::exists(entry.symlink_status(ec))) return;
  if (entry.is_directory(ec)) {
    // A named folder is walked with the state enters gives it; refusing it drops everything below.
    if (const auto state = enters(entry, full.parent_path(), ignored)) walk({{full, *state}});
  } else if (takes(entry, ignored)) {
    found_.push_back(full);
  }
}

}  // namespace quarno::indexing
