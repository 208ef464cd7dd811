#pragma once
// Whether an argument can be passed to a parameter, in languages of declared
// types with primitive values (Java, C#): one rule, a table per language
// (see LinkRules::parameter_fit for the scores).

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarno::indexing {

struct TypedLanguage {
  // each primitive -> the primitives it widens to without a cast
  std::unordered_map<std::string_view, std::unordered_set<std::string_view>> widens_to;
  // primitive -> the names of its boxed type
  std::unordered_map<std::string_view, std::unordered_set<std::string_view>> boxed;
  // what every value converts to (Object)
  std::unordered_set<std::string_view> top;
  // what a boxed primitive converts to besides its box (Number, Comparable)
  std::unordered_set<std::string_view> value_bases;
  // the string type's names and what it converts to; nothing else derives from it
  std::unordered_set<std::string_view> string_names;
  std::unordered_set<std::string_view> string_bases;
  std::string_view null_literal;
  // the type a function written in place (a lambda, a method reference) is
  // described as: it fits only a parameter of an interface or delegate type
  std::string_view function_literal;
};

// Ends an argument's names where they hold every type its type derives
// from: a parameter of any other object type cannot take it.
inline constexpr std::string_view kWholeAncestry = "*";

inline constexpr int kExactFit = 3;
inline constexpr int kBaseFit = 2;
inline constexpr int kConvertedFit = 1;
inline constexpr int kUnknownFit = 0;
inline constexpr int kNoFit = -1;

int typed_parameter_fit(const TypedLanguage& language, std::string_view parameter,
                        const std::vector<std::string>& argument);

}  // namespace quarno::indexing
