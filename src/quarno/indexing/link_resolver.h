#pragma once
// The evidence core of link resolution (see edge_resolution.h for the rules
// it follows): one resolver per file, whose lookups are split by concern:
//   edge_resolution.cpp    reading the tree (with the keys of what was read),
//                          and the rule each reference kind links by
//   link_lookup.cpp        names in scope, through imports and modules, and
//                          what assignments bind
//   link_classes.cpp       bases, inherited members, overrides, properties
//   link_paths.cpp         receivers written as paths and values
//   link_duck_typing.cpp   receivers of no stated type
//   link_overloads.cpp     which overloads a call's arguments fit
//   link_across_tree.cpp   names where a language's modules map to no file
//   link_folder_packages.cpp  packages that are folders (Go)
//   link_packages.cpp      names by package or namespace (Java, C#)
//   link_projects.cpp      imports a project's files make for all of them (C#)
// What differs by language family (module maps, built-in method names, how
// a class's members are seen) is asked of link_rules.h.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarno/engines/treesitter_family.h"
#include "quarno/indexing/edge_resolution.h"
#include "quarno/indexing/link_inputs.h"
#include "quarno/indexing/link_rules.h"
#include "quarno/indexing/tree_view.h"

namespace quarno::indexing {

using Symbols = std::vector<const SymbolInfo*>;

// How deep a lookup follows re-exports, aliases and bases before it gives up
// (cycles of imports or of assignments end there too).
inline constexpr int kMaxDepth = 16;
// A member reached through something unknown links only when the file or its
// imports define this few callables of that name.
inline constexpr std::size_t kMaxUnknownTargets = 1;
// Where a language does not map modules to files, a name found across the
// tree links when the best evidence leaves this few.
inline constexpr std::size_t kMaxGlobalTargets = 2;

// What a name or path stands for.
struct Entity {
  enum class Kind { none, module, symbols, instance, package };
  Kind kind = Kind::none;
  const FileModel* file = nullptr;  // module; package: the file importing it
  Symbols symbols;                  // definitions, or the classes of an instance
  bool dispatch = false;            // instance: a member may be overridden below
  std::string package;              // package: its import path
  static Entity of_module(const FileModel* f) {
    Entity e;
    e.kind = f ? Kind::module : Kind::none;
    e.file = f;
    return e;
  }
  static Entity of_symbols(Symbols s) {
    Entity e;
    e.kind = s.empty() ? Kind::none : Kind::symbols;
    e.symbols = std::move(s);
    return e;
  }
  static Entity of_instance(Symbols classes, bool dispatch) {
    Entity e;
    e.kind = classes.empty() ? Kind::none : Kind::instance;
    e.symbols = std::move(classes);
    e.dispatch = dispatch;
    return e;
  }
  // A package whose files are the files of a folder, named by an import.
  static Entity of_package(const FileModel* importer, std::string path) {
    Entity e;
    e.kind = Kind::package;
    e.file = importer;
    e.package = std::move(path);
    return e;
  }
  bool empty() const { return kind == Kind::none; }
};

inline void add_unique(Symbols& into, const SymbolInfo* s) {
  if (std::find(into.begin(), into.end(), s) == into.end()) into.push_back(s);
}

// The segments of a dotted path, empty ones included.
std::vector<std::string> split_path(const std::string& path);
// Whether a path goes through a parameter of a function ("(j)"), as the
// type stated where the function is written gives it; whether a qualifier
// is such a parameter itself (":Link(0)", ":make()(1)").
bool names_parameter(const std::string& path);
bool is_stated_parameter(const std::string& qualifier);

class Resolver {
 public:
  Resolver(const TreeView& view, const FileModel& own);
  FileLinks run(std::string_view record);

 private:
  struct Targets {
    std::vector<std::int64_t> ids;
    // Properties a call reads: it calls what their getters return.
    std::vector<std::int64_t> read_ids;
    bool keep_pending = true;
  };

