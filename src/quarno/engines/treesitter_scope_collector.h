#pragma once
// The walk that finds local scopes (treesitter_scopes.cpp), with the readers
// a family's own scope rules use (FamilyRules in treesitter_family.h).

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <unordered_map>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_node.h"
#include "quarno/engines/treesitter_scopes.h"

namespace quarno::engines {

class ScopeCollector {
 public:
  ScopeCollector(const ParseSource& src, const FamilyRules& rules,
                 std::unordered_map<const void*, LocalScope>& scopes);
  void run(TSNode root);

  const ParseSource& src() const { return src_; }
  const FamilyRules& rules() const { return rules_; }
  // Binds `name` to `type` unless a binding showing a type came first.
  void bind(LocalScope& scope, const std::string& name, const std::string& type);
  // Every name an assignment target binds: tuples, lists and destructuring
  // patterns bind their parts; an attribute or subscript binds nothing.
  void bind_targets(LocalScope& scope, TSNode target, const std::string& type);
  // `{ a, b: c }` taken from a value of `whole`: each local holds the
  // member of its key (none where `whole` is empty).
  void bind_members(LocalScope& scope, TSNode pattern, const std::string& whole);
  // Binds the parameters a parameter list declares, with their types.
  void parameters(LocalScope& scope, TSNode params);
  // What a value shows it holds: a construction of a named type, what a
  // call returns, or the value of another name or member (`x = this.y`);
  // `scope` holds the locals a path may start from.
  std::string constructed_type(TSNode value, const LocalScope* scope = nullptr);
  // What a call of a path returns, written as the path and "()"; empty when
  // the callee is no path.
  std::string call_result(TSNode call, const LocalScope* scope);
  // Where nothing declares a local (Ruby, PHP), an assignment makes one
  // holding what its value shows; false when `node` is no assignment.
  bool bind_assignment(LocalScope& scope, TSNode node);
  // The type the `type` field of a declaration names; empty for none or for
  // `var`/`auto`.
  // `declarator` is the one of several names the owner declares, which may
  // add brackets of its own.
  std::string declared_type(TSNode owner, std::optional<TSNode> declarator = std::nullopt);

 private:
  LocalScope& open(TSNode node, const LocalScope* parent, std::optional<TSNode> parent_node,
                   std::optional<TSNode> grandparent, bool in_class_body);
  void visit(LocalScope& scope, TSNode node, std::optional<TSNode> owner);
  // constructed_type, one level down.
  std::string nested_value_type(TSNode value, const LocalScope* scope);
  std::string member_of_value(TSNode access, const LocalScope* scope);

  static constexpr int kMaxValueDepth = 8;

  const ParseSource& src_;
  const FamilyRules& rules_;
  std::unordered_map<const void*, LocalScope>& scopes_;
  int value_depth_ = 0;
};

}  // namespace quarno::engines
