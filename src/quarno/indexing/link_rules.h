#pragma once
// What differs by language family when references are linked. The evidence
// core (link_resolver.h) asks these; each family's rules live in a file of
// its own, link_rules_<family>.cpp: its module map (which stored file an
// import's module text names), the method names of its built-in types, how
// code sees a class's members. A family without a file of its own takes the
// defaults: no module map (names are looked up across the tree), no built-in
// names. A family's next rules (module maps read from its configuration
// files, receiver types, overloads) go into its file, with a hook here where
// the core has to ask.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter_family.h"
#include "quarno/indexing/manifests.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

class LinkRules {
 public:
  virtual ~LinkRules() = default;

  // Whether the family's imports name files, which the module map below
  // resolves; where they do not, a name is looked up across the tree.
  virtual bool maps_modules_to_files() const { return false; }
  // The stored file a module text names, seen from the importing file; none
  // when it names no stored file (a package from outside the tree).
  virtual std::optional<std::string> resolve_module(std::string_view /*importing_path*/,
                                                    std::string_view /*module*/,
                                                    const PathExists& /*exists*/) const {
    return std::nullopt;
  }
  // The same, where the family's module map reads what the repository
  // declares (manifests.h); by default the map above, which reads none.
  virtual std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view module,
                                                    const PathExists& exists,
                                                    const Manifests& /*manifests*/) const {
    return resolve_module(importing_path, module, exists);
  }
  // Whether the family's module map reads files of this name as manifests,
  // and the facts it takes from one's text (see manifest_settings.h for
  // readers of the usual formats). Facts are kept with the file and handed
  // back through Manifests; only a change of them links the readers again.
  virtual bool reads_manifest(std::string_view /*file_name*/) const { return false; }
  virtual ManifestFacts read_manifest(std::string_view /*file_name*/, std::string_view /*text*/) const { return {}; }
  // A package's entry file (index.ts, __init__.py): the names it re-exports
  // count as found there.
  virtual bool is_package_entry(std::string_view /*file_name*/) const { return false; }
  // The module an import of `name` from `module` names when the module has
  // no member of that name (Python's `from pkg import sub`).
  virtual std::optional<std::string> submodule(const std::string& /*module*/, const std::string& /*name*/) const {
    return std::nullopt;
  }

  // A method of the language's built-in containers and strings: a call of
  // one on a receiver the code does not show most likely reaches them, not a
  // namesake of the tree.
  virtual bool is_builtin_method(const std::string& /*name*/) const { return false; }
  // Code inside a class sees the class's members (and its bases') by their
  // bare names.
  virtual bool sees_class_members_bare() const { return false; }
};

const LinkRules& link_rules(engines::Family family);
const LinkRules& link_rules(std::string_view language);
// Every family's rules, the defaults last.
const std::vector<const LinkRules*>& every_link_rules();

// Each family's rules, in its own file.
const LinkRules& python_link_rules();
const LinkRules& script_link_rules();
const LinkRules& java_link_rules();
const LinkRules& csharp_link_rules();
const LinkRules& ruby_link_rules();

}  // namespace quarno::indexing
