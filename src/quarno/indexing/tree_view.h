#pragma once
// The stored tree as link resolution reads it: each file's symbols, kept
// references (its imports and the names its module and classes bind), and
// the symbols of each name across the tree. Loaded whole for a rebuild (then
// read-only, shared by the resolving threads), or read from the store file by
// file as a run asks (one thread only).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarno/indexing/file_references.h"
#include "quarno/indexing/manifests.h"
#include "quarno/storage/repository.h"

namespace quarno::indexing {

// A symbol as resolution reads it. Its texts are views into the tree view's
// own storage (the name usually the tail of the qualified name, the kind one
// shared copy per kind): a tree of millions of symbols holds each text once.
struct SymbolInfo {
  std::int64_t id = 0;
  std::int64_t file_id = 0;
  std::string_view name;
  std::string_view kind;
  std::string_view fqn;
  std::span<const std::string_view> bases;
  int start_line = 0;
};

// The key a definition's decorated value is kept under in FileModel::assigned,
// after its qualified name: no name can hold it.
inline constexpr const char* DECORATED_SUFFIX = "@";

bool is_class_like(std::string_view kind);
// The qualified name a symbol is declared under: its own without its name
// (and the arity a generic type of a taken name bears, "Task`1"); none at
// the top.
std::optional<std::string_view> declared_under(const SymbolInfo& s);
bool is_callable(std::string_view kind);

using SymbolList = std::span<const SymbolInfo* const>;

// Where a stored file lies and what it is written in: known before any of
// its symbols or references are read, so that a lookup over the tree's
// symbols of one name reads only the files whose place can hold the answer.
struct FilePlace {
  std::int64_t id = 0;
  std::string_view path;
  std::string_view language;
};

// One stored file with what resolution looks up in it.
struct FileModel {
  std::int64_t id = 0;
  std::string path;
  std::string language;
  std::string prefix;  // the qualified-name prefix of its symbols
  std::vector<SymbolInfo> symbols;  // in file order
  // The file's kept references as stored: only the file's own resolution
  // reads them all, so they stay encoded until then. A whole load keeps none
  // (see TreeView::load_all).
  std::string references_record;
  // The references lookups from other files read, in file order: imports,
  // those binding a name, and declarations.
  std::vector<StoredReference> binding_references;

  // The symbol standing for the file itself (its module, or its "file" symbol).
  const SymbolInfo* module_symbol = nullptr;
  // Whether `s` is that symbol: a symbol found by name in a partial view is a
  // copy of the model's own, so it is told by its id.
  bool is_module_symbol(const SymbolInfo* s) const {
    return module_symbol != nullptr && (s == module_symbol || s->id == module_symbol->id);
  }
  // local name -> the imports binding it, in file order
  std::unordered_map<std::string_view, std::vector<const StoredReference*>> bindings;
  std::vector<const StoredReference*> star_imports;
  // The imports it makes for every file of its project (see
  // LinkRules::project_file_extension), in file order; each is among the
  // above too.
  std::vector<const StoredReference*> project_imports;
  // What the file declares as a manifest (manifests.h); empty for others.
  ManifestFacts manifest;
  // qualified name an assignment binds ("pkg.mod.x", "pkg.mod.Cls.attr"), or
  // a function's qualified name followed by "()" (what it returns) or "(i,j)"
  // (what its callback parameter i passes as parameter j), or a
  // definition's followed by DECORATED_SUFFIX (what its decorator leaves
  // under its name) -> the references made where it is bound or declared
  std::unordered_map<std::string, std::vector<const StoredReference*>> assigned;
  // callable's id -> the parameters its declaration states (see
  // engines::ReferenceInfo::arguments)
  std::unordered_map<std::int64_t, const StoredReference*> parameters;
  // generic type's or method's id -> the count of type parameters its
  // declaration states (see LinkRules::types_have_arity); none for one of none
  std::unordered_map<std::int64_t, int> arities;
  // Ids of the callables no call names by their own name, nor through their
  // own object: C#'s static constructors (run when their type is first
  // used) and explicit interface implementations (called through the
  // interface).
  std::unordered_set<std::int64_t> unnamed;
  // Ids of the declarations only another build than the default compiles
  // (C#'s `#if NETFX_CORE` shims): no callee of code the default builds.
  std::unordered_set<std::int64_t> unbuilt;
  // The lines of the code only another build compiles (first, last): calls
  // there reach that build's declarations.
  std::vector<std::pair<int, int>> unbuilt_lines;
  // The package the file declares, where its language states one.
  std::string package_name;
  // The names the file declares at its top where not every symbol there is
  // a name in scope (see LinkRules::declares_module_names).
  std::unordered_set<std::string_view> declared;
  // Ids of the methods defined on their class's own object, where the
  // language tells them from its instances' (Ruby's `def self.x`).
  std::unordered_set<std::int64_t> class_methods;
  // Ids of the macros the file defines, and of the impl blocks that add to
  // a type declared elsewhere (Rust's `impl Display for Document` beside
  // no `struct Document`), each with the path it names the type by
  // (`crate::Value`; empty for a bare name).
  std::unordered_set<std::int64_t> macros;
  std::unordered_map<std::int64_t, std::string_view> impls;
  // Ids of the methods of a trait's impl for a type (Rust's `fn fmt` in
  // `impl Display for Document`) -> the trait's name, where the method
  // takes self (`Display::fmt(doc, f)` runs it); empty for any other.
  std::unordered_map<std::int64_t, std::string_view> trait_impl_methods;
  // Ids of the types of positional fields (Rust's `struct Wrap(Item);`).
  std::unordered_set<std::int64_t> tuple_types;

