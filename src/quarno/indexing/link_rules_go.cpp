// Go's link rules: a package is a folder. Its files see each other's
// package-level names bare, and a type's methods may sit in any of them. An
// import names a package by its path, whose tail names the package's folder
// in the tree ("go/ast" is the folder go/ast, "example.com/shop/orders" the
// folder orders); the longest tail that names a folder holding the name
// looked up is the package.

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

namespace {

class GoLinkRules final : public LinkRules {
 public:
  bool class_body_sees_members() const override { return false; }
  bool packages_are_folders() const override { return true; }

  int package_fit(std::string_view import_path, std::string_view folder) const override {
    if (folder.empty() || import_path.size() < folder.size()) return 0;
    if (!import_path.ends_with(folder)) return 0;
    if (import_path.size() > folder.size() && import_path[import_path.size() - folder.size() - 1] != '/') return 0;
    return static_cast<int>(folder.size());
  }

  bool is_package_test(std::string_view path) const override { return path.ends_with("_test.go"); }
};

}  // namespace

const LinkRules& go_link_rules() {
  static const GoLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
