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
  bool duck_typed() const override { return true; }
  bool nested_classes_see_outer_methods() const override { return false; }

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

  // Kernel's, Module's and the core classes' methods: on a value the code
  // does not show, `x.to_s` or `x.merge!(h)` reaches Ruby's own, not a
  // namesake of the tree, and so does a bare `warn` or `include` in a class.
  bool is_builtin_method(const std::string& name) const override {
    static const std::unordered_set<std::string> methods{
        // Kernel and Object
        "to_s", "to_str", "to_a", "to_h", "to_i", "to_f", "to_r", "to_sym", "to_proc", "inspect", "respond_to?",
        "is_a?", "kind_of?", "instance_of?", "nil?", "frozen?", "freeze", "dup", "clone", "hash", "eql?", "equal?",
        "send", "__send__", "public_send", "class", "tap", "then", "itself", "object_id", "instance_variable_get",
        "instance_variable_set", "instance_variable_defined?", "instance_variables", "instance_eval",
        "instance_exec", "method", "methods", "singleton_class", "define_singleton_method", "extend", "display",
        "raise", "fail", "warn", "puts", "print", "p", "pp", "printf", "sprintf", "format", "require",
        "require_relative", "load", "exit", "exit!", "abort", "at_exit", "sleep", "loop", "lambda", "proc",
        "caller", "binding", "block_given?", "catch", "throw", "rand", "srand", "gets", "open", "system", "spawn",
        "trap", "respond_to_missing?", "method_missing",
        // Module and Class
        "new", "allocate", "superclass", "ancestors", "include", "prepend", "included_modules",
        "attr_reader", "attr_writer", "attr_accessor", "attr", "private", "public", "protected",
        "module_function", "private_constant", "public_constant", "private_class_method", "alias_method",
        "define_method", "remove_method", "undef_method", "method_defined?", "instance_method", "instance_methods",
        "public_instance_methods", "private_instance_methods", "const_get", "const_set", "const_defined?",
        "constants", "class_eval", "module_eval", "class_exec", "module_exec", "class_variable_get",
        "class_variable_set",
        // Enumerable, Array, Hash
        "each", "map", "collect", "select", "reject", "reduce", "inject", "each_with_index", "each_with_object",
        "sum", "count", "size", "length", "empty?", "any?", "all?", "none?", "one?", "include?", "member?",
        "first", "last", "keys", "values", "fetch", "dig", "merge", "merge!", "push", "pop", "shift", "unshift",
        "join", "sort", "sort_by", "min", "max", "min_by", "max_by", "minmax", "uniq", "compact", "flatten",
        "zip", "group_by", "partition", "find", "detect", "find_all", "find_index", "filter", "filter_map",
        "flat_map", "each_key", "each_value", "each_pair", "each_slice", "each_cons", "take", "take_while",
        "drop", "drop_while", "tally", "reverse", "reverse_each", "rotate", "sample", "shuffle", "values_at",
        "fetch_values", "index", "rindex", "insert", "delete", "delete_at", "delete_if", "keep_if", "select!",
        "reject!", "map!", "collect!", "sort!", "sort_by!", "uniq!", "compact!", "flatten!", "reverse!", "assoc",
        "key", "key?", "has_key?", "value?", "has_value?", "transform_keys", "transform_values", "to_hash",
        "invert", "update", "store", "slice", "concat", "replace", "clear", "product", "transpose", "fill",
        "pack", "unpack", "unpack1", "lazy", "entries", "to_set", "cycle",
        // String and Symbol
        "split", "strip", "lstrip", "rstrip", "chomp", "chop", "chars", "bytes", "lines", "each_line",
        "each_char", "each_byte", "sub", "gsub", "sub!", "gsub!", "strip!", "chomp!", "tr", "squeeze", "scan",
        "match", "match?", "upcase", "downcase", "upcase!", "downcase!", "capitalize", "swapcase", "center",
        "ljust", "rjust", "start_with?", "end_with?", "delete_prefix", "delete_suffix", "bytesize", "byteslice",
        "getbyte", "encode", "force_encoding", "encoding", "valid_encoding?", "b", "ord", "chr", "hex", "oct",
        "succ", "intern", "casecmp", "casecmp?",
        // Numeric
        "round", "floor", "ceil", "abs", "times", "upto", "downto", "step", "zero?", "positive?", "negative?",
        "even?", "odd?", "divmod", "div", "modulo", "fdiv", "pow", "truncate", "integer?", "between?", "clamp",
        "pred",
        // IO, Proc, Exception, Mutex
        "read", "write", "close", "closed?", "flush", "rewind", "seek", "eof?", "readpartial", "binmode",
        "fileno", "readlines", "call", "curry", "arity", "parameters", "message", "backtrace", "full_message",
        "set_backtrace", "cause", "synchronize", "lock", "unlock", "locked?"};
    return methods.count(name) != 0;
  }

  // The standard library's values met most (a class's name, URI, File,
  // StringIO, ERB, Logger): `uri.host` or `template.result` reaches none of
  // the tree's classes, though the file's own method of the name may be meant.
  bool is_library_method(const std::string& name) const override {
    static const std::unordered_set<std::string> methods{
        "name", "path", "host", "port", "scheme", "userinfo", "query", "fragment", "string", "result", "dump",
        "level", "debug", "info", "error", "fatal"};
    return methods.count(name) != 0;
  }
};

}  // namespace

const LinkRules& ruby_link_rules() {
  static const RubyLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
