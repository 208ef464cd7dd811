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
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarno/indexing/file_references.h"
#include "quarno/storage/repository.h"

namespace quarno::indexing {

struct SymbolInfo {
  std::int64_t id = 0;
  std::int64_t file_id = 0;
  std::string name;
  std::string kind;
  std::string fqn;
  int start_line = 0;
  std::vector<std::string> bases;
};

bool is_class_like(const std::string& kind);
bool is_callable(const std::string& kind);

// One stored file with what resolution looks up in it.
struct FileModel {
  std::int64_t id = 0;
  std::string path;
  std::string language;
  std::string prefix;  // the qualified-name prefix of its symbols
  std::vector<SymbolInfo> symbols;
  std::vector<StoredReference> references;

  // The symbol standing for the file itself (its module, or its "file" symbol).
  const SymbolInfo* module_symbol = nullptr;
  // Keyed by views of the symbols' and references' own texts: a large tree
  // holds no second copy of every name.
  std::unordered_map<std::string_view, std::vector<const SymbolInfo*>> by_fqn;
  std::unordered_map<std::string_view, std::vector<const SymbolInfo*>> by_name;
  std::unordered_map<std::int64_t, const SymbolInfo*> by_id;
  // local name -> the imports binding it, in file order
  std::unordered_map<std::string_view, std::vector<const StoredReference*>> bindings;
  std::vector<const StoredReference*> star_imports;
  // qualified name an assignment binds ("pkg.mod.x", "pkg.mod.Cls.attr"), or
  // a function's qualified name followed by "()" (what it returns) or "(i,j)"
  // (what its callback parameter i passes as parameter j) -> the references
  // made where it is bound or declared
  std::unordered_map<std::string, std::vector<const StoredReference*>> assigned;

  // Fills the lookups from symbols and references; call once both are set.
  void index();
  // Records what one name `bound` by `ref` (made in `source`) stands for.
  void bind(const StoredReference& ref, const SymbolInfo& source, std::string bound);
  // The scope holding a symbol (its parent by qualified name), or null at the top.
  const SymbolInfo* parent_of(const SymbolInfo& symbol) const;
};

class TreeView {
 public:
  // Every file, symbol and kept reference of the store, read on `threads`.
  static TreeView load_all(storage::Repository& repository, std::size_t threads);
  // Files read as asked; `written` holds the references of files a run has
  // just written (read from the store otherwise).
  static TreeView on_demand(storage::Repository& repository);

  TreeView(TreeView&&) noexcept;
  TreeView& operator=(TreeView&&) noexcept;
  ~TreeView();

  bool has_path(const std::string& path) const;
  const FileModel* file_at(const std::string& path) const;
  const FileModel* file_of(std::int64_t file_id) const;
  // Symbols of code files named `name`, in the store's order.
  const std::vector<const SymbolInfo*>& named(const std::string& name) const;
  // Classes naming a base whose last segment is `name`.
  const std::vector<const SymbolInfo*>& classes_based_on(const std::string& name) const;
  // Every stored file id (for a rebuild).
  std::vector<std::int64_t> file_ids() const;

 private:
  TreeView();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quarno::indexing
