// Ruby's link rules: code in a class sees the class's methods, and its
// ancestors', by their bare names (implicit self). Its requires name load
// paths, not files of a module map: names are looked up across the tree
// (link_across_tree.cpp).

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

namespace {

class RubyLinkRules final : public LinkRules {
 public:
  bool sees_class_members_bare() const override { return true; }
};

}  // namespace

const LinkRules& ruby_link_rules() {
  static const RubyLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
