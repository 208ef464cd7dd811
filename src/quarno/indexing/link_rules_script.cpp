// The script languages' link rules (JavaScript, TypeScript, TSX): the module
// map of link_rules_script_modules.h, read from tsconfig.json and
// package.json; a CommonJS module exports one value, or its members; an
// old-style class's methods sit outside classes, beside the code calling
// them on `this`, and its statics under it. Calls of the built-in types'
// methods on unknown receivers link to nothing; an array method's callback
// receives the array's elements.

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>

#include "quarno/indexing/link_rules.h"
#include "quarno/indexing/link_rules_script_modules.h"

namespace quarno::indexing {

namespace {

class ScriptLinkRules final : public LinkRules {
 public:
  bool maps_modules_to_files() const override { return true; }

  using LinkRules::resolve_module;
  std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view module,
                                            const PathExists& exists, const Manifests& manifests) const override {
    return script_module_file(importing_path, module, exists, manifests);
  }

  bool reads_manifest(std::string_view file_name) const override { return is_script_manifest(file_name); }
  ManifestFacts read_manifest(std::string_view file_name, std::string_view text) const override {
    return script_manifest_facts(file_name, text);
  }

  bool declares_module_names() const override { return true; }
  bool calls_holders() const override { return true; }
  bool exports_one_value() const override { return true; }
  bool defines_methods_outside_classes() const override { return true; }
  bool values_hold_set_members() const override { return true; }

  bool is_package_entry(std::string_view file_name) const override { return is_script_index(file_name); }

  bool is_builtin_method(const std::string& name) const override {
    static const std::unordered_set<std::string> methods{
        "push", "pop", "shift", "unshift", "splice", "slice", "concat", "indexOf", "includes", "map", "filter",
        "reduce", "forEach", "some", "every", "find", "findIndex", "sort", "join", "get", "set", "has", "delete",
        "clear", "keys", "values", "entries", "add", "then", "catch", "finally", "call", "apply", "bind",
        "toString", "split", "replace", "trim", "startsWith", "endsWith"};
    return methods.count(name) != 0;
  }

  bool library_method_passes_elements(std::string_view name) const override {
    static constexpr std::string_view kMethods[] = {"forEach", "map",  "flatMap", "filter",        "find",
                                                    "findIndex", "findLast", "findLastIndex", "some", "every"};
    return std::find(std::begin(kMethods), std::end(kMethods), name) != std::end(kMethods);
  }
};

}  // namespace

const LinkRules& script_link_rules() {
  static const ScriptLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
