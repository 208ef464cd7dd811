/*
 * Decides which folders and files discovery leaves out, by name and partly by what lies on disk.
 * Some names are always skipped. Build-output names count only outside a `src` folder. Folders
 * ending in `.egg-info` are skipped, and so is the index's own data folder under `memory`.
 * should_skip_directory judges one folder during a walk and also looks for a pyvenv.cfg marker or
 * a vendored folder. should_skip_path judges every folder of a whole path by name alone, then the
 * file's suffix. relative_slash_text joins a relative path with '/'.
 */
#include "quarno/files/path_filter.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "quarno/files/vendored_folders.h"

namespace quarno::files {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSkippedDirectories[] = {
    // version control
    ".git", ".hg", ".svn", ".bzr", "_darcs", "CVS",
    // dependencies
    "node_modules", "bower_components", ".yarn", ".pnpm-store",
    // virtual environments
    ".venv", "venv", "virtualenv", ".virtualenv", ".conda",
    // caches
    "__pycache__", ".mypy_cache", ".pytest_cache", ".ruff_cache", ".tox", ".nox",
    ".hypothesis", ".cache", ".eggs", ".sass-cache", ".parcel-cache", ".turbo",
    // build outputs
    ".next", ".nuxt", ".svelte-kit", ".gradle", "htmlcov", "coverage", ".terraform"};

// Names of build outputs that a source folder's packages bear too
// (src/main/java/org/x/build/): a build writes beside `src`, not inside it.
constexpr std::string_view kBuildOutputs[] = {"dist", "build", "target"};
constexpr std::string_view kSourceFolder = "src";

// The index keeps its own data (store, error log) in memory/codebase-index.
constexpr std::string_view kIndexDataParent = "memory";
constexpr std::string_view kIndexDataFolder = "codebase-index";

// Both public checks use this, so a walk and a whole path agree on names; `parent_name` only tells
// memory/codebase-index from a `codebase-index` folder elsewhere.
bool skipped_by_name(std::string_view name, std::string_view parent_name, bool inside_sources) {
  if (std::find(std::begin(kSkippedDirectories), std::end(kSkippedDirectories), name) !=
      std::end(kSkippedDirectories)) {
    return true;
  }
  if (!inside_sources &&
      std::find(std::begin(kBuildOutputs), std::end(kBuildOutputs), name) != std::end(kBuildOutputs)) {
    return true;
  }
  // The name must be longer than the nine-character suffix, so a folder named exactly ".egg-info"
  // is kept.
  if (name.size() > 9 && name.substr(name.size() - 9) == ".egg-info") return true;
  return name == kIndexDataFolder && parent_name == kIndexDataParent;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool should_skip_directory(std::string_view name, const fs::path& dirpath) {
  // A `src` component anywhere in the holding path counts, so src/main/java/org/x/build is kept
  // while a top-level build is skipped.
  const bool inside_sources = std::any_of(dirpath.begin(), dirpath.end(), [](const fs::path& part) {
    return part == kSourceFolder;
  });
  if (skipped_by_name(name, dirpath.filename().string(), inside_sources)) return true;
  const fs::path dir = dirpath / std::string(name);
  std::error_code ec;
  // An error from the marker check gives false, so the folder is then judged by vendoring alone.
  return fs::is_regular_file(dir / "pyvenv.cfg", ec) || is_vendored_folder(dir);
}

bool should_skip_path(const fs::path& path) {
  const fs::path normal = path.lexically_normal();
  std::string parent;
  std::string last;
  bool first = true;
  bool inside_sources = false;  // a folder above `last` is the sources'
  for (const auto& part : normal) {
    const std::string piece = part.string();
    // Passing over "/" keeps an absolute path's root from being judged as a folder name.
    if (piece.empty() || piece == "/") continue;
    // Each part is judged only once the next one is seen, so the final part (the file) is never
    // judged as a folder. `inside_sources` is raised after the check, so only a `src` above the
    // folder counts. For src/build/a.py, build is judged with inside_sources true and kept.
    if (!first && skipped_by_name(last, parent, inside_sources)) return true;
    if (!first) {
      inside_sources = inside_sources || last == kSourceFolder;
      parent = last;
    }
    last = piece;
    first = false;
  }
  return ends_with(last, ".pyc") || ends_with(last, ".pyo");
}

std::string relative_slash_text(const fs::path& relative) {
  std::string text;
  for (const auto& part : relative) {
    if (!text.empty()) text.push_back('/');
    text += part.string();
  }
  return text;
}

}  // namespace quarno::files
