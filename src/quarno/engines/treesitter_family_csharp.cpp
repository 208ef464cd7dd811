// C#'s own reference and scope rules: methods, constructors, accessors,
// local functions and lambdas open scopes, member reads are recorded, and a
// bare name inside a type is a type use.

#include <string_view>

#include "quarno/engines/treesitter_family.h"

namespace quarno::engines {

namespace {

class CsharpRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "method_declaration" || type == "constructor_declaration" || type == "lambda_expression" ||
           type == "local_function_statement" || type == "accessor_declaration" ||
           type == "anonymous_method_expression";
  }

  bool reads_members() const override { return true; }
  bool names_types_in_annotations() const override { return true; }
};

}  // namespace

const FamilyRules& csharp_rules() {
  static const CsharpRules rules;
  return rules;
}

}  // namespace quarno::engines
