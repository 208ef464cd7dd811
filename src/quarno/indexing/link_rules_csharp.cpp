// C#'s link rules: code in a class sees the class's members, and its
// bases', by their bare names. Its `using` directives name namespaces, not
// files: names are looked up across the tree (link_across_tree.cpp).

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

namespace {

class CsharpLinkRules final : public LinkRules {
 public:
  bool sees_class_members_bare() const override { return true; }
};

}  // namespace

const LinkRules& csharp_link_rules() {
  static const CsharpLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
