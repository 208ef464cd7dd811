// PHP's own reference and scope rules: `$this` is the instance and
// `parent::` its parent, a `$variable` is always local (unknown unless an
// assignment shows what it holds), a plain `name` node is a bare name, and
// an assignment makes a local.

#include <optional>
#include <string>
#include <string_view>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_reference_walker.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

namespace {

class PhpRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "function_definition" || type == "method_declaration" ||
           type == "anonymous_function_creation_expression" || type == "anonymous_function" ||
           type == "arrow_function";
  }

  bool visit_local(ScopeCollector& collector, LocalScope& scope, TSNode node,
                   std::optional<TSNode> /*owner*/) const override {
    return collector.bind_assignment(scope, node);
  }

  bool reads_members() const override { return true; }

  bool is_identifier(std::string_view type) const override {
    return FamilyRules::is_identifier(type) || type == "name";
  }

  bool is_own_object(std::string_view type, std::string_view text) const override {
    return type == "variable_name" && text == "$this";
  }

  bool is_parent_object(TSNode node, const ParseSource& src) const override {
    return node_type(node) == "relative_scope" && node_bytes(node, src) == "parent";
  }

  std::optional<std::string> describe(const ReferenceWalker& walker, TSNode node, const LocalScope* scope,
                                      int /*depth*/) const override {
    if (node_type(node) != "variable_name") return std::nullopt;
    const std::string text = ts_node_child_count(node) <= 2 ? node_text(node, walker.src()) : std::string();
    std::optional<std::string> local = local_type(scope, text);
    return local && !local->empty() ? ":" + *local : "?";
  }
};

}  // namespace

const FamilyRules& php_rules() {
  static const PhpRules rules;
  return rules;
}

}  // namespace quarno::engines