  // ---- reading the tree, with the keys of what was read (edge_resolution.cpp)
  const FileModel* model_of(std::int64_t file_id);
  const FileModel* model_at(const std::string& path);
  bool exists(const std::string& path);
  SymbolList named(const std::string& name);
  // Whether any symbol of the tree bears a name, which only its first
  // coming or its last going changes.
  bool bears_name(const std::string& name);
  // The stored manifests, as module maps read them (manifests.h).
  const ManifestFacts* manifest_at(const std::string& path);
  std::vector<std::string> manifests_named(std::string_view file_name);
  const FileModel* home_of(const SymbolInfo* s) { return model_of(s->file_id); }
  // What a lookup reads of another file under one name, or of its imports
  // as a whole (the resolved file's own are read again with every write).
  void read_name(const FileModel& f, std::string_view name);
  void read_imports(const FileModel& f);
  // The symbol standing for a file: which one it is changes with the file's
  // symbols (a file that comes to define something has a module).
  const SymbolInfo* module_symbol_of(const FileModel& f);

  // ---- the reference rules (edge_resolution.cpp)
  // Whether a symbol's file is of this file's family (language); read off
  // the file's place, not the file.
  bool same_family(const SymbolInfo* s);
  bool same_language(const SymbolInfo* s);
  std::vector<std::int64_t> ids_where(const Symbols& symbols, bool (*keep)(std::string_view));
  std::vector<std::int64_t> unknown_receiver(const std::string& name, std::int64_t source_id, bool own_object);
  const SymbolInfo* receiver_variable(const StoredReference& ref);
  // The same for a variable read or called by its bare name.
  const SymbolInfo* bare_variable(const StoredReference& ref);
  // The variable or constant the file declares at module level under `name`.
  const SymbolInfo* module_variable(const std::string& name);
  Targets resolve_import(const StoredReference& ref);
  Targets resolve(const StoredReference& ref, const SymbolInfo& source);
  // What `super().name` reaches where the family follows a resolution
  // order: the first class after the own one's that defines the name.
  Symbols next_in_order(const StoredReference& ref, const SymbolInfo& source);

  // ---- names in scope, imports and modules (link_lookup.cpp)
  Entity member_in(const FileModel& f, const std::string& scope_fqn, const std::string& name, int depth);
  Entity assigned_value(const FileModel& f, const std::string& fqn, int depth);
  Entity follow_assignments(const FileModel& f, const std::string& fqn, int depth);
  bool also_made_by_call(const FileModel& f, const std::vector<const StoredReference*>& bindings,
                         const StoredReference& alias, int depth);
  Entity entity_of(const FileModel& f, const StoredReference& ref, const SymbolInfo& source, int depth);
  // `value`: the name is read as a value, where no type is meant (see
  // LinkRules::members_leave_names_to_their_types).
  Entity lookup(const FileModel& f, const SymbolInfo* from, const std::string& name, int depth, bool value = false);
  Entity lookup_written(const FileModel& f, const SymbolInfo* from, const std::string& name, int depth,
                        bool value = false);
  // Of the types `e` holds, those of the arity a reference writes ("`1",
  // "" for none; see LinkRules::types_have_arity).
  Entity of_arity(Entity e, std::string_view arity);
  bool has_arity(const Entity& e, std::string_view arity);
  std::string arity_of(const SymbolInfo* s);
  Entity one_part_each(Entity e);
  Entity through_imports(const FileModel& f, const std::string& name, int depth);
  // What the imports written inside `function` (or a module written in the
  // code) bind under `name` (see LinkRules::imports_bind_in_their_scope and
  // modules_hold_their_imports), whether a scope's imports bind there, and
  // whether an import is one such.
  Entity imported_in(const FileModel& f, const SymbolInfo* function, const std::string& name, int depth);
  bool holds_imports(const FileModel& f, const SymbolInfo* scope);
  bool in_function(const FileModel& f, const StoredReference& ref);
  const FileModel* module_file(const FileModel& f, const std::string& module);
  // The file a name of `f` comes from through the imports that re-export it
  // (`from .cache import cacheit`): `f` itself where no import of it binds the name.
  const FileModel* reexported_from(const FileModel& f, std::string name);
  const Entity& code_module_at(const FileModel& f, const std::string& path, int depth);
  Entity import_entity(const FileModel& f, const StoredReference& ref, int depth);
  bool imports_from_outside(const FileModel& f, const StoredReference& ref, int depth);
  Entity module_member(const FileModel& m, const std::string& name, int depth);
  Entity top_level(const FileModel& f, const std::string& name, int depth, bool bare);
  Entity module_value(const Entity& e, int depth);

