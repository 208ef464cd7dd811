#pragma once
// What differs by language family when references and local scopes are read.
// The walks, the records and the node shapes every grammar shares live in the
// core files (treesitter_references.cpp and its reference_* companions,
// treesitter_scopes.cpp, treesitter_imports.cpp); a family's own shapes live
// in its file, treesitter_family_<family>.cpp, behind this interface: a
// family's next rule goes into its own file, the core asks it at the points
// below. Each hook has a default that means "nothing of the family's own".

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter.h"
#include "quarno/engines/treesitter_node.h"

namespace quarno::engines {

// Grammars that share their reference rules.
enum class Family { python, script, java, csharp, go, rust, ruby, php, other };
Family family_of(std::string_view language);

struct LocalScope;       // treesitter_scopes.h
class ScopeCollector;    // treesitter_scope_collector.h
struct ReferenceFrame;   // treesitter_reference_walker.h
class ReferenceWalker;   // treesitter_reference_walker.h

class FamilyRules {
 public:
  virtual ~FamilyRules() = default;

  // ---- symbols (treesitter_symbols.cpp asks)

  // Whether a node is a symbol, where the family reads a declaration
  // otherwise than the shared kind table (whose answer is `table`): its kind
  // (none: no symbol), whether the declarations nested in it are named
  // under it, and whether a second declaration of its name is a symbol of
  // its own (a static field and an instance field of one name).
  struct DeclaredKind {
    std::optional<std::string_view> kind;
    bool encloses = true;
    bool repeats = false;
  };
  virtual DeclaredKind declared_kind(TSNode /*node*/, const ParseSource& /*src*/, const Ancestry& /*ancestry*/,
                                     std::optional<std::string_view> table) const {
    return {table};
  }

  // The type a declaration belongs to where the code declares it apart from
  // that type (a Go method and its receiver, a script's `Foo.bar = ...`): its
  // symbol is named under the type, as a member nested in it would be. None
  // for the shared shapes.
  virtual std::optional<std::string> declared_owner(TSNode /*node*/, const ParseSource& /*src*/,
                                                    const Ancestry& /*ancestry*/) const {
    return std::nullopt;
  }

  // The count of type parameters a type declaration declares, where types of
  // one name and different arity are different types (`Task` and `Task<T>`):
  // the later of two such declarations is named with its arity, and one
  // declared again with the same arity is another part of the same type.
  // None for any other node, or where the family has no such types.
  virtual std::optional<int> type_arity(TSNode /*node*/) const { return std::nullopt; }

  // ---- local scopes (treesitter_scopes.cpp asks)

  // Node types whose body is a scope of its own: functions, methods, lambdas,
  // blocks.
  virtual bool opens_scope(std::string_view type) const = 0;
  // Binds what the scope `node` opens receives besides its parameters, before
  // them: `parent` and `grandparent` are the node's (a decorated definition,
  // the arguments and call a callback is passed in).
  virtual void open_scope(ScopeCollector& /*collector*/, LocalScope& /*scope*/, TSNode /*node*/,
                          std::optional<TSNode> /*parent*/, std::optional<TSNode> /*grandparent*/,
                          bool /*in_class_body*/) const {}
  // A node inside a scope's body that binds names the family's own way; true
  // when the family read it (the shared declaration shapes are then skipped).
  virtual bool visit_local(ScopeCollector& /*collector*/, LocalScope& /*scope*/, TSNode /*node*/,
                           std::optional<TSNode> /*owner*/) const {
    return false;
  }
  // The path a declared type is read as where the family writes it its own
  // way (primitive and array types); none for the shared shapes.
  virtual std::optional<std::string> type_path(TSNode /*type*/, const ParseSource& /*src*/) const {
    return std::nullopt;
  }
  // What a value no shared shape covers holds (see LocalScope): mostly what a
  // call of the family's own form makes. Empty when unknown.
  virtual std::string constructed_type(ScopeCollector& /*collector*/, TSNode /*value*/,
                                       const LocalScope* /*scope*/) const {
    return {};
  }

  // ---- references (the reference walker asks)

