// Java's own reference and scope rules: methods, constructors and lambdas
// open scopes, member reads are recorded, and a method declaration's type is
// what its calls return.

#include <optional>
#include <string_view>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_reference_walker.h"

namespace quarno::engines {

namespace {

class JavaRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "method_declaration" || type == "constructor_declaration" || type == "lambda_expression" ||
           type == "compact_constructor_declaration";
  }

  bool reads_members() const override { return true; }

  void note_signature(ReferenceWalker& walker, TSNode node, std::string_view type) const override {
    if (type != "method_declaration") return;
    if (std::optional<TSNode> returns = child_by_field(node, "type")) walker.bind_value(returns->id, "()");
  }
};

}  // namespace

const FamilyRules& java_rules() {
  static const JavaRules rules;
  return rules;
}

}  // namespace quarno::engines