  // ---- classes (link_classes.cpp)
  Symbols bases_of(const SymbolInfo* cls, int depth);
  // What a generic type alias written as another (`type Op<A> =
  // Unary<Source<A>>`) binds under `suffix` where that one binds it to its
  // own type parameter (engines::TYPE_ARGUMENT_BIND): the type argument the
  // alias gives there.
  Entity passed_argument(const SymbolInfo* alias, const std::string& suffix, int depth);
  Symbols inherited_member(const Symbols& classes, const std::string& name, int depth);
  // A class's method resolution order (see LinkRules::follows_resolution_order);
  // empty where its bases admit none. `known` keeps each ancestor's.
  Symbols resolution_order(const SymbolInfo* cls, int depth,
                           std::unordered_map<std::int64_t, Symbols>& known);
  // The members named `name` of the first class from `order[from]` on that
  // defines one.
  Symbols first_in_order(const Symbols& order, std::size_t from, const std::string& name);
  Symbols ancestry_members(const Symbols& classes, const std::string& name, int depth);
  Symbols ordered_members(const Symbols& classes, const std::string& name, int depth);
  Symbols subclasses_of(const SymbolInfo* cls, int depth);
  // Whether `cls` is `base` or derives from it.
  bool derives_from(const SymbolInfo* cls, const SymbolInfo* base, int depth);
  SymbolList based_on(std::string_view name);
  Symbols class_members(const Symbols& classes, const std::string& name, int depth, bool dispatch);
  Entity class_member(const Symbols& classes, const std::string& name, int depth, bool dispatch);
  Entity member_of_classes(const Symbols& classes, const std::string& name, int depth, bool dispatch);
  Entity assigned_attribute(const Symbols& classes, const std::string& name, int depth);
  const SymbolInfo* enclosing_class(const FileModel& f, const SymbolInfo* from);
  Symbols constructors_of(const SymbolInfo* cls);
  std::string_view anonymous_body(const SymbolInfo* s);
  Symbols anonymous_bases(const FileModel& f, const SymbolInfo* s, int depth);
  void prefer_own_body(Symbols& symbols, const SymbolInfo& from);
  // Of a type's methods sharing one qualified name with a trait's method
  // (see LinkRules::methods_share_names_with_trait_impls), a call in one of
  // them reaches another, a call reaching two the first, and a call
  // reaching more reaches none the code tells. Through the type's name
  // (`through_type`), its own function goes before its trait impls'.
  void drop_trait_namesakes(Symbols& symbols, const SymbolInfo& from, bool through_type);
  // A class, or a module written in the code where modules are mixins.
  bool holds_members(const FileModel& home, const SymbolInfo* s) const;
  // A class and, where classes reopen, its definitions in other files.
  Symbols reopenings(const SymbolInfo* cls);
  Symbols impl_parts(const FileModel& home, const SymbolInfo* cls);
  // The type of the tree an impl for a reference to it names (`impl
  // IntoIterator for &'a SparseSet`): of several types of the name, the one
  // the impl's file imports; none where that does not tell.
  const SymbolInfo* referred_type(const SymbolInfo* impl);
  bool is_property(const SymbolInfo* s);
  // Whether a field or property is declared of a type bearing its own name.
  bool typed_by_own_name(const SymbolInfo* s);
  // Whether a method is defined on its class's own object (see
  // FileModel::class_methods), and whether code in `from` runs there (a
  // class method, or the class body).
  bool is_class_method(const SymbolInfo* s);
  bool on_class_side(const SymbolInfo* from);
  // Of the methods a receiver reaches under one name, those of its side: an
  // instance reaches no class method; the class itself reaches its class
  // methods before its instances' (which a module's own functions may be).
  void keep_side(Symbols& found, bool class_side);
  // Of the methods a class's name reaches, none an interface above it
  // declares: a class inherits no static of its interfaces, and through its
  // name only statics are called. An interface's name reaches them all.
  void drop_interface_statics(Symbols& found, const Symbols& classes);
  Symbols includers_member(const SymbolInfo* mixin, const std::string& name, int depth);
  // The innermost module around `from` that classes mix in, if any.
  const SymbolInfo* enclosing_mixin(const FileModel& f, const SymbolInfo* from);

