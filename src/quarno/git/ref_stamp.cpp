#include "quarno/git/ref_stamp.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace quarno::git {

namespace fs = std::filesystem;

namespace {

// git follows no more symbolic refs than this from one name.
constexpr int kSymbolicDepth = 5;
// A symbolic ref is a line naming a ref: a larger file is no such ref.
constexpr std::streamsize kSymbolicRefBytes = 4096;

bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool is_object_id(std::string_view name) { return (name.size() == 40 || name.size() == 64) && all_hex(name); }

// The name before any "~" and "^" steps.
std::string_view name_of(std::string_view revision) { return revision.substr(0, revision.find_first_of("~^")); }

// The refs git tries for a name, in its order.
std::vector<std::string> ref_candidates(const std::string& name) {
  return {name, "refs/" + name, "refs/tags/" + name, "refs/heads/" + name, "refs/remotes/" + name,
          "refs/remotes/" + name + "/HEAD"};
}

// A ref's file: per work tree (HEAD, bisection refs) or shared; both are
// stamped rather than telling them apart as git does.
void add_ref_files(const GitFolders& folders, const std::string& ref, std::set<fs::path>& out) {
  out.insert(folders.git_dir / ref);
  out.insert(folders.common_dir / ref);
}

// The ref a regular file names as a symbolic ref ("ref: refs/heads/main"),
// else none.
std::optional<std::string> symbolic_target(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<std::size_t>(kSymbolicRefBytes), '\0');
  in.read(text.data(), kSymbolicRefBytes);
  text.resize(static_cast<std::size_t>(in.gcount()));
  constexpr std::string_view kPrefix = "ref:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const auto start = text.find_first_not_of(" \t", kPrefix.size());
  if (start == std::string::npos) return std::nullopt;
  const auto end = text.find_first_of(" \t\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The files that decide what a plain revision names: each ref its name
// could be and, through each symbolic one, the refs it leads to; for an
// object id, where the object lies.
void add_revision_files(const GitFolders& folders, std::string_view revision, std::set<fs::path>& out) {
  const std::string name(name_of(revision));
  if (is_object_id(name)) {
    const fs::path objects = folders.common_dir / "objects";
    out.insert(objects / name.substr(0, 2) / name.substr(2));
    out.insert(objects / "pack");
    out.insert(objects / "info" / "alternates");
    return;
  }
  std::vector<std::string> refs = ref_candidates(name);
  for (int depth = 0; depth <= kSymbolicDepth && !refs.empty(); ++depth) {
    std::vector<std::string> targets;
    for (const auto& ref : refs) {
      std::set<fs::path> files;
      add_ref_files(folders, ref, files);
      for (const auto& file : files) {
        if (auto target = symbolic_target(file)) targets.push_back(std::move(*target));
      }
      out.insert(files.begin(), files.end());
    }
    refs = std::move(targets);
  }
}

bool same_folders(const GitFolders& a, const GitFolders& b) {
  return a.top == b.top && a.git_dir == b.git_dir && a.common_dir == b.common_dir;
}

}  // namespace

bool is_plain_revision(std::string_view revision) {
  const std::string_view name = name_of(revision);
  const std::string_view steps = revision.substr(name.size());
  if (!std::all_of(steps.begin(), steps.end(), [](char c) {
        return c == '~' || c == '^' || std::isdigit(static_cast<unsigned char>(c));
      })) {
    return false;
  }
  if (name.empty() || name.front() == '-' || name.front() == '.' || name.front() == '/' || name.back() == '/' ||
      name.back() == '.' || name.ends_with(".lock")) {
    return false;
  }
  for (const std::string_view part : {"..", "//", "/."}) {
    if (name.find(part) != std::string_view::npos) return false;
  }
  const bool plain_characters = std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
  });
  if (!plain_characters) return false;
  if (is_object_id(name)) return true;
  if (all_hex(name)) return false;
  const auto described = name.rfind("-g");
  return described == std::string_view::npos || described + 2 == name.size() ||
         !all_hex(name.substr(described + 2));
}

std::optional<RefStamp> RefStamp::take(const fs::path& root, const std::vector<std::string>& revisions,
                                       std::chrono::system_clock::time_point git_reads_after) {
  if (!std::all_of(revisions.begin(), revisions.end(), [](const std::string& r) { return is_plain_revision(r); })) {
    return std::nullopt;
  }
  const auto folders = find_git_folders(root);
  if (!folders) return std::nullopt;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(folders->common_dir / "reftable", ec))) return std::nullopt;
  const auto moment = std::chrono::duration_cast<std::chrono::nanoseconds>(git_reads_after.time_since_epoch());

  // Which folders are git's is found again at each look (holds), not stamped:
  // the folder's own times move with every write in it.
  std::set<fs::path> files{folders->git_dir / "config.worktree",
                           folders->common_dir / "packed-refs",
                           folders->common_dir / "refs" / "replace",
                           folders->common_dir / "info" / "grafts",
                           folders->common_dir / "shallow",
                           folders->git_dir / "shallow"};
  for (const auto& file : config_files(*folders)) files.insert(file);
  if (const auto system = system_config_file()) files.insert(*system);
  for (const auto& revision : revisions) add_revision_files(*folders, revision, files);

  RefStamp stamp;
  stamp.root_ = root;
  stamp.folders_ = *folders;
  stamp.stamps_.add(std::vector<fs::path>(std::make_move_iterator(files.begin()), std::make_move_iterator(files.end())));
  if (!stamp.stamps_.settled_before(moment.count())) return std::nullopt;
  return stamp;
}

bool RefStamp::holds() const {
  const auto folders = find_git_folders(root_);
  return folders && same_folders(*folders, folders_) && stamps_.holds();
}

}  // namespace quarno::git
