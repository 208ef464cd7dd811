#pragma once
// What a PHP file's doc comments state about types where the code leaves
// them untyped, as PHP code conventionally writes them: `@var`, `@param`
// and `@return` name a class (`Foo`, `?Foo`, `Foo|null`), or a collection
// of them (`Foo[]`, `array<int, Foo>`, `list<Foo>`, `iterable<Foo>`).

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>

#include "quarno/engines/treesitter_node.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

// The class a doc type names: the first alternative that names one, as
// written without its namespace (`\App\Foo` is "Foo"); "Foo[]" for a
// collection of them; "self", "static" or "$this" as written.
std::optional<std::string> doc_class(std::string_view types);
// The doc comment right before a declaration or statement; empty if none.
std::string_view doc_before(TSNode node, const ParseSource& src);
// The class a doc comment's `@tag Type` names; with a `variable`, the tag
// naming it (`@param Foo[] $items`).
std::optional<std::string> tagged_class(std::string_view doc, std::string_view tag, std::string_view variable = {});
// The class a declaration's doc comment names with `@tag Type`.
std::optional<std::string> doc_type(TSNode declaration, const ParseSource& src, std::string_view tag);
// What a local holds by a doc type: an object of the class, or "[]Foo" for
// a collection of them.
std::string local_of_doc_class(const std::string& cls);
// `/** @var Foo $x */` before a statement: $x holds a Foo; without a name,
// the variable the next statement assigns.
void bind_documented_local(ScopeCollector& collector, LocalScope& scope, TSNode comment);

}  // namespace quarno::engines
