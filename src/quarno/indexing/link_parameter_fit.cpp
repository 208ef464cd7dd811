#include "quarno/indexing/link_parameter_fit.h"

#include <algorithm>

namespace quarno::indexing {

namespace {

bool is_array(std::string_view type) { return type.ends_with("[]"); }
std::string_view element_of(std::string_view array) { return array.substr(0, array.size() - 2); }

// The primitive a boxed type holds; empty for any other type.
std::string_view unboxed(const TypedLanguage& language, std::string_view type) {
  for (const auto& [primitive, boxes] : language.boxed) {
    if (boxes.count(type)) return primitive;
  }
  return {};
}

bool is_primitive(const TypedLanguage& language, std::string_view type) { return language.widens_to.count(type) != 0; }

}  // namespace

int typed_parameter_fit(const TypedLanguage& language, std::string_view parameter,
                        const std::vector<std::string>& argument) {
  if (argument.empty() || parameter.empty() || parameter[0] == '?') return kUnknownFit;
  const std::string_view given = argument[0];
  if (given == parameter) return kExactFit;
  if (parameter.size() > 1 && parameter.back() == '?') {
    // A nullable parameter (C#'s `int?`) takes null and what its type
    // takes, never as closely as the type itself.
    if (given == language.null_literal) return kConvertedFit;
    if (given.size() > 1 && given.back() == '?') {
      // One nullable value to another converts as the values they hold.
      return typed_parameter_fit(language, parameter.substr(0, parameter.size() - 1),
                                 {std::string(given.substr(0, given.size() - 1))});
    }
    const int fit = typed_parameter_fit(language, parameter.substr(0, parameter.size() - 1), argument);
    return fit == kExactFit ? kBaseFit : fit;
  }
  const bool string_given = language.string_names.count(given) != 0;
  if (string_given && language.string_names.count(parameter)) return kExactFit;
  if (given == language.null_literal) return is_primitive(language, parameter) ? kNoFit : kConvertedFit;
  if (given == language.function_literal) {
    const bool plain = is_primitive(language, parameter) || is_array(parameter) || language.top.count(parameter) ||
                       language.string_names.count(parameter) || unboxed(language, parameter).size();
    return plain ? kNoFit : kUnknownFit;
  }
  if (is_primitive(language, parameter)) {
    if (is_primitive(language, given)) return language.widens_to.at(given).count(parameter) ? kConvertedFit : kNoFit;
    const std::string_view held = unboxed(language, given);
    if (held == parameter) return kBaseFit;
    if (!held.empty() && language.widens_to.at(held).count(parameter)) return kConvertedFit;
    return kNoFit;  // an object passed as a plain value
  }
  if (is_primitive(language, given)) {
    if (language.boxed.at(given).count(parameter)) return kBaseFit;
    return language.top.count(parameter) || language.value_bases.count(parameter) ? kConvertedFit : kNoFit;
  }
  if (std::find(argument.begin() + 1, argument.end(), parameter) != argument.end()) return kBaseFit;
  if (language.top.count(parameter)) return kConvertedFit;
  if (is_array(given) != is_array(parameter)) return kNoFit;
  if (is_array(given)) {
    // Arrays of objects follow their elements; of primitives, only the same.
    const std::string_view want = element_of(parameter);
    const std::string_view have = element_of(given);
    if (is_primitive(language, want) || is_primitive(language, have)) return want == have ? kExactFit : kNoFit;
    // An array parameter is closer than Object, whatever its elements.
    const int element = typed_parameter_fit(language, want, {std::string(have)});
    if (element == kUnknownFit) return kUnknownFit;
    return element < 0 ? kNoFit : kBaseFit;
  }
  if (string_given) return language.string_bases.count(parameter) ? kConvertedFit : kNoFit;
  // Two object types whose kinship the tree does not show, unless every
  // type the argument's derives from is known.
  return argument.back() == kWholeAncestry ? kNoFit : kUnknownFit;
}

}  // namespace quarno::indexing
