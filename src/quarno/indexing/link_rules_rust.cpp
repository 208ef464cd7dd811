// Rust's link rules: names are looked up across the tree (link_across_tree.cpp);
// a module declared without a body (`mod paths;`) is the file beside the
// declaring one: in main.rs, lib.rs and mod.rs, <dir>/paths.rs or
// <dir>/paths/mod.rs; in any other file x.rs, <dir>/x/paths.rs or its mod.rs.
// A struct's fields are reached through `self.`, never by a bare name: a type
// written in a struct body (`hir: hir::Translator`) names the module `hir`.

#include <string>
#include <string_view>
#include <unordered_set>

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

namespace {

class RustLinkRules final : public LinkRules {
 public:
  bool class_body_sees_members() const override { return false; }
  bool reads_fields_apart() const override { return true; }
  std::string_view own_type_name() const override { return "Self"; }
  bool impls_extend_types() const override { return true; }
  bool methods_share_names_with_trait_impls() const override { return true; }
  bool calls_make_tuple_types_only() const override { return true; }
  bool is_module_path_head(std::string_view head) const override { return head == "crate" || head == "super"; }
  bool receivers_reach_methods_only() const override { return true; }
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
