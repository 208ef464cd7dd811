#include "quarno/indexing/work_tree_ignores.h"

#include <exception>
#include <system_error>
#include <utility>

#include "quarno/common/logging.h"
#include "quarno/files/safe_reader.h"
#include "quarno/git/git.h"

namespace quarno::indexing {

namespace fs = std::filesystem;

namespace {

const auto& logger() {
  static const auto log = get_logger("indexer");
  return log;
}

// The folder holding `path` ("" for one at the top).
std::string_view parent_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// A rules file outside the tree (info/exclude, the excludes file): links are
// followed, as git follows them, but only a regular file of bounded size is
// read, so a link to a device or a pipe reads nothing.
GitignoreSpec read_outer_rules(const std::optional<fs::path>& file) {
  if (!file) return {};
  std::error_code ec;
  const fs::path real = fs::canonical(*file, ec);
  if (ec) return {};
  try {
    return GitignoreSpec::from_file_bytes(quarno::files::read_file_no_follow(real).bytes);
  } catch (const std::exception& error) {
    logger()->debug("Ignore rules not read from {}: {}", file->string(), error.what());
    return {};
  }
}

// A .gitignore of the tree: read with the safe reader, so a link is not
// followed (nor does git follow one).
std::optional<GitignoreSpec> read_folder_rules(const fs::path& top, const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
  try {
    auto rules = GitignoreSpec::from_file_bytes(quarno::files::read_file_in_root(file, top).bytes);
    if (rules.empty()) return std::nullopt;
    return rules;
  } catch (const std::exception& error) {
    logger()->debug("Ignore rules not read from {}: {}", file.string(), error.what());
    return std::nullopt;
  }
}

}  // namespace

std::optional<IgnoreSources> locate_ignore_sources(const fs::path& root,
                                                   std::chrono::duration<double> timeout) {
  try {
    const auto where = git::run_git(
        root, {"rev-parse", "--show-toplevel", "--show-prefix", "--git-path", "info/exclude"}, "",
        timeout);
    if (where.exit_code != 0) return std::nullopt;
    std::vector<std::string> lines;
    std::string_view rest = where.out;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      lines.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    // A folder name holding a line break would shift the lines.
    if (lines.size() != 3 || lines[0].empty()) return std::nullopt;
    IgnoreSources sources;
    sources.top = lines[0];
    sources.prefix = lines[1];
    sources.info_exclude = root / lines[2];
    sources.excludes_file = git::excludes_file(root, timeout);
    return sources;
  } catch (const git::ProcessError&) {
    return std::nullopt;
  }
}

WorkTreeIgnores::WorkTreeIgnores(IgnoreSources sources) : sources_(std::move(sources)) { reload(); }

void WorkTreeIgnores::reload() {
  folders_.clear();
  outer_.clear();
  outer_stamps_.clear();
  for (const auto* file : {&sources_.info_exclude, &sources_.excludes_file}) {
    outer_stamps_.push_back(stamp_of(*file));
    outer_.push_back(read_outer_rules(*file));
  }
}

WorkTreeIgnores::Stamp WorkTreeIgnores::stamp_of(const std::optional<fs::path>& file) {
  if (!file) return {};
  std::error_code ec;
  const auto status = fs::status(*file, ec);
  if (ec || !fs::is_regular_file(status)) return {};
  const auto written = fs::last_write_time(*file, ec);
  const auto size = fs::file_size(*file, ec);
  if (ec) return {};
  return {std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count(),
          size};
}

bool WorkTreeIgnores::outer_rules_changed() const {
  return stamp_of(sources_.info_exclude) != outer_stamps_[0] ||
         stamp_of(sources_.excludes_file) != outer_stamps_[1];
}

IgnoreVerdict WorkTreeIgnores::verdict(std::string_view from_top, bool is_dir,
                                       const Folder* rules) const {
  for (; rules != nullptr; rules = rules->up) {
    const auto said = rules->rules->verdict(from_top.substr(rules->base), is_dir);
    if (said != IgnoreVerdict::unmatched) return said;
  }
  for (const auto& outer : outer_) {
    const auto said = outer.verdict(from_top, is_dir);
    if (said != IgnoreVerdict::unmatched) return said;
  }
  return IgnoreVerdict::unmatched;
}

const WorkTreeIgnores::Folder& WorkTreeIgnores::folder(std::string_view from_top) {
  if (const auto known = folders_.find(from_top); known != folders_.end()) return known->second;
  // The folders above that are not known yet, added from the top down: a
  // folder's state follows from its parent's.
  std::vector<std::string_view> missing{from_top};
  while (!missing.back().empty()) {
    const std::string_view parent = parent_of(missing.back());
    if (folders_.find(parent) != folders_.end()) break;
    missing.push_back(parent);
  }
  const Folder* added = nullptr;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) added = &add_folder(*it);
  return *added;
}

const WorkTreeIgnores::Folder& WorkTreeIgnores::add_folder(std::string_view from_top) {
  Folder entry;
  if (!from_top.empty()) {
    const Folder& parent = folders_.find(parent_of(from_top))->second;
    entry.up = parent.first_with_rules();
    entry.base = from_top.size() + 1;
    entry.ignored =
        parent.ignored || verdict(from_top, true, entry.up) == IgnoreVerdict::ignored;
  }
  // An ignored folder's own rules can change nothing below it.
  if (!entry.ignored) {
    entry.rules = read_folder_rules(sources_.top, sources_.top / fs::path(from_top) / ".gitignore");
  }
  return folders_.emplace(std::string(from_top), std::move(entry)).first->second;
}

bool WorkTreeIgnores::ignored(std::string_view path, bool is_dir) {
  std::string from_top = sources_.prefix;
  from_top += path;
  const Folder& parent = folder(parent_of(from_top));
  return parent.ignored ||
         verdict(from_top, is_dir, parent.first_with_rules()) == IgnoreVerdict::ignored;
}

}  // namespace quarno::indexing
