// Java's link rules: code in a class sees the class's members, and its
// bases', by their bare names, a superclass's before its interfaces'; a
// constructor is named after its class; an
// argument fits a parameter as Java converts values (widening, boxing).
// Files state their package; imports name packages, types and their static
// members (the package map is in link_across_tree.cpp). What the platform's
// own methods return is in link_rules_java_library.cpp.

#include "quarno/engines/treesitter.h"
#include "quarno/indexing/link_parameter_fit.h"
#include "quarno/indexing/link_rules.h"
#include "quarno/indexing/link_rules_java_library.h"

namespace quarno::indexing {

namespace {

const TypedLanguage& java_types() {
  static const TypedLanguage types{
      {{"byte", {"short", "int", "long", "float", "double"}},
       {"short", {"int", "long", "float", "double"}},
       {"char", {"int", "long", "float", "double"}},
       {"int", {"long", "float", "double"}},
       {"long", {"float", "double"}},
       {"float", {"double"}},
       {"double", {}},
       {"boolean", {}}},
      {{"byte", {"Byte"}},
       {"short", {"Short"}},
       {"char", {"Character"}},
       {"int", {"Integer"}},
       {"long", {"Long"}},
       {"float", {"Float"}},
       {"double", {"Double"}},
       {"boolean", {"Boolean"}}},
      {"Object"},
      {"Number", "Comparable", "Serializable", "Constable", "ConstantDesc"},
      {"String"},
      {"CharSequence", "Comparable", "Serializable", "Constable", "ConstantDesc"},
      "null",
      engines::FUNCTION_LITERAL_TYPE};
  return types;
}

class JavaLinkRules final : public LinkRules {
 public:
  bool maps_packages() const override { return true; }
  std::vector<std::string> implicit_packages() const override { return {"java.lang"}; }
  bool sees_class_members_bare() const override { return true; }
  bool names_constructors_after_class() const override { return true; }
  bool reads_fields_apart() const override { return true; }
  bool inherits_in_order() const override { return true; }
  std::optional<std::string> library_result(std::string_view type, std::string_view method) const override {
    return java_library_result(type, method);
  }
  std::vector<std::string> library_bases(std::string_view type) const override {
    const std::vector<std::string_view>& bases = java_library_bases(type);
    return {bases.begin(), bases.end()};
  }
  int parameter_fit(std::string_view parameter, const std::vector<std::string>& argument) const override {
    return typed_parameter_fit(java_types(), parameter, argument);
  }
};

}  // namespace

const LinkRules& java_link_rules() {
  static const JavaLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
