#pragma once
// What differs by language family when references are linked. The evidence
// core (link_resolver.h) asks these; each family's rules live in a file of
// its own, link_rules_<family>.cpp: its module map (which stored file an
// import's module text names), the method names of its built-in types, how
// code sees a class's members. A family without a file of its own takes the
// defaults: no module map (names are looked up across the tree), no built-in
// names. A family's next rules (module maps read from its configuration
// files, receiver types, overloads) go into its file, with a hook here where
// the core has to ask.

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter_family.h"
#include "quarno/indexing/manifests.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

class LinkRules {
 public:
  virtual ~LinkRules() = default;

  // Whether the family's imports name files, which the module map below
  // resolves; where they do not, a name is looked up across the tree.
  virtual bool maps_modules_to_files() const { return false; }
  // The stored file a module text names, seen from the importing file; none
  // when it names no stored file (a package from outside the tree).
  virtual std::optional<std::string> resolve_module(std::string_view /*importing_path*/,
                                                    std::string_view /*module*/,
                                                    const PathExists& /*exists*/) const {
    return std::nullopt;
  }
  // The same, where the family's module map reads what the repository
  // declares (manifests.h); by default the map above, which reads none.
  virtual std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view module,
                                                    const PathExists& exists,
                                                    const Manifests& /*manifests*/) const {
    return resolve_module(importing_path, module, exists);
  }
  // Whether the family's module map reads files of this name as manifests,
  // and the facts it takes from one's text (see manifest_settings.h for
  // readers of the usual formats). Facts are kept with the file and handed
  // back through Manifests; only a change of them links the readers again.
  virtual bool reads_manifest(std::string_view /*file_name*/) const { return false; }
  virtual ManifestFacts read_manifest(std::string_view /*file_name*/, std::string_view /*text*/) const { return {}; }
  // A file of this extension marks its folder as a project's (C#'s
  // `.csproj`): the imports a file makes for every file of its project
  // (engines::PROJECT_WIDE_IMPORT), and those the project file declares
  // (read as a manifest: PROJECT_IMPORT facts), are each file's of the
  // project. A file is of the project of the nearest folder above it that
  // holds such a file; of the whole tree's where none does. Empty where the
  // family has no project files.
  virtual std::string_view project_file_extension() const { return {}; }
  // Types belong to packages (namespaces) that files share: imports name
  // types of packages, or their members, or open a package on demand
  // (link_packages.cpp). A package is the folders whose path ends with its
  // name, as files state it (Java), or, with namespaces_by_declaration, what
  // the declarations around a type name (C#).
  virtual bool maps_packages() const { return false; }
  virtual bool namespaces_by_declaration() const { return false; }
  // A call of a member a receiver's type lacks may reach a static method
  // whose first parameter is the receiver (`this T`).
  virtual bool has_extension_methods() const { return false; }
  // The packages every file sees without importing them (java.lang).
  virtual std::vector<std::string> implicit_packages() const { return {}; }
  // What a method of the language's own library returns, called on a value
  // of the library type `type` (empty when unknown), as a parameter type is
  // written: for a receiver of no type of the tree (Java's `intValue()`,
  // `Double.doubleToLongBits(...)`).
  virtual std::optional<std::string> library_result(std::string_view /*type*/, std::string_view /*method*/) const {
    return std::nullopt;
  }
  // Every type a type of the language's library (by its simple name) derives
  // from, nearer ones first; empty when the family does not list it.
  virtual std::vector<std::string> library_bases(std::string_view /*type*/) const { return {}; }
  // Where a family whose names are looked up across the tree declares a
  // namespaced name (`App\\Models\\User`), as a path without extension, by
  // what the repository declares (composer.json's PSR-4 prefixes); none
  // where the name's own segments are all the evidence.
  virtual std::optional<std::string> declared_path(std::string_view /*module*/,
                                                   const Manifests& /*manifests*/) const {
    return std::nullopt;
  }
  // The file a module declared without a body names (Rust's `mod paths;`
  // in src/main.rs is src/paths.rs or src/paths/mod.rs).
  virtual std::optional<std::string> declared_module_file(std::string_view /*declaring_path*/,
                                                          std::string_view /*name*/,
                                                          const PathExists& /*exists*/) const {
    return std::nullopt;
  }
  // A package's entry file (index.ts, __init__.py): the names it re-exports
  // count as found there.
  virtual bool is_package_entry(std::string_view /*file_name*/) const { return false; }
  // Only the variables a module declares are names in scope at its top: a
  // variable symbol it does not declare (an object literal's key) is found
  // by no bare name, and a name an import binds is the import's, whatever
  // symbol bears it (`const x = require('./x')`).
  virtual bool declares_module_names() const { return false; }
  // A call of a variable, field or property holding a value of a declared
  // type (a callback option, a field typed by a function type) is a call of
  // that holder, as the language's own tools name it; elsewhere it reads it.
  virtual bool calls_holders() const { return false; }
  // Whether a module imported whole stands for the one value it binds under
  // engines::DEFAULT_EXPORT_BIND, where it binds one (CommonJS
  // `module.exports = X`).
  virtual bool exports_one_value() const { return false; }
  // The module an import of `name` from `module` names when the module has
  // no member of that name (Python's `from pkg import sub`).
  virtual std::optional<std::string> submodule(const std::string& /*module*/, const std::string& /*name*/) const {
    return std::nullopt;
  }

  // Where the test framework finds the fixture a test's parameter names
  // (a local written "name(fixture)"), besides the test's own module:
  // modules by path, nearest first (Python's conftest.py files above).
  virtual std::vector<std::string> fixture_modules(std::string_view /*path*/) const { return {}; }

  // A method of the language's built-in containers and strings: a call of
  // one on a receiver the code does not show most likely reaches them, not a
  // namesake of the tree.
  virtual bool is_builtin_method(const std::string& /*name*/) const { return false; }
  // A method of values the language's library makes (a URI's `host`, a
  // template's `result`), where the tree's values are duck typed: a receiver
  // of no stated type calling one reaches no class of the tree, though the
  // file's own method of the name may still be meant.
  virtual bool is_library_method(const std::string& /*name*/) const { return false; }
  // Whether a class's methods may be defined outside any class (a
  // prototype's, `C.prototype.m = function`), in the file that calls them on
  // `this` from such functions.
  virtual bool defines_methods_outside_classes() const { return false; }
  // Whether a function or object value holds the members its module sets
  // on it (`Base.color = function`, `Base.cursor = {...}`), named under it.
  virtual bool values_hold_set_members() const { return false; }
  // Code inside a class sees the class's members (and its bases') by their
  // bare names.
  virtual bool sees_class_members_bare() const { return false; }
  // Code in a class nested in another sees the outer class's methods by
  // their bare names (Java's inner classes); where it does not (Ruby, whose
  // bare name calls a method of self), only the outer class's constants,
  // classes and modules.
  virtual bool nested_classes_see_outer_methods() const { return true; }
  // Code directly in a class body sees the class's names (a Python class
  // attribute's value); where a type's body holds no code (Go), the types its
  // fields name are never its members.
  virtual bool class_body_sees_members() const { return true; }
  // An import inside a function binds its name in that function only
  // (Python's `from .symbol import Dummy` in a method): code there sees it
  // before any name around, and code elsewhere sees the module's imports
  // before it.
  virtual bool imports_bind_in_their_scope() const { return false; }
  // An import inside a module written in the code binds its name in that
  // module (Rust's `mod unicode { use crate::re::Regex; }` beside a `mod
  // bytes` that imports another Regex), as an import inside a function does
  // where imports bind in their scope.
  virtual bool modules_hold_their_imports() const { return false; }
  // A member reached through a value of no stated type is guessed only
  // where one class (and those below it) defines the name in the whole
  // tree: where unrelated classes define it, the one a file happens to
  // import is no better than the others.
  virtual bool guesses_one_family_only() const { return false; }
  // A class's attribute is the first class's in its method resolution
  // order (Python's C3: the class, then its bases merged so that each comes
  // before its own bases, in the order written), not every base's.
  virtual bool follows_resolution_order() const { return false; }
  // A class's bases are named as code in its body sees names (Ruby's
  // `include` is a statement of the body), not as code around it.
  virtual bool reads_bases_inside_class() const { return false; }

  // Where a package is the folder its files share (Go): a bare name is one of
  // the package-level names of the file's folder, never a method, and a
  // type's methods may be declared in any file of its folder.
  virtual bool packages_are_folders() const { return false; }
  // How well a folder fits the path a package import names, by what the
  // repository declares: 0 when it does not; of the folders that fit, those
  // fitting best hold the package.
  virtual int package_fit(std::string_view /*import_path*/, std::string_view /*folder*/,
                          const Manifests& /*manifests*/) const {
    return 0;
  }
  // A file of a package that only its own package's files see (Go's tests).
  virtual bool is_package_test(std::string_view /*path*/) const { return false; }
  // A name read, not called, is a field, a constant or a type, never a
  // method: fields and methods of one name are two members (Java, Rust).
  virtual bool reads_fields_apart() const { return false; }
  // A class's constructors are members named after it (Java, C#): the
  // class's name inside it names the class, and `super(...)`/`this(...)`
  // (a call of "constructor" through super or self) reach them.
  virtual bool names_constructors_after_class() const { return false; }
  // A class's members of one name are its own and its ancestors' that no
  // declaration below overrides (methods of the same parameters), looked up
  // through the bases in the order written (a superclass before interfaces);
  // a field or type hides its ancestors'. A class whose first base is
  // outside the tree may have more from there.
  virtual bool inherits_in_order() const { return false; }
  // How well an argument fits a parameter declared of type `parameter` (as
  // written: "int", "Order", "String[]"; "?" for a type variable): below 0
  // when it cannot be passed, higher for a closer fit (the same type above a
  // base or a conversion), 0 when the types do not show whether it can.
  // `argument` holds the names the argument's type is known by, its own then
  // its ancestors'; empty when unknown.
  virtual int parameter_fit(std::string_view /*parameter*/, const std::vector<std::string>& /*argument*/) const {
    return 0;
  }
  // How many parameters a function written in place takes to be passed as
  // a parameter of a delegate type written with `type_arguments` ("<A,B>",
  // their count given): none where the type does not tell.
  virtual std::optional<std::size_t> delegate_parameters(std::string_view /*type*/,
                                                         std::size_t /*type_arguments*/) const {
    return std::nullopt;
  }
  // A module written in the code (not a file) holds methods that classes
  // mix in: it is searched like a class, and its code sees its includers'
  // methods by their bare names too.
  virtual bool modules_are_mixins() const { return false; }
  // A class or module may be opened again in other files: each definition
  // of the same qualified name adds to one class.
  virtual bool classes_reopen() const { return false; }
  // A bare name no import binds is first the file's own namespace's (PHP's
  // `new Helper` inside `namespace App\Util`), wherever its file sits.
  virtual bool names_own_namespace_first() const { return false; }
  // The member an object names its class by (Ruby's `obj.class`): what it
  // gives reaches the class's own methods. Empty where no member does.
  virtual std::string_view class_of_object() const { return {}; }
  // The name code in a type's body calls that type by (Rust's `Self`):
  // `Self::new()` and a method returning `Self` are the enclosing type's.
  // Empty where no name does.
  virtual std::string_view own_type_name() const { return {}; }
  // An impl block of a type declared elsewhere adds to that type (see
  // FileModel::impls): the two are one type's parts.
  virtual bool impls_extend_types() const { return false; }
  // A type's method may share its qualified name with the type's
  // implementations of traits' methods (Rust's own `fmt` beside
  // `Display::fmt`, `From<&str>::from` beside `From<i64>::from`).
  virtual bool methods_share_names_with_trait_impls() const { return false; }
  // Calling a type's name makes only a type of positional fields (Rust's
  // `Wrap(x)`, see FileModel::tuple_types), never one of named fields.
  virtual bool calls_make_tuple_types_only() const { return false; }
  // A path's first segment that names a module relative to the file, not a
  // value (Rust's `crate`, `super`): the rest is looked up as written.
  virtual bool is_module_path_head(std::string_view /*head*/) const { return false; }
  // The stored file a path's head stands for, seen from the file at
  // `path`, by what the repository declares: a package's name (Rust's
  // `regex::Regex` in the crate's tests: its src/lib.rs, whose names are the
  // crate's), the root of the package the file is in (`crate`), or a
  // module the file declares (`value` in `value::Value`).
  virtual std::optional<std::string> package_root(std::string_view /*head*/, std::string_view /*path*/,
                                                  const Manifests& /*manifests*/,
                                                  const PathExists& /*exists*/) const {
    return std::nullopt;
  }
  // A value's type lacking a member reaches it through what the type's
  // `deref` gives (Rust's auto-deref: a Document's `iter()` is its Table's);
  // a type's own members come first, its Deref target is no base.
  virtual bool derefs_to_target() const { return false; }
  // The method a value of a type the tree declares gives its elements by,
  // when a loop or an iterator's method takes them (Rust's `next`, whose
  // option holds `Iterator::Item`); empty where elements come only from
  // what the declarations state.
  virtual std::string_view element_method() const { return {}; }
  // The method a collection type the tree declares gives an iterator of its
  // elements by (Rust's `iter`, whose return states its Item), where the
  // type has no element method of its own.
  virtual std::string_view collection_method() const { return {}; }
  // The trait a value's index expression (`v[i]`) calls the method of, and
  // that method (Rust's `Index::index`): what a type's impl of it returns is
  // what indexing a value of the type gives. Empty where the language
  // indexes only its own collections.
  virtual std::string_view index_trait() const { return {}; }
  virtual std::string_view index_method() const { return {}; }
  // What a method of the language's collections gives an element of, as
  // suffixes of the collection to try in turn (Rust's `get(..)` an element,
  // "[]", else a map's value, "[][1]"), where the value's type declares
  // none of the name.
  virtual std::vector<std::string_view> library_method_elements(std::string_view /*name*/) const { return {}; }
  // A method of the language's library that gives the value it is called on,
  // or what the value holds (Rust's `clone()`, a cell's `borrow_mut()`, a
  // smart pointer's `deref()`), where the value's type declares none of
  // the name.
  virtual bool library_method_keeps_value(std::string_view /*name*/) const { return false; }
  // A method of the language's collections whose callback receives each
  // element as its first parameter (`xs.forEach((x) => ...)`), where the
  // value's type declares none of the name.
  virtual bool library_method_passes_elements(std::string_view /*name*/) const { return false; }
  // An import's path starts from a name in scope where the file is (a
  // module or item it declares or imports, `crate`, `super`, `self`) or
  // from another package (Rust's `use serde::ser`, which names nothing of
  // the tree), besides the packages the repository declares.
  virtual bool use_paths_start_in_scope() const { return false; }
  // A member reached through a receiver is a type's method, never a
  // function of a module (Rust's `x.f()`).
  virtual bool receivers_reach_methods_only() const { return false; }
  // A local holding what a call returns, where the index cannot follow the
  // call (a library method on a call chain), is as unknown as one the code
  // does not type: a call on it is guessed as on an untyped one, unless the
  // value is taken from a parameter. A type the code states names what it
  // means, in the tree or not (Rust).
  virtual bool guesses_through_unfollowed_calls() const { return false; }
  // A name every file sees without an import (Rust's prelude: `Result`,
  // `Option`, `Vec`): a namesake the tree declares elsewhere is not it.
  virtual bool is_prelude_name(std::string_view /*name*/) const { return false; }
  // A value whose type the code does not state may be of any class that
  // has the method called (Ruby): a call through one, or a bare call in a
  // class no scope resolves, reaches the tree's method of that name where
  // one class (and those below it) defines it.
  virtual bool duck_typed() const { return false; }
  // A class's methods on its own object are apart from its instances'
  // (Ruby's `def self.x`): a receiver that is the class reaches no instance
  // method the class itself defines.
  virtual bool class_methods_apart() const { return false; }
  // Generic types of one name and different arity are different types: a
  // reference names one with its arguments' count ("Task`1"), and the later
  // of two such declarations in a file bears it in its qualified name (see
  // engines::FamilyRules::type_arity); a name written without arguments is
  // the type that has none.
  virtual bool types_have_arity() const { return false; }
  // A field or property whose declared type bears its own name
  // (`MDToken MDToken { get; }`) leaves that name to the type wherever a
  // type may be meant: a member reached through it, a construction, a
  // declared type. Only a value read by the name is the member.
  virtual bool members_leave_names_to_their_types() const { return false; }
  // How many overloads a call links at most where its arguments leave them
  // all: past that, what the arguments are is too little known to tell
  // (`Add(obj.Attributes)` among thirty `Add` overloads), and none links.
  virtual std::size_t overloads_linked_at_most() const { return std::numeric_limits<std::size_t>::max(); }
};

// The facts a project file's imports are kept as (see
// project_file_extension): a namespace opened, a type whose static members
// are opened, and a type named by an alias ("A=N.T").
inline constexpr const char* PROJECT_IMPORT = "using";
inline constexpr const char* PROJECT_STATIC_IMPORT = "using static";
inline constexpr const char* PROJECT_ALIAS_IMPORT = "using alias";

const LinkRules& link_rules(engines::Family family);
const LinkRules& link_rules(std::string_view language);
// Every family's rules, the defaults last.
const std::vector<const LinkRules*>& every_link_rules();
// Whether some family reads a file of this path as a project file.
bool is_project_file(std::string_view path);

// Each family's rules, in its own file.
const LinkRules& python_link_rules();
const LinkRules& script_link_rules();
const LinkRules& java_link_rules();
const LinkRules& csharp_link_rules();
const LinkRules& ruby_link_rules();
const LinkRules& go_link_rules();
const LinkRules& php_link_rules();
const LinkRules& rust_link_rules();

}  // namespace quarno::indexing