  // ---- values of no stated type (link_duck_typing.cpp)
  // The tree's methods of `name` such a value reaches (see
  // LinkRules::duck_typed): those of the one class that every other class
  // defining the name is, reopens or derives from; none where unrelated
  // classes define it.
  Symbols duck_methods(const std::string& name, std::int64_t source_id);
  // What a call through a receiver the code does not type reaches: the
  // callable unknown_receiver finds, else the duck_receiver's.
  std::vector<std::int64_t> untyped_receiver(const StoredReference& ref, bool own_object);
  // Whether values are duck typed and no built-in or library value has a
  // method of the name.
  bool duck_name(const std::string& name) const;
  // The duck_methods a call reaches through a receiver that is a value.
  std::vector<std::int64_t> duck_receiver(const StoredReference& ref);
  // The duck_methods a bare call in a class or mixin reaches where no scope
  // holds the name, but none of a class around the code's own.
  std::vector<std::int64_t> duck_bare_call(const StoredReference& ref, const SymbolInfo& source);
  // Whether a receiver written so is a value the code does not type, not a
  // constant the tree lacks (`File.basename`, `Time.now.to_i`).
  static bool untyped_value(std::string_view qualifier);

  // ---- paths and values (link_paths.cpp)
  Entity path_entity(const FileModel& f, const SymbolInfo& from, const std::string& qualifier, int depth);
  Entity as_value(Entity e);
  Entity old_style_instance(const Entity& named, const Entity& value);
  Entity expression(const FileModel& f, const SymbolInfo& from, const std::string& path, int depth);
  Entity segment(const Entity& e, const std::string& part, int depth);
  // The segments of a path from `from` on, each a member of the one before;
  // the callback of a library method that passes a collection's elements
  // (see LinkRules::library_method_passes_elements) receives an element of
  // the segment before it.
  Entity segments(Entity e, const std::vector<std::string>& parts, std::size_t from, int depth);
  Entity apply_suffix(const Entity& e, const std::string& suffix, int depth);
  // Whether every callable of `member` is declared to return the type of the
  // object it is called on (engines::RECEIVER_TYPE).
  bool returns_receiver(const Entity& member);
  Entity member_of(const Entity& e, const std::string& name, int depth, bool final_member);
  // What a value indexed gives (engines::INDEXED_MEMBER; link_index_expressions.cpp).
  Entity indexed(const Entity& e, int depth);
  Entity class_of(const Entity& object, int depth);
  // What the test framework passes to a test's parameter `name`: what the
  // fixture of that name gives.
  Entity fixture(const FileModel& f, const std::string& name, int depth);

