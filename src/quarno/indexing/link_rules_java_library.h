#pragma once
// The Java platform's own classes as overloads see them, where a value is of
// no type of the tree: what their methods return (`Double.doubleToLongBits(d)`,
// `it.next()`) and which types they derive from (a StringReader is a Reader).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarno::indexing {

// The result of `method` called on a value of the library type `type` (its
// simple name; empty when unknown), as a parameter type is written ("long",
// "String", "char[]"); "?" for a type variable's value (some object), "?[]"
// for an array of one. None where neither the pair nor the method's name
// alone tells.
std::optional<std::string> java_library_result(std::string_view type, std::string_view method);

// Every type a platform class or interface (by its simple name) derives
// from, nearer ones first, Object left out; empty for a type not listed.
const std::vector<std::string_view>& java_library_bases(std::string_view type);

}  // namespace quarno::indexing
