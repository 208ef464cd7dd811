// Rust's link rules: names are looked up across the tree (link_across_tree.cpp);
// a module declared without a body (`mod paths;`) is the file beside the
// declaring one: in main.rs, lib.rs and mod.rs, <dir>/paths.rs or
// <dir>/paths/mod.rs; in any other file x.rs, <dir>/x/paths.rs or its mod.rs.
// A struct's fields are reached through `self.`, never by a bare name: a type
// written in a struct body (`hir: hir::Translator`) names the module `hir`.
// A crate's tests and examples name it by the name Cargo.toml gives it.

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "quarno/indexing/link_parameter_fit.h"
#include "quarno/indexing/link_rules.h"
#include "quarno/indexing/manifest_settings.h"

namespace quarno::indexing {

namespace {

constexpr std::string_view kCargo = "Cargo.toml";

bool declares_crate(const ManifestFacts& facts, std::string_view name) {
  return std::any_of(facts.begin(), facts.end(), [&](const auto& fact) { return fact.first == "crate" && fact.second == name; });
}

// Whether a crate the repository's manifests declare bears this name.
bool is_own_crate(std::string_view name, const Manifests& manifests) {
  for (const std::string& path : manifests.named(kCargo)) {
    const ManifestFacts* facts = manifests.at(path);
    if (facts != nullptr && declares_crate(*facts, name)) return true;
  }
  return false;
}

class RustLinkRules final : public LinkRules {
 public:
  bool class_body_sees_members() const override { return false; }
  bool modules_hold_their_imports() const override { return true; }
  bool reads_fields_apart() const override { return true; }
  std::string_view own_type_name() const override { return "Self"; }
  bool impls_extend_types() const override { return true; }
  bool methods_share_names_with_trait_impls() const override { return true; }
  bool calls_make_tuple_types_only() const override { return true; }
  bool is_module_path_head(std::string_view head) const override { return head == "crate" || head == "super"; }
  bool reads_manifest(std::string_view file_name) const override { return file_name == kCargo; }

  // Facts: ("crate", name) of each crate the manifest declares, as code
  // names it (`toml-edit` is `toml_edit`), and ("lib", path) of a library
  // whose root is not src/lib.rs.
  ManifestFacts read_manifest(std::string_view /*file_name*/, std::string_view text) const override {
    ManifestFacts facts;
    for (const ManifestSetting& setting : toml_settings(text)) {
      if (setting.path.size() != 2 || (setting.path[0] != "package" && setting.path[0] != "lib")) continue;
      if (setting.path[1] == "name") {
        std::string name = setting.value;
        std::replace(name.begin(), name.end(), '-', '_');
        facts.emplace_back("crate", std::move(name));
      } else if (setting.path == std::vector<std::string>{"lib", "path"}) {
        facts.emplace_back("lib", setting.value);
      }
    }
    return facts;
  }

  std::optional<std::string> package_root(std::string_view head, std::string_view path, const Manifests& manifests,
                                          const PathExists& exists) const override {
    // `crate` in a library's sources: the manifest nearest above them.
    std::string_view nearest;
    for (const std::string& manifest : manifests.named(kCargo)) {
      const std::string_view dir = parent_dir(manifest);
      const bool holds = dir.empty() || path.starts_with(std::string(dir) + "/");
      if (head == "crate" && holds && (nearest.empty() || dir.size() >= parent_dir(nearest).size())) {
        nearest = manifest;
      }
    }
    for (const std::string& manifest : manifests.named(kCargo)) {
      const ManifestFacts* facts = manifests.at(manifest);
      if (facts == nullptr || (head == "crate" ? manifest != nearest : !declares_crate(*facts, head))) continue;
      std::string lib = "src/lib.rs";
      for (const auto& [key, value] : *facts) {
        if (key == "lib") lib = value;
      }
      const std::optional<std::string> root = normalise(join(parent_dir(manifest), lib));
      // Tests, examples and binaries are crates of their own.
      if (!root || !exists(*root) || (head == "crate" && !path.starts_with(std::string(parent_dir(*root)) + "/"))) {
        return std::nullopt;
      }
      return root;
    }
    // Else a module the file declares (`pub use value::Value` in lib.rs beside
    // `mod value;`), as paths in the 2018 edition start from the module they
    // are written in.
    if (head == "crate" || head == "self" || head == "super") return std::nullopt;
    return declared_module_file(path, head, exists);
  }

