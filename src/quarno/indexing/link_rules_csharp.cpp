// C#'s link rules: code in a class sees the class's members, and its
// bases', by their bare names, a base class's before interfaces'; a
// constructor is named after its class; an argument fits a parameter as C#
// converts values (implicit numeric conversions, boxing to object). Types
// belong to the namespaces their declarations name; `using` opens them, and
// extension methods reach receivers of the type of their `this` parameter
// (link_packages.cpp). A project (a .csproj's folder) shares its files'
// `global using`s and its project file's `<Using>`s (link_projects.cpp).

#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarno/engines/treesitter.h"
#include "quarno/indexing/link_parameter_fit.h"
#include "quarno/indexing/link_rules_csharp_project.h"
#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

namespace {

const TypedLanguage& csharp_types() {
  static const TypedLanguage types{
      {{"sbyte", {"short", "int", "long", "float", "double", "decimal"}},
       {"byte", {"short", "ushort", "int", "uint", "long", "ulong", "float", "double", "decimal"}},
       {"short", {"int", "long", "float", "double", "decimal"}},
       {"ushort", {"int", "uint", "long", "ulong", "float", "double", "decimal"}},
       {"int", {"long", "float", "double", "decimal"}},
       {"uint", {"long", "ulong", "float", "double", "decimal"}},
       {"long", {"float", "double", "decimal"}},
       {"ulong", {"float", "double", "decimal"}},
       {"char", {"ushort", "int", "uint", "long", "ulong", "float", "double", "decimal"}},
       {"float", {"double"}},
       {"double", {}},
       {"decimal", {}},
       {"bool", {}}},
      {{"sbyte", {"SByte"}},
       {"byte", {"Byte"}},
       {"short", {"Int16"}},
       {"ushort", {"UInt16"}},
       {"int", {"Int32"}},
       {"uint", {"UInt32"}},
       {"long", {"Int64"}},
       {"ulong", {"UInt64"}},
       {"char", {"Char"}},
       {"float", {"Single"}},
       {"double", {"Double"}},
       {"decimal", {"Decimal"}},
       {"bool", {"Boolean"}}},
      {"object", "Object"},
      {"ValueType", "IComparable", "IFormattable", "IConvertible", "IEquatable"},
      {"string", "String"},
      {"IEnumerable", "IComparable", "ICloneable", "IConvertible", "IEquatable"},
      "null",
      engines::FUNCTION_LITERAL_TYPE};
  return types;
}

// Streams, readers and writers of the library, with every type each derives
// from (nearer first): the overloads taking one of them or another are told
// apart (`new Reader(new MemoryStream(..))` takes a Stream, no BinaryReader).
const std::unordered_map<std::string_view, std::vector<std::string>>& library_types() {
  static const std::vector<std::string> stream{"Stream", "MarshalByRefObject", "IDisposable", "IAsyncDisposable",
                                               "Object", "object"};
  static const std::vector<std::string> reader{"TextReader", "MarshalByRefObject", "IDisposable", "Object", "object"};
  static const std::vector<std::string> writer{"TextWriter", "MarshalByRefObject", "IDisposable", "IAsyncDisposable",
                                               "Object", "object"};
  static const std::unordered_map<std::string_view, std::vector<std::string>> table{
      {"MemoryStream", stream},   {"FileStream", stream},   {"BufferedStream", stream}, {"GZipStream", stream},
      {"DeflateStream", stream},  {"StringReader", reader}, {"StreamReader", reader},   {"StringWriter", writer},
      {"StreamWriter", writer}};
  return table;
}

constexpr std::string_view kProjectFile = ".csproj";

class CsharpLinkRules final : public LinkRules {
 public:
  std::vector<std::string> library_bases(std::string_view type) const override {
    const auto found = library_types().find(type);
    return found == library_types().end() ? std::vector<std::string>() : found->second;
  }
  // What every object's own methods return, whatever its type.
  std::optional<std::string> library_result(std::string_view /*type*/, std::string_view method) const override {
    if (method == "ToString") return "string";
    if (method == "GetType") return "Type";
    if (method == "GetHashCode") return "int";
    if (method == "Equals") return "bool";
    return std::nullopt;
  }
  bool maps_packages() const override { return true; }
  bool namespaces_by_declaration() const override { return true; }
  std::string_view project_file_extension() const override { return kProjectFile; }
  bool reads_manifest(std::string_view file_name) const override { return file_name.ends_with(kProjectFile); }
  ManifestFacts read_manifest(std::string_view /*file_name*/, std::string_view text) const override {
    return csharp_project_imports(text);
  }
  bool has_extension_methods() const override { return true; }
  bool sees_class_members_bare() const override { return true; }
  bool names_constructors_after_class() const override { return true; }
  bool inherits_in_order() const override { return true; }
  // Partial classes: each file's part adds to one class.
  bool classes_reopen() const override { return true; }
  bool types_have_arity() const override { return true; }
  bool members_leave_names_to_their_types() const override { return true; }
  std::size_t overloads_linked_at_most() const override { return 4; }
  int parameter_fit(std::string_view parameter, const std::vector<std::string>& argument) const override {
    return typed_parameter_fit(csharp_types(), parameter, argument);
  }
  // Action<A, B> takes (a, b) => ...; Func<A, B, R> also returns an R.
  std::optional<std::size_t> delegate_parameters(std::string_view type, std::size_t type_arguments) const override {
    if (type == "Action") return type_arguments;
    if (type == "Func" && type_arguments > 0) return type_arguments - 1;
    if (type == "Predicate") return 1;
    return std::nullopt;
  }
};

}  // namespace

const LinkRules& csharp_link_rules() {
  static const CsharpLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
