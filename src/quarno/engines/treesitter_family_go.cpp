// Go's own reference and scope rules: functions, methods (with their
// receiver) and function literals open scopes. Its declarations (`x := T{}`,
// `var x T`) and import specs are shapes the core reads.

#include <string_view>

#include "quarno/engines/treesitter_family.h"

namespace quarno::engines {

namespace {

class GoRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "function_declaration" || type == "method_declaration" || type == "func_literal";
  }
};

}  // namespace

const FamilyRules& go_rules() {
  static const GoRules rules;
  return rules;
}

}  // namespace quarno::engines
