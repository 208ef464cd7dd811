// Java's link rules: code in a class sees the class's members, and its
// bases', by their bare names. Its imports name packages and classes, not
// files: names are looked up across the tree (link_across_tree.cpp).

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

namespace {

class JavaLinkRules final : public LinkRules {
 public:
  bool sees_class_members_bare() const override { return true; }
};

}  // namespace

const LinkRules& java_link_rules() {
  static const JavaLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
