/*
 * Decides whether a folder is third-party code a package manager copied in, by matching its name,
 * and sometimes its parent's name, against a table of markers and then looking for the marker file
 * inside it, beside it or in one of its subfolders. is_vendored_folder judges one folder on
 * demand, while VendoredFolders::holds walks the folders leading to a file and remembers each
 * verdict by relative path, so each folder is read from disk once per instance.
 * moves_vendored_folder reads the table the other way, from a marker file to the folder it would
 * mark. The environment switch turns every verdict off.
 */
#include "quarno/files/vendored_folders.h"

#include <algorithm>
#include <system_error>

#include "quarno/common/env.h"

namespace quarno::files {

namespace {

namespace fs = std::filesystem;

enum class Where {
  kInside,   // the marker lies in the folder
  kBeside,   // the marker lies beside the folder, in its parent
  kInChild,  // the marker lies in a folder of the folder (one per package)
};

struct Marker {
  std::string_view folder;
  std::string_view parent;  // the parent folder's name, or any
  Where where;
  std::string_view file;
};

// What each package manager leaves where it copies dependencies in.
constexpr Marker kMarkers[] = {
    {"vendor", "", Where::kInside, "modules.txt"},        // go mod vendor
    {"vendor", "", Where::kBeside, "Gopkg.lock"},         // dep
    {"vendor", "", Where::kBeside, "glide.lock"},         // glide
    {"vendor", "", Where::kBeside, "composer.json"},      // Composer
    {"bundle", "vendor", Where::kInside, "ruby"},          // bundle install --path vendor/bundle
    {"vendor", "", Where::kInChild, ".cargo-checksum.json"},  // cargo vendor
};

// symlink_status does not follow a link, so a link counts as present even when it dangles; an
// error gives an unknown status, which reads as absent.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// True at the first subfolder holding `file`; a listing error ends the scan with what was found so
// far. is_directory follows links, so a link to a folder counts as a subfolder.
bool child_holds(const fs::path& dir, std::string_view file) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && present(it->path() / file)) return true;
  }
  return false;
}

// For "proj/vendor/bundle" only the Bundler marker matches, since it asks for the parent name
// "vendor", and then "proj/vendor/bundle/ruby" must exist.
bool marked(const fs::path& dir) {
  const std::string name = dir.filename().string();
  const std::string parent = dir.parent_path().filename().string();
  return std::any_of(std::begin(kMarkers), std::end(kMarkers), [&](const Marker& marker) {
    if (marker.folder != name || (!marker.parent.empty() && marker.parent != parent)) return false;
    switch (marker.where) {
      case Where::kInside:
        return present(dir / marker.file);
      case Where::kBeside:
        return present(dir.parent_path() / marker.file);
      case Where::kInChild:
        return child_holds(dir, marker.file);
    }
    return false;
  });
}

// Looks at the name alone, with no file-system access, so most folders are turned away before any
// lookup.
bool candidate_name(std::string_view name) {
  return std::any_of(std::begin(kMarkers), std::end(kMarkers),
                     [&](const Marker& marker) { return marker.folder == name; });
}

}  // namespace

bool vendored_folders_indexed() { return env_switch("QUARNO_INDEX_VENDORED").value_or(false); }

bool is_vendored_folder(const fs::path& dir) {
  // The cheap name test runs first and the disk lookup last.
  return candidate_name(dir.filename().string()) && !vendored_folders_indexed() && marked(dir);
}

// For example "x/Gopkg.lock" counts only while "x/vendor" exists, and
// "vendor/foo/.cargo-checksum.json" counts by its grandparent's name alone; the kInside case
// compares names only.
bool moves_vendored_folder(const fs::path& file) {
  const std::string name = file.filename().string();
  const fs::path dir = file.parent_path();
  return std::any_of(std::begin(kMarkers), std::end(kMarkers), [&](const Marker& marker) {
    if (marker.file != name) return false;
    switch (marker.where) {
      case Where::kInside:
        return dir.filename() == marker.folder &&
               (marker.parent.empty() || dir.parent_path().filename() == marker.parent);
      case Where::kBeside:
        return present(dir / marker.folder);
      case Where::kInChild:
        return dir.parent_path().filename() == marker.folder;
    }
    return false;
  });
}

// The switch is read once here, so changing the environment later does not change this instance's
// answers.
VendoredFolders::VendoredFolders(fs::path root) : root_(std::move(root)), indexed_(vendored_folders_indexed()) {}

bool VendoredFolders::holds(const fs::path& relative) {
  if (indexed_) return false;
  fs::path dir = root_;
  std::string key;
  auto part = relative.begin();
  const auto last = relative.end();
  // Stops before the last component, so the file itself is never judged; `key` grows as the
  // relative path with a trailing slash, e.g. "a/vendor/".
  for (; part != last && std::next(part) != last; ++part) {
    dir /= *part;
    key += part->string();
    key.push_back('/');
    if (!candidate_name(part->string())) continue;
    // A folder judged once keeps its verdict for this instance's lifetime, even if its marker
    // appears or goes later.
    const auto [at, fresh] = judged_.try_emplace(key, false);
    if (fresh) at->second = marked(dir);
    // The first vendored folder ends the walk; the folders below it are not judged.
    if (at->second) return true;
  }
  return false;
}

}  // namespace quarno::files
