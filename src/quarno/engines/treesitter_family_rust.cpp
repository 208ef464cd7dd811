// Rust's own reference and scope rules: functions and closures open scopes,
// and `Foo::new()` (any associated function called through a type) makes a
// Foo. Its use lists, paths and macros are shapes the core reads.

#include <optional>
#include <string>
#include <string_view>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

namespace {

class RustRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "function_item" || type == "closure_expression";
  }

  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* /*scope*/) const override {
    if (node_type(value) != "call_expression") return {};
    std::optional<TSNode> callee = child_by_field(value, "function");
    if (callee && node_type(*callee) == "scoped_identifier") {
      if (std::optional<TSNode> path = child_by_field(*callee, "path")) return dotted_path(*path, collector.src());
    }
    return {};
  }
};

}  // namespace

const FamilyRules& rust_rules() {
  static const RustRules rules;
  return rules;
}

}  // namespace quarno::engines
