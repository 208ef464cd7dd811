// Java's link rules: code in a class sees the class's members, and its
// bases', by their bare names, a superclass's before its interfaces'; a
// constructor is named after its class; an
// argument fits a parameter as Java converts values (widening, boxing).
// Files state their package; imports name packages, types and their static
// members (the package map is in link_across_tree.cpp).

#include <unordered_map>

#include "quarno/engines/treesitter.h"
#include "quarno/indexing/link_parameter_fit.h"
#include "quarno/indexing/link_rules.h"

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

// Methods of java.lang and java.util.function whose name fixes what they
// return, whatever implements them.
const std::unordered_map<std::string_view, std::string_view>& library_results() {
  static const std::unordered_map<std::string_view, std::string_view> results{
      {"intValue", "int"},         {"longValue", "long"},       {"doubleValue", "double"},
      {"floatValue", "float"},     {"shortValue", "short"},     {"byteValue", "byte"},
      {"booleanValue", "boolean"}, {"charValue", "char"},       {"applyAsInt", "int"},
      {"applyAsLong", "long"},     {"applyAsDouble", "double"}, {"getAsInt", "int"},
      {"getAsLong", "long"},       {"getAsDouble", "double"},   {"getAsBoolean", "boolean"},
      {"hashCode", "int"},         {"equals", "boolean"},       {"toString", "String"},
      {"compareTo", "int"}};
  return results;
}

class JavaLinkRules final : public LinkRules {
 public:
  bool maps_packages() const override { return true; }
  std::vector<std::string> implicit_packages() const override { return {"java.lang"}; }
  bool sees_class_members_bare() const override { return true; }
  bool names_constructors_after_class() const override { return true; }
  bool inherits_in_order() const override { return true; }
  std::optional<std::string> library_result(std::string_view method) const override {
    const auto found = library_results().find(method);
    if (found == library_results().end()) return std::nullopt;
    return std::string(found->second);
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
