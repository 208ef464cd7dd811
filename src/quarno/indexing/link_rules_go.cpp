// Go's link rules: a package is a folder. Its files see each other's
// package-level names bare, and a type's methods may sit in any of them. An
// import names a package by its path: under a go.mod, the module's path and
// the folder's place below the go.mod ("std", the standard library's
// module, imports its folders by their paths; a module's vendor/ folder
// holds packages under their own paths); where no go.mod holds the folder,
// the import path's tail names it ("go/ast" is the folder go/ast,
// "example.com/shop/orders" the folder orders), the longest tail that
// names a folder holding the name looked up.

#include <algorithm>
#include <string>

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

namespace {

// A folder a go.mod declares the package of outranks any tail.
constexpr int kDeclared = 1 << 20;

bool holds(std::string_view dir, std::string_view folder) {
  return dir.empty() || folder == dir || (folder.starts_with(dir) && folder[dir.size()] == '/');
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

class GoLinkRules final : public LinkRules {
 public:
  bool class_body_sees_members() const override { return false; }
  bool packages_are_folders() const override { return true; }

  bool reads_manifest(std::string_view file_name) const override { return file_name == "go.mod"; }

  // The module's path: `module example.com/shop`, maybe quoted.
  ManifestFacts read_manifest(std::string_view /*file_name*/, std::string_view text) const override {
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      start = end + 1;
      if (const std::size_t comment = line.find("//"); comment != std::string_view::npos) line = line.substr(0, comment);
      line = trimmed(line);
      if (!line.starts_with("module") || line.size() == 6 || (line[6] != ' ' && line[6] != '\t')) continue;
      std::string_view path = trimmed(line.substr(6));
      if (path.size() >= 2 && (path.front() == '"' || path.front() == '`') && path.back() == path.front()) {
        path = path.substr(1, path.size() - 2);
      }
      if (!path.empty()) return {{"module", std::string(path)}};
    }
    return {};
  }

  int package_fit(std::string_view import_path, std::string_view folder, const Manifests& manifests) const override {
    // The go.mod holding the folder: the nearest above it.
    std::string governing;
    bool found = false;
    for (const std::string& path : manifests.named("go.mod")) {
      const std::string_view dir = parent_dir(path);
      if (holds(dir, folder) && (!found || dir.size() > parent_dir(governing).size())) {
        governing = path;
        found = true;
      }
    }
    const ManifestFacts* facts = found ? manifests.at(governing) : nullptr;
    if (facts != nullptr && !facts->empty()) {
      const std::string& module = facts->front().second;
      const std::string_view dir = parent_dir(governing);
      std::string_view below = folder.substr(dir.empty() ? 0 : std::min(folder.size(), dir.size() + 1));
      if (below.starts_with("vendor/")) return import_path == below.substr(7) ? kDeclared + 1 : 0;
      std::string declared = module == "std" ? std::string(below) : module;
      if (module != "std" && !below.empty()) declared += "/" + std::string(below);
      return !declared.empty() && import_path == declared ? kDeclared + 1 : 0;
    }
    if (folder.empty() || import_path.size() < folder.size() || !import_path.ends_with(folder)) return 0;
    if (import_path.size() > folder.size() && import_path[import_path.size() - folder.size() - 1] != '/') return 0;
    return static_cast<int>(folder.size());
  }

  bool is_package_test(std::string_view path) const override { return path.ends_with("_test.go"); }
};

}  // namespace

const LinkRules& go_link_rules() {
  static const GoLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