  // Python and the script languages pass and store modules, classes and
  // functions like any value: every name read is recorded, and a local that
  // holds another name holds what that name stands for. Elsewhere only an
  // argument is read (a callable passed on).
  virtual bool names_are_values() const { return false; }
  // Where names are no values, a local set to a bare name that is no local
  // holds what that name holds: a field or property of the class around
  // (C#'s `var table = ParamTable;`), types being no values there.
  virtual bool bare_names_hold_members() const { return false; }
  // A member read that is not called (`x.attr`) is recorded.
  virtual bool reads_members() const { return false; }
  // Where names are no values (see names_are_values), a bare name read
  // anywhere, not only passed as an argument, is recorded: a field or a
  // constant read by its name (Java).
  virtual bool reads_bare_names() const { return false; }
  // A bare name inside an annotation is a type use.
  virtual bool names_types_in_annotations() const { return false; }
  // A parameter's default value is made once, where the function is defined
  // (Python), not at each call: it is code of the scope around the function.
  virtual bool makes_defaults_where_defined() const { return false; }
  // A call records what its arguments are known to be (see
  // ReferenceInfo::arguments): overloads are told apart by them.
  virtual bool reads_call_arguments() const { return false; }
  // What a call's arguments are known to be where the family reads them its
  // own way; none where the shared reading above holds.
  virtual std::optional<std::string> call_arguments(const ReferenceWalker& /*walker*/, TSNode /*call*/,
                                                    const LocalScope* /*scope*/) const {
    return std::nullopt;
  }
  // A declaration's type is what a field holds, whatever value it starts
  // with (`Map m = new HashMap()` holds a Map).
  virtual bool declared_type_hides_value() const { return false; }
  // Node types of a bare name.
  virtual bool is_identifier(std::string_view type) const {
    return type == "identifier" || type == "shorthand_property_identifier";
  }
  // The instance a method runs on, written as a name of the family's own
  // (Python `self`/`cls`, PHP `$this`); this/self nodes are shared.
  virtual bool is_own_object(std::string_view /*type*/, std::string_view /*text*/) const { return false; }
  // The parent a class derives from, written the family's own way (Python
  // `super()`, PHP `parent::`); super/base nodes are shared.
  virtual bool is_parent_object(TSNode /*node*/, const ParseSource& /*src*/) const { return false; }

  // The family's own node rules, tried after calls, imports and type uses and
  // before member reads and names; true when the node is done.
  virtual bool examine(ReferenceWalker& /*walker*/, TSNode /*node*/, const ReferenceFrame& /*own*/,
                       const ReferenceFrame* /*parent*/) const {
    return false;
  }
  // A bare name that is no type use: true when the family recorded it (or
  // knows it names nothing).
  virtual bool examine_identifier(ReferenceWalker& /*walker*/, TSNode /*node*/, const ReferenceFrame& /*own*/,
                                  const ReferenceFrame* /*parent*/) const {
    return false;
  }
  // A call of the family's own shape: true when recorded.
  virtual bool record_call(ReferenceWalker& /*walker*/, TSNode /*call*/, const ReferenceFrame* /*parent*/) const {
    return false;
  }
  // A call of a bare name with a meaning of its own in the family (Python
  // `super()`, `cls()`; JavaScript `require()`): true when done.
  virtual bool record_bare_call(ReferenceWalker& /*walker*/, TSNode /*call*/, TSNode /*callee*/,
                                const ReferenceFrame* /*parent*/) const {
    return false;
  }
  // A receiver written the family's own way (see ReferenceInfo::qualifier);
  // none for the shared shapes.
  virtual std::optional<std::string> describe(const ReferenceWalker& /*walker*/, TSNode /*node*/,
                                              const LocalScope* /*scope*/, int /*depth*/) const {
    return std::nullopt;
  }
  // The type a declaration states where no type reference of it names the
  // type for the linker: a primitive ("int"), an array ("Order[]", "int[]",
  // "?[]" of a type variable), a type variable by its bound. None for a type
  // its references name (see ReferenceWalker::bind_declared_type).
  virtual std::optional<std::string> stated_type(TSNode /*type*/, const ParseSource& /*src*/) const {
    return std::nullopt;
  }
  // The array a declarator or parameter makes of its declaration's type by
  // brackets after its own name (`byte buf[]`, `String args[]`); none where
  // it has none.
  virtual std::optional<std::string> declarator_array(TSNode /*declarator*/, TSNode /*type*/,
                                                      const ParseSource& /*src*/) const {
    return std::nullopt;
  }
  // What a declaration's signature binds besides its return_type field (see
  // ReferenceInfo::binds).
  virtual void note_signature(ReferenceWalker& /*walker*/, TSNode /*node*/, std::string_view /*type*/) const {}
  // The names an import node of the family's own shape brings in; none for
  // the shared shapes (treesitter_imports.cpp).
  virtual std::optional<std::vector<ImportedName>> import_names(TSNode /*node*/, const ParseSource& /*src*/) const {
    return std::nullopt;
  }
};

const FamilyRules& family_rules(Family family);

// Each family's rules, in its own file.
const FamilyRules& python_rules();
const FamilyRules& script_rules();
const FamilyRules& java_rules();
const FamilyRules& csharp_rules();
const FamilyRules& go_rules();
const FamilyRules& rust_rules();
const FamilyRules& ruby_rules();
const FamilyRules& php_rules();
const FamilyRules& other_rules();

// The types a Go type spec embeds (struct fields without a name, interfaces
// an interface lists): its bases.
std::vector<HeritageName> go_embedded_types(TSNode spec, const ParseSource& src);

}  // namespace quarno::engines