  FilePlace place() const { return {id, path, language}; }
  // The definitions of one qualified name, or of one name, in file order.
  SymbolList defined(std::string_view fqn) const;
  SymbolList with_name(std::string_view name) const;
  const SymbolInfo* symbol(std::int64_t id) const;
  // Hands each kept reference of the file to `take`, in file order.
  void for_each_reference(const std::function<void(StoredReference&&)>& take) const;

  // Fills the lookups from symbols and the references record; call once
  // both are set.
  void index();
  bool indexed() const { return indexed_; }
  // Records what one name `bound` by `ref` (made in `source`) stands for.
  void bind(const StoredReference& ref, const SymbolInfo& source, std::string bound);
  // The scope holding a symbol (its parent by qualified name), or null at the top.
  const SymbolInfo* parent_of(const SymbolInfo& symbol) const;
  // The members named `name` of `owner`, a symbol of this file: of the
  // definitions sharing its qualified name (overloads with their local
  // classes), only those nested in it.
  std::vector<const SymbolInfo*> members_of(const SymbolInfo& owner, std::string_view name) const;

 private:
  // Sorted arrays rather than hash tables: a file of a hundred thousand
  // symbols costs a few bytes a symbol to look up in.
  std::vector<const SymbolInfo*> by_fqn_;   // by qualified name, then file order
  std::vector<const SymbolInfo*> by_name_;  // by name, then file order
  std::vector<std::uint32_t> by_id_;        // positions in symbols, by id
  bool indexed_ = false;
};

// A symbol's qualified name inside its file: "lib.shop.order.Shop.Order" in
// lib/shop/order.rb is "Shop.Order".
std::string_view in_file_name(const FileModel& home, const SymbolInfo* s);

class TreeView {
 public:
  // Every file, symbol and kept reference of the store, read on `threads`.
  // Of the references only those lookups read stay: each file's own are
  // read again from the store when that file is resolved.
  static TreeView load_all(storage::Repository& repository, std::size_t threads);
  // A whole load read in parts while the store is still being written: each
  // read_ahead reads the files of some ranges of ids (files that nothing
  // writes again before the load ends), beside the writes; finish_load
  // reads the rest. When a file read ahead is no longer stored as it was
  // read, the tree is read whole again.
  static TreeView begin_load();
  void read_ahead(storage::Repository& repository, const std::vector<storage::FileIdRange>& files);
  static TreeView finish_load(storage::Repository& repository, std::size_t threads, TreeView begun);
  // Files read as asked. `written`: the files a run has just written, whose
  // links (and so the keys they read) are not yet made again.
  static TreeView on_demand(storage::Repository& repository, std::vector<std::int64_t> written = {});

  TreeView(TreeView&&) noexcept;
  TreeView& operator=(TreeView&&) noexcept;
  ~TreeView();

  bool has_path(const std::string& path) const;
  const FileModel* file_at(const std::string& path) const;
  const FileModel* file_of(std::int64_t file_id) const;
  // A stored file's place without reading the file.
  std::optional<FilePlace> place_of(std::int64_t file_id) const;
  // Symbols of code files named `name`, in the store's order.
  SymbolList named(std::string_view name) const;
  // Classes naming a base whose last segment is `name`.
  SymbolList classes_based_on(std::string_view name) const;
  // The paths of the stored manifests of one file name, sorted.
  std::vector<std::string> manifests_named(std::string_view file_name) const;
  // The folders whose last name is `folder_name` ("" for the top), and the
  // paths of the files directly in one folder, sorted.
  const std::vector<std::string>& folders_named(std::string_view folder_name) const;
  const std::vector<std::string>& paths_in(std::string_view folder) const;
  // The files making imports for their whole project, by id: those of a
  // whole tree, else those whose links read PROJECT_IMPORTERS_KEY and the
  // files just written.
  const std::vector<std::int64_t>& files_with_project_imports() const;
  // Every stored file id (for a rebuild).
  std::vector<std::int64_t> file_ids() const;

 private:
  TreeView();
  struct State;
  std::unique_ptr<State> state_;
};

// The runs of consecutive ids among `ids`.
std::vector<storage::FileIdRange> id_runs(std::vector<std::int64_t> ids);

}  // namespace quarno::indexing
