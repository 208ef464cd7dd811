// Ruby's link rules: code in a class sees the class's methods, and its
// ancestors', by their bare names (implicit self); a module holds methods
// that classes mix in. A require names a file (require_relative beside the
// requiring one, require on the load path: the root or lib/), but it binds
// no names: constants are looked up across the tree (link_across_tree.cpp).
// `include Helpers` in a class body names the Helpers its nesting sees
// first: the class's own before its namespace's.

#include <string>
#include <unordered_set>
#include <vector>

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

namespace {

class RubyLinkRules final : public LinkRules {
 public:
  bool sees_class_members_bare() const override { return true; }
  bool modules_are_mixins() const override { return true; }
  bool classes_reopen() const override { return true; }
  bool reads_bases_inside_class() const override { return true; }
  std::string_view class_of_object() const override { return "class"; }
  bool class_methods_apart() const override { return true; }

  std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view module,
                                            const PathExists& exists) const override {
    std::string file(module);
    if (!file.ends_with(".rb")) file += ".rb";
    std::vector<std::string> candidates;
    if (file.starts_with("./") || file.starts_with("../")) {
      if (auto beside = normalise(join(parent_dir(importing_path), file))) candidates.push_back(*beside);
    } else {
      candidates = {join("lib", file), file};
    }
    return first_stored(candidates, exists);
  }

  // Kernel's and the core classes' methods: on a value the code does not
  // show, `x.to_s` or `x.inspect` reaches Ruby's own, not a namesake of the tree.
  bool is_builtin_method(const std::string& name) const override {
    static const std::unordered_set<std::string> methods{
        "to_s", "to_str", "to_a", "to_h", "to_i", "to_f", "to_sym", "to_proc", "inspect", "respond_to?", "is_a?",
        "kind_of?", "instance_of?", "nil?", "frozen?", "freeze", "dup", "clone", "hash", "eql?", "equal?", "send",
        "public_send", "class", "tap", "then", "itself", "instance_variable_get", "instance_variable_set",
        "each", "map", "select", "reject", "reduce", "inject", "each_with_index", "each_with_object", "sum",
        "count", "size", "length", "empty?", "any?", "all?", "none?", "include?", "first", "last", "keys",
        "values", "fetch", "dig", "merge", "push", "pop", "shift", "unshift", "join", "split", "strip", "sub",
        "gsub", "upcase", "downcase", "round", "floor", "ceil", "abs", "sort", "sort_by", "min", "max", "uniq",
        "compact", "flatten", "zip", "group_by", "partition", "call", "format", "find", "detect", "find_all",
        "filter", "filter_map", "flat_map", "each_key", "each_value", "each_pair",
        "update", "store", "slice", "concat", "replace", "clear", "start_with?", "end_with?", "bytesize", "close",
        "read", "write", "puts", "print"};
    return methods.count(name) != 0;
  }
};

}  // namespace

const LinkRules& ruby_link_rules() {
  static const RubyLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
