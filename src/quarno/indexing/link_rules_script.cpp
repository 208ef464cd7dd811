// The script languages' link rules (JavaScript, TypeScript, TSX): a relative
// import names a file, with the languages' extensions and index files tried
// in turn; a package name or a build's path alias names nothing of the tree
// yet. Calls of the built-in types' methods on unknown receivers link to
// nothing.

#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

namespace {

constexpr std::array<std::string_view, 9> kScriptExtensions{".ts", ".tsx", ".d.ts", ".js", ".jsx",
                                                            ".mjs", ".cjs", ".mts", ".cts"};

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

class ScriptLinkRules final : public LinkRules {
 public:
  bool maps_modules_to_files() const override { return true; }

  std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view module,
                                            const PathExists& exists) const override {
    const bool relative =
        module == "." || module == ".." || module.substr(0, 2) == "./" || module.substr(0, 3) == "../";
    if (!relative) return std::nullopt;  // a package, or a path alias of the build
    const auto base = normalise(join(parent_dir(importing_path), module));
    if (!base) return std::nullopt;
    std::vector<std::string> candidates{*base};
    // ES modules in TypeScript name the compiled file: "./user.js" is user.ts.
    for (std::string_view written : {".js", ".jsx", ".mjs", ".cjs"}) {
      if (!ends_with(*base, written)) continue;
      const std::string stem = base->substr(0, base->size() - written.size());
      for (const auto ext : kScriptExtensions) candidates.push_back(stem + std::string(ext));
    }
    for (const auto ext : kScriptExtensions) candidates.push_back(*base + std::string(ext));
    for (const auto ext : kScriptExtensions) candidates.push_back(join(*base, "index" + std::string(ext)));
    return first_stored(candidates, exists);
  }

  bool is_package_entry(std::string_view file_name) const override {
    for (const auto ext : kScriptExtensions) {
      if (file_name == "index" + std::string(ext)) return true;
    }
    return false;
  }

  bool is_builtin_method(const std::string& name) const override {
    static const std::unordered_set<std::string> methods{
        "push", "pop", "shift", "unshift", "splice", "slice", "concat", "indexOf", "includes", "map", "filter",
        "reduce", "forEach", "some", "every", "find", "findIndex", "sort", "join", "get", "set", "has", "delete",
        "clear", "keys", "values", "entries", "add", "then", "catch", "finally", "call", "apply", "bind",
        "toString", "split", "replace", "trim", "startsWith", "endsWith"};
    return methods.count(name) != 0;
  }
};

}  // namespace

const LinkRules& script_link_rules() {
  static const ScriptLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
