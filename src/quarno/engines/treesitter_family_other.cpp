// Grammars without reference rules of their own (SQL and the markup and
// configuration formats): no scopes; a YAML alias (`*name`) uses the anchor
// it names.

#include <optional>
#include <string>
#include <string_view>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_reference_walker.h"

namespace quarno::engines {

namespace {

class OtherRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view /*type*/) const override { return false; }

  bool examine(ReferenceWalker& walker, TSNode node, const ReferenceFrame& /*own*/,
               const ReferenceFrame* /*parent*/) const override {
    if (walker.language() != "yaml" || node_type(node) != "alias") return false;
    std::optional<std::string> name = walker.engine().get_yaml_alias_name(node, walker.src());
    if (name) walker.record(std::move(*name), start_row(node) + 1, "call");
    return true;
  }
};

}  // namespace

const FamilyRules& other_rules() {
  static const OtherRules rules;
  return rules;
}

}  // namespace quarno::engines