  // ---- overloads (link_overloads.cpp)
  // Of the callables a call reaches, those its arguments fit (see
  // engines::ReferenceInfo::arguments).
  Symbols overloads(const Symbols& candidates, const std::string& arguments, const SymbolInfo& from, int depth);
  // Of the functions of one name a call reaches where a type's trait impls
  // share its methods' names (`From<&str>::from` beside `From<String>::from`),
  // those its arguments fit; what is no function (a variant, a field) stays.
  // Where the call must be `told` (a conversion the code does not name), none
  // unless the arguments fit one best.
  void keep_fitting_namesakes(Symbols& symbols, const std::string& arguments, const SymbolInfo& from,
                              bool told = false);
  // Of the methods a call reaches, those of as many type parameters as the
  // call names type arguments, where its form ("`2") says it names some;
  // else those whose type parameters its arguments can give.
  void keep_written_arity(Symbols& methods, const std::string& form);
  // Of the declarations a call from `from` at `line` reaches, none only
  // another build than the default compiles (see FileModel::unbuilt),
  // unless the call is such code itself.
  void keep_built(Symbols& declarations, const SymbolInfo& from, int line);
  std::vector<std::string> argument_type(const std::string& entry, const SymbolInfo& from, int depth);
  std::optional<std::string> declared_type_name(const std::string& entry, const SymbolInfo& from, int depth);
  Entity code_module_member(const Symbols& symbols, const std::string& name, int depth);
  Entity set_member(const Symbols& symbols, const std::string& name, int depth);

  // ---- languages whose modules do not map to files (link_across_tree.cpp)
  Entity across_tree(const FileModel& f, const std::string& name, const std::string& module, int depth);
  // The root module of the package a path's head names (see
  // LinkRules::package_root); none when it names none of the tree's.
  Entity package_root(const FileModel& f, const std::string& head);
  // What a path from such a root names (`regex::Regex`, `crate::value::Value`),
  // written with "::" or ".": each segment a member of the one before; none
  // where the head is no root or a segment is not found.
  Entity from_package_root(const FileModel& f, const std::string& path, int depth);
  // The macros a call `name!` in the resolved file may run: where the call
  // names the files declaring what it sees (`homes`, one a line), their
  // macros of the name; else its own file's, else its directory's, else the
  // tree's, while that leaves a few.
  Symbols macros_named(const std::string& name, const std::string& homes);
  // A name written from the root namespace (PHP's `\Foo`, `\App\Foo`; a
  // qualifier "\" or "\App"): the top-level definitions of that name in
  // the files declaring that namespace. Empty for any other qualifier.
  Symbols rooted(const std::string& qualifier, const std::string& name);
  // A path from the root naming a class, maybe followed by members of it
  // ("\App.Foo.make()").
  Entity rooted_path(const std::string& path, int depth);

  // ---- packages that are folders (link_folder_packages.cpp)
  Symbols package_level(const std::string& name, const std::function<bool(const FilePlace&)>& in_package);
  Entity bound_in_folder(std::string_view folder, const std::string& name,
                         const std::function<bool(const FilePlace&)>& in_package, int depth);
  Entity folder_member(const FileModel& f, const std::string& name);
  Entity folder_value(const FileModel& f, const std::string& name, int depth);
  Entity package_member(const Entity& package, const std::string& name, int depth);
  Symbols members_beside(const SymbolInfo* type, const FileModel& home, const std::string& name);
  std::vector<std::string> package_folders(const FileModel& importer, const std::string& import_path);
  // The files of the package an import path names, each as its module.
  Symbols package_files(const FileModel& importer, const std::string& import_path);
  // ---- packages and namespaces (link_packages.cpp)
  Entity package_lookup(const FileModel& f, const std::string& name, const std::string& module, int depth);
  Entity package_path(const FileModel& f, const std::string& path, int depth);
  Symbols package_types(const FileModel& f, const std::string& package, const std::string& name);
  std::optional<std::string> declared_namespace(const FileModel& home, const SymbolInfo* s);
  const SymbolInfo* enclosing(const FileModel& home, const SymbolInfo& s);
  std::optional<std::string> declared_by(const FileModel& home, const SymbolInfo* ns);
  Symbols namespace_declarations(const std::string& ns);
  std::vector<std::string> own_packages(const FileModel& f);
  std::string opened_namespace(const FileModel& f, const std::string& written);
  const std::vector<std::string>& opened_namespaces(const FileModel& f);
  bool sees_package(const FileModel& f, const std::string& ns);
  Symbols extension_methods(const std::string& name, const std::string& receiver, const SymbolInfo& from);
  // `Trait::name(x, ..)` through a trait the tree does not define: the
  // method of that trait's impl for x's type (see
  // LinkRules::methods_share_names_with_trait_impls); none where x's type is
  // unknown or two impls have the method.
  Symbols trait_path_call(const StoredReference& ref, const SymbolInfo& from);
  // ---- imports for a whole project (link_projects.cpp)
  struct Project {
    std::string folder;                   // "" for the whole tree
    std::vector<std::string> files;       // its project files (none for the whole tree)
  };
  // What the files of a project import for each of them, and the project
  // file declares: namespaces and types opened, names bound (by an alias).
  struct ProjectImports {
    std::vector<std::string> opened;
    std::unordered_map<std::string, std::vector<const StoredReference*>> bound;
  };
  // The project a file at `path` is of.
  const Project& project_of(std::string_view path);
  const ProjectImports& project_imports(const FileModel& f);
  // The imports binding `name` in file `f`: its own, else its project's;
  // null where none does.
  const std::vector<const StoredReference*>* imports_binding(const FileModel& f, const std::string& name);

