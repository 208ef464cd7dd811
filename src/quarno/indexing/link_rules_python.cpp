// Python's link rules: relative (leading-dot) and absolute dotted names map
// to modules and package __init__ files, absolute ones looked for in the
// source roots (link_rules_python_roots.h); `from pkg import sub` may name
// the submodule pkg/sub.py; a test's fixtures come from its module and the
// conftest.py files above it. Calls of the built-in types' methods on
// unknown receivers link to nothing.

#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "quarno/indexing/link_rules.h"
#include "quarno/indexing/link_rules_python_roots.h"

namespace quarno::indexing {

namespace {

constexpr std::array<std::string_view, 2> kPythonExtensions{".py", ".pyi"};

// A module or package under one directory: dir/a/b.py, dir/a/b/__init__.py.
std::optional<std::string> python_module_under(std::string_view dir, std::string_view dotted,
                                               const PathExists& exists) {
  std::string rel(dotted);
  for (auto& c : rel) {
    if (c == '.') c = '/';
  }
  const std::string base = join(dir, rel);
  std::vector<std::string> candidates;
  if (!rel.empty()) {
    for (const auto ext : kPythonExtensions) candidates.push_back(base + std::string(ext));
  }
  for (const auto ext : kPythonExtensions) candidates.push_back(join(base, "__init__" + std::string(ext)));
  return first_stored(candidates, exists);
}

class PythonLinkRules final : public LinkRules {
 public:
  bool maps_modules_to_files() const override { return true; }
  bool imports_bind_in_their_scope() const override { return true; }
  bool guesses_one_family_only() const override { return true; }
  bool follows_resolution_order() const override { return true; }

  using LinkRules::resolve_module;
  std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view module,
                                            const PathExists& exists, const Manifests& manifests) const override {
    std::size_t dots = 0;
    while (dots < module.size() && module[dots] == '.') ++dots;
    const std::string_view rest = module.substr(dots);
    if (dots > 0) {
      std::string_view dir = parent_dir(importing_path);
      for (std::size_t up = 1; up < dots; ++up) {
        if (dir.empty()) return std::nullopt;  // climbs above the root
        dir = parent_dir(dir);
      }
      return python_module_under(dir, rest, exists);
    }
    if (rest.empty()) return std::nullopt;
    const bool root_is_package = is_python_package("", exists);
    for (const auto& root : source_roots(importing_path, root_is_package, exists, manifests)) {
      if (auto found = python_module_under(root, rest, exists)) return found;
    }
    // A tree whose root is a package is imported under a name of its own,
    // which the tree cannot tell: the first part of a dotted name.
    const std::size_t dot = rest.find('.');
    if (dot != std::string_view::npos && root_is_package) {
      return python_module_under("", rest.substr(dot + 1), exists);
    }
    return std::nullopt;
  }

  bool reads_manifest(std::string_view file_name) const override { return is_python_manifest(file_name); }
  ManifestFacts read_manifest(std::string_view file_name, std::string_view text) const override {
    return python_manifest_facts(file_name, text);
  }

  bool is_package_entry(std::string_view file_name) const override {
    for (const auto ext : kPythonExtensions) {
      if (file_name == "__init__" + std::string(ext)) return true;
    }
    return false;
  }

  std::optional<std::string> submodule(const std::string& module, const std::string& name) const override {
    return module.back() == '.' ? module + name : module + "." + name;
  }

  std::vector<std::string> fixture_modules(std::string_view path) const override {
    std::vector<std::string> out;
    for (std::string_view dir = parent_dir(path);; dir = parent_dir(dir)) {
      std::string conftest = join(dir, "conftest.py");
      if (conftest != path) out.push_back(std::move(conftest));
      if (dir.empty()) break;
    }
    return out;
  }

  bool is_builtin_method(const std::string& name) const override {
    static const std::unordered_set<std::string> methods{
        "append", "extend", "insert", "remove", "pop", "clear", "index", "count", "sort", "reverse", "copy",
        "get", "items", "keys", "values", "update", "setdefault", "popitem", "add", "discard", "union",
        "intersection", "difference", "issubset", "issuperset", "join", "split", "strip", "format", "startswith",
        "endswith", "replace", "lower", "upper", "encode", "decode", "find"};
    return methods.count(name) != 0;
  }
};

}  // namespace

const LinkRules& python_link_rules() {
  static const PythonLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