  // A path from a crate's root (`crate::de::from_str`, `toml_edit::easy::Value`,
  // `super::Item`) is the path of its modules below that root; an item at
  // the root is named by itself.
  std::optional<std::string> declared_path(std::string_view module, const Manifests& manifests) const override {
    std::string_view rest = module;
    bool rooted = false;
    for (std::size_t cut = rest.find("::"); cut != std::string_view::npos; cut = rest.find("::")) {
      const std::string_view head = rest.substr(0, cut);
      if (head != "self" && !is_module_path_head(head) && !is_own_crate(head, manifests)) break;
      rest = rest.substr(cut + 2);
      rooted = true;
    }
    if (!rooted) return std::nullopt;
    return module_as_path(rest);
  }
  bool receivers_reach_methods_only() const override { return true; }
  bool guesses_through_unfollowed_calls() const override { return true; }

  // Trait impls are picked by the argument's type as written, with no
  // conversion: `From<&str>` takes a literal, not `From<String>`. A
  // reference's type is "&T" (see engines::rust_call_arguments); where an
  // argument's entry does not tell (a local's value), a T or a &T may be
  // meant. A literal number fits any type of its kind.
  int parameter_fit(std::string_view parameter, const std::vector<std::string>& argument) const override {
    if (parameter == "?" || argument.empty()) return kUnknownFit;
    const std::string_view given = argument.front();
    if (given == parameter) return kExactFit;
    const bool given_reference = given.starts_with('&');
    const bool wanted_reference = parameter.starts_with('&');
    if (given_reference && !wanted_reference) return kNoFit;
    const std::string_view held = given.substr(given_reference ? 1 : 0);
    const std::string_view wanted = parameter.substr(wanted_reference ? 1 : 0);
    static const std::unordered_set<std::string_view> integers{"i8",  "i16", "i32", "i64",  "i128", "isize",
                                                               "u8",  "u16", "u32", "u64",  "u128", "usize"};
    if (held == "{integer}" || held == "{float}") {
      const bool fits = held == "{integer}" ? integers.count(wanted) != 0 : wanted == "f32" || wanted == "f64";
      return fits && given_reference == wanted_reference ? kConvertedFit : kNoFit;
    }
    return held == wanted && !given_reference ? kConvertedFit : kNoFit;
  }
  bool derefs_to_target() const override { return true; }
  std::string_view element_method() const override { return "next"; }
  std::string_view collection_method() const override { return "iter"; }
  std::string_view index_trait() const override { return "Index"; }
  std::string_view index_method() const override { return "index"; }
  std::vector<std::string_view> library_method_elements(std::string_view name) const override {
    static const std::unordered_set<std::string_view> elements{"first", "last", "pop", "first_mut", "last_mut"};
    static const std::unordered_set<std::string_view> values{"get", "get_mut", "remove", "shift_remove",
                                                             "swap_remove", "insert"};
    static const std::unordered_set<std::string_view> map_values{"values", "values_mut", "into_values"};
    if (elements.count(name)) return {"[]"};
    if (values.count(name)) return {"[]", "[][1]"};
    if (map_values.count(name)) return {"[][1]"};
    if (name == "keys" || name == "into_keys") return {"[][0]"};
    return {};
  }
  // An option's or a result's adaptors give an option or a result again
  // (`decode(b).map(|(c, _)| c)` is an Option), whatever they hold.
  std::optional<std::string> library_result(std::string_view type, std::string_view method) const override {
    static const std::unordered_set<std::string_view> kept{"map", "and_then", "or", "or_else", "filter", "take",
                                                            "as_ref", "as_mut", "cloned", "copied", "inspect"};
    if ((type == "Option" || type == "Result") && (kept.count(method) || (type == "Result" && method == "map_err"))) {
      return std::string(type);
    }
    if (type == "Result" && (method == "ok" || method == "err")) return std::string("Option");
    if (type == "Option" && (method == "ok_or" || method == "ok_or_else")) return std::string("Result");
    return std::nullopt;
  }
  bool use_paths_start_in_scope() const override { return true; }
  bool library_method_keeps_value(std::string_view name) const override {
    return name == "clone" || name == "to_owned" || name == "borrow" || name == "borrow_mut" || name == "deref" ||
           name == "deref_mut";
  }
  bool is_prelude_name(std::string_view name) const override {
    static const std::unordered_set<std::string_view> names{
        "Result", "Option", "Some", "None", "Ok", "Err", "Vec", "String", "Box", "ToString", "ToOwned", "Clone",
        "Copy", "Default", "Drop", "Eq", "PartialEq", "Ord", "PartialOrd", "Iterator", "IntoIterator",
        "Extend", "FromIterator", "From", "Into", "TryFrom", "TryInto", "AsRef", "AsMut", "Fn", "FnMut", "FnOnce"};
    return names.count(name) != 0;
  }