  const TreeView& view_;
  const FileModel& own_;
  engines::Family family_;
  const LinkRules& rules_;  // of the file's own language
  bool files_mapped_;
  // The keys read: most are read many times over, so they are gathered by
  // hash and sorted once, as the file's links are made.
  std::unordered_set<std::string> inputs_;
  Manifests manifests_;
  // Where each module a file names is found, asked once per file: a file
  // names a module again with each use of what it imports. What finding it
  // read is among the keys from the first time on.
  std::unordered_map<const FileModel*, std::unordered_map<std::string, std::optional<std::string>>> module_paths_;
  // What the assignments of a name make, by file, then name and depth: a
  // file follows the same names again with each use. Kept only for what was
  // followed outside a walk of a class's ancestry or descendants, whose
  // unfinished class reads as having none meanwhile.
  std::unordered_map<const FileModel*, std::unordered_map<std::string, Entity>> assigned_;
  // How well each folder fits each import path the file's names go through
  // (package_fit), by import path, then folder.
  std::unordered_map<std::string, std::unordered_map<std::string_view, int>> package_fits_;
  // The package-level symbols of each name a file looks up among its
  // package's files (by the file looking, then name), and through each
  // import path (by path, then name): a file writes the same names ("int",
  // "fmt.Sprintf") again and again, each a walk over the tree's symbols of
  // that name. What the walk read is among the keys from the first time on.
  std::unordered_map<const FileModel*, std::unordered_map<std::string, Symbols>> folder_names_;
  std::unordered_map<std::string, std::unordered_map<std::string, Symbols>> package_names_;
  // What each file's star imports open, asked with nearly every name.
  std::unordered_map<const FileModel*, std::vector<std::string>> opened_;
  // The modules written in the code a path reaches, by file and path (see code_module_at).
  std::unordered_map<std::string, Entity> code_modules_;
  // Projects by the folder a file is in, and their imports by project folder;
  // the aliases a project file declares, as imports no file holds.
  std::unordered_map<std::string, Project> projects_;
  std::unordered_map<std::string, ProjectImports> project_imports_;
  std::unordered_map<const FileModel*, const ProjectImports*> file_project_imports_;
  std::deque<StoredReference> declared_aliases_;
  int class_walks_ = 0;
  // What inherited_member and class_member found, by name, depth and
  // classes: the methods of a class ask their ancestry for the same names
  // again and again. Kept as assigned_ is, outside walks of an ancestry.
  std::unordered_map<std::string, Symbols> inherited_;
  std::unordered_map<std::string, Entity> class_member_;
  std::unordered_map<const SymbolInfo*, Symbols> bases_;
  // The type each impl block of a type declared elsewhere extends (see
  // impl_parts), asked with each member lookup through either.
  std::unordered_map<const SymbolInfo*, const SymbolInfo*> impl_types_;
  std::unordered_map<const SymbolInfo*, Symbols> subclasses_;
  // classes whose first written base is no class of the tree
  std::unordered_set<const SymbolInfo*> first_base_outside_;
};

}  // namespace quarno::indexing