  // Methods of std's strings, paths, collections, options and results: on a
  // value the code does not type they most likely are these, not the
  // crate's namesakes.
  bool is_builtin_method(const std::string& name) const override {
    static const std::unordered_set<std::string> methods{
        "is_empty", "len", "clone", "iter", "iter_mut", "into_iter", "map", "unwrap", "expect", "push", "pop",
        "get", "get_mut", "insert", "remove", "contains", "contains_key", "as_ref", "as_mut", "to_string",
        "to_owned", "fmt", "eq", "ne", "cmp", "partial_cmp", "hash", "next", "collect", "extend", "join", "split",
        "trim", "starts_with", "ends_with", "is_some", "is_none", "is_ok", "is_err", "ok", "err", "and_then",
        "unwrap_or", "unwrap_or_else", "unwrap_or_default", "chars", "bytes", "as_str", "as_bytes", "lines",
        "read", "write", "flush", "lock", "borrow", "borrow_mut", "take", "replace", "clear", "sort", "sort_by",
        "dedup", "retain", "drain", "truncate", "reverse", "first", "last", "keys", "values", "entry", "parse",
        "display", "to_str", "to_path_buf", "as_path", "as_os_str", "file_name", "extension", "parent", "exists",
        "is_dir", "is_file", "metadata", "filter", "filter_map", "any", "all", "find", "position", "count", "sum",
        "max", "min", "rev", "enumerate", "zip", "chain", "cloned", "copied", "skip", "peekable", "into",
        "try_into", "from", "default", "with_capacity", "capacity", "split_at", "to_vec", "to_lowercase",
        "to_uppercase", "push_str", "set_len", "swap", "append", "insert_str", "map_err", "ok_or", "ok_or_else",
        "is_char_boundary", "char_indices", "as_slice", "as_mut_slice", "binary_search", "windows", "chunks"};
    return methods.count(name) != 0;
  }

  std::optional<std::string> declared_module_file(std::string_view declaring_path, std::string_view name,
                                                  const PathExists& exists) const override {
    const std::string_view dir = parent_dir(declaring_path);
    std::string_view file = declaring_path.substr(dir.empty() ? 0 : dir.size() + 1);
    std::string base(dir);
    if (file != "main.rs" && file != "lib.rs" && file != "mod.rs") {
      if (!file.ends_with(".rs")) return std::nullopt;
      base = join(dir, file.substr(0, file.size() - 3));
    }
    return first_stored({join(base, std::string(name) + ".rs"), join(join(base, name), "mod.rs")}, exists);
  }
};

}  // namespace

const LinkRules& rust_link_rules() {
  static const RustLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
