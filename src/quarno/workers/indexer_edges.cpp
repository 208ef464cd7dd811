// References to edges, and pending references resolved once their target
// name is stored. Store calls only: runs on the loop or the writer thread.
//
// A name the file defines itself links there; a name the file imports from a
// module of the tree links to that module's symbol of the name only; every
// other name links to each acceptable symbol of its name, wherever it is.

#include <algorithm>
#include <unordered_map>

#include "quarno/workers/import_scope.h"
#include "quarno/workers/indexer.h"

namespace quarno::workers {

namespace {

// Names per pending-reference query. For example, 2000 names take three queries of 900, 900 and
// 200 names.
constexpr std::size_t kPendingNameChunk = 900;
// At most this many symbols are fetched per name search, so matches beyond the tenth are never
// linked.
constexpr std::int64_t kTargetCandidates = 10;

// A candidate may be a target unless its file is known and not code. Answers
// are kept per file for one call: no file row changes until its edges are
// written, and a call meets the same few files for thousands of candidates.
class CodeFileCheck {
 public:
  explicit CodeFileCheck(storage::Repository& repository) : repository_(repository) {}

  bool operator()(const models::Symbol& candidate) {
    auto it = known_.find(candidate.file_id);
    if (it == known_.end()) {
      const auto file = repository_.get_file_by_id(candidate.file_id);
      // A candidate whose file id has no row counts as code; only a file known to be in a non-code
      // language excludes it.
      it = known_.emplace(candidate.file_id, !file || CODE_LANGUAGES().count(file->language()) > 0).first;
    }
    return it->second;
  }

 private:
  storage::Repository& repository_;
  std::unordered_map<std::int64_t, bool> known_;
};

}  // namespace

// Per-indexer cache keyed by repository.file_set_key(). The set of stored paths and the parsed
// entry imports persist between calls; `named` lasts for one call.
struct Indexer::ImportTree {
  std::string key;
  StoredPaths paths;
  // package entry path -> (content hash, its import references)
  std::unordered_map<std::string, std::pair<std::string, std::vector<engines::ReferenceInfo>>> entry_imports;
  // (path, name) -> symbol ids, for one call only
  std::map<std::pair<std::string, std::string>, std::vector<std::int64_t>> named;
};

// The path set is rebuilt only when the file-set key differs from the cached one. `named` is
// cleared on every call, so symbol-id lookups never carry over from an earlier call.
Indexer::ImportTree& Indexer::import_tree() {
  const std::string key = repository.file_set_key();
  if (!import_tree_ || import_tree_->key != key) {
    auto tree = std::make_shared<ImportTree>();
    tree->key = key;
    for (auto& path : repository.get_all_file_paths()) tree->paths.insert(std::move(path));
    import_tree_ = std::move(tree);
  }
  import_tree_->named.clear();
  return *import_tree_;
}

// Store-backed lookups for import resolution; the re-exports of a package
// entry are read from the entry file itself.
namespace {

TreeLookups lookups_over(Indexer& indexer, Indexer::ImportTree& tree) {
  TreeLookups lookups;
  lookups.paths = &tree.paths;
  // Memoizes the store lookup per (path, name) for this call and returns a copy of the ids.
  lookups.symbols_named = [&indexer, &tree](const std::string& path, const std::string& name) {
    auto key = std::make_pair(path, name);
    auto found = tree.named.find(key);
    if (found == tree.named.end()) {
      found = tree.named.emplace(key, indexer.repository.get_symbol_ids_named_in_file(path, name)).first;
    }
    return found->second;
  };
  // The entry's import references are reparsed only when the stored content hash differs from the
  // cached one. A path with no stored row yields no imports and nothing is cached for it.
  lookups.imports_of = [&indexer, &tree](const std::string& path) {
    const auto file = indexer.repository.get_file_by_path(path);
    if (!file) return std::vector<engines::ReferenceInfo>();
    auto cached = tree.entry_imports.find(path);
    if (cached != tree.entry_imports.end() && cached->second.first == file->content_hash()) {
      return cached->second.second;
    }
    std::vector<engines::ReferenceInfo> imports;
    // A failed parse caches an empty list under the current hash, so the file is not parsed again
    // until its stored hash changes.
    const ParsedFileResult parsed = indexer.parse_file_only(indexer.repo_root / path);
    if (parsed.success && parsed.parse_result) {
      for (const auto& ref : parsed.parse_result->references) {
        if (ref.kind == "import") imports.push_back(ref);
      }
    }
    tree.entry_imports[path] = {file->content_hash(), imports};
    return imports;
  };
  return lookups;
}

}  // namespace

// Inserts edges for one file's references and, when track_pending is set, pending rows for
// references with no target yet. It returns the number of edges inserted. The file's symbols must
// already be stored, because both containment and the file's own names are read back from the
// store.
std::int64_t Indexer::create_edges_from_references(
    const std::vector<engines::ReferenceInfo>& references, const SymbolMap& source_symbols,
    std::int64_t file_id, bool track_pending) {
  std::vector<models::Symbol> file_symbols = repository.get_symbols_by_file(file_id);
  std::stable_sort(file_symbols.begin(), file_symbols.end(),
                   [](const models::Symbol& a, const models::Symbol& b) {
                     if (a.start_line != b.start_line) return a.start_line > b.start_line;
                     return (a.end_line - a.start_line) < (b.end_line - b.start_line);
                   });
  auto find_containing_symbol = [&](int line) -> std::optional<std::int64_t> {
    std::optional<std::pair<std::int64_t, int>> best;
    for (const auto& sym : file_symbols) {
      if (!sym.id) continue;
      if (sym.start_line <= line && line <= sym.end_line) {
        const int size = sym.end_line - sym.start_line;
        if (!best || size < best->second) best = {*sym.id, size};
      }
    }
    if (!best) return std::nullopt;
    return best->first;
  };
  // Names the file defines itself, excluding the "file" placeholder symbol. A non-import reference
  // to one of these links only within the file.
  std::unordered_map<std::string, std::vector<std::int64_t>> own_symbols;
  for (const auto& sym : file_symbols) {
    if (sym.id && sym.kind != "file") own_symbols[sym.name].push_back(*sym.id);
  }

  const auto file = repository.get_file_by_id(file_id);
  ImportTree& tree = import_tree();
  const TreeLookups lookups = lookups_over(*this, tree);
  const FileImports imports(references);

  std::vector<models::Edge> edges_to_insert;
  std::vector<storage::PendingReferenceRow> pending_refs;
  std::unordered_map<std::string, std::vector<std::int64_t>> target_cache;
  CodeFileCheck in_code_file(repository);
  // Name search across the store, cached per name for this call. It keeps every candidate not in a
  // known non-code file, including the source itself, which the edge loop then skips.
  auto targets_anywhere = [&](const std::string& name) -> const std::vector<std::int64_t>& {
    auto cached = target_cache.find(name);
    if (cached == target_cache.end()) {
      std::vector<std::int64_t> valid_targets;
      const auto found = repository.search_symbols(name, std::nullopt, kTargetCandidates, 0, true);
      for (const auto& candidate : found.symbols) {
        if (in_code_file(candidate) && candidate.id) valid_targets.push_back(*candidate.id);
      }
      cached = target_cache.emplace(name, std::move(valid_targets)).first;
    }
    return cached->second;
  };

  for (const auto& ref : references) {
    std::optional<std::int64_t> source_id = find_containing_symbol(ref.line);
    // A reference outside every stored symbol is attributed to the first entry of source_symbols.
    // With neither, the reference is dropped entirely.
    if (!source_id && !source_symbols.empty()) source_id = source_symbols.entries().front().second;
    if (!source_id) continue;

    std::string name = ref.name;
    std::string module;
    std::vector<std::int64_t> scoped;
    const std::vector<std::int64_t>* targets = nullptr;
    // Import references never match the file's own names, so an import links through its module
    // even when a local symbol has the same name.
    const auto own = ref.kind == "import" ? own_symbols.end() : own_symbols.find(ref.name);
    if (own != own_symbols.end()) {
      targets = &own->second;
    } else if (const auto from = imports.imported_from(ref); from && file) {
      name = from->name;
      module = from->module;
      TargetScope scope = scope_in_module(file->path(), file->language(), *from, ref.kind == "import", lookups);
      // An import of a whole module gives neither an edge nor a pending row.
      if (scope.kind == TargetScope::Kind::module) continue;
      if (scope.kind == TargetScope::Kind::only) {
        scoped = std::move(scope.ids);
        targets = &scoped;
      }
    }
    // Reached for an "anywhere" scope and for a reference with no import binding; the search uses
    // the possibly rewritten name.
    if (!targets) targets = &targets_anywhere(name);

    // An empty "only" scope also lands here. The pending row keeps the module, so
    // process_pending_references applies the same scope once the name appears.
    if (targets->empty()) {
      if (track_pending) pending_refs.emplace_back(file_id, *source_id, name, ref.line, ref.kind, module);
      continue;
    }
    for (std::int64_t target_id : *targets) {
      if (target_id == *source_id) continue;
      edges_to_insert.emplace_back(std::nullopt, *source_id, target_id, ref.kind);
    }
  }

  if (!edges_to_insert.empty()) repository.insert_edges_batch(edges_to_insert);
  if (!pending_refs.empty()) repository.insert_pending_references_batch(pending_refs);
  return static_cast<std::int64_t>(edges_to_insert.size());
}

// Takes names just stored, loads the pending rows that target any of them in chunks, links what it
// can, and deletes the rows it resolved. It returns the number of edges inserted; an empty set or
// no matching rows returns 0 without touching the store.
std::int64_t Indexer::process_pending_references(const std::set<std::string>& new_symbol_names) {
  if (new_symbol_names.empty()) return 0;
  const std::vector<std::string> names(new_symbol_names.begin(), new_symbol_names.end());
  std::vector<storage::StoredPendingReference> all_pending;
  for (std::size_t i = 0; i < names.size(); i += kPendingNameChunk) {
    const auto end = names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), i + kPendingNameChunk));
    auto rows = repository.get_pending_references_by_names(
        std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(i), end));
    all_pending.insert(all_pending.end(), std::make_move_iterator(rows.begin()),
                       std::make_move_iterator(rows.end()));
  }
  if (all_pending.empty()) return 0;

  ImportTree& tree = import_tree();
  const TreeLookups lookups = lookups_over(*this, tree);
  std::unordered_map<std::int64_t, std::optional<models::File>> files;
  std::vector<models::Edge> edges_to_insert;
  std::vector<std::int64_t> resolved_ids;
  std::unordered_map<std::string, std::vector<models::Symbol>> target_cache;
  CodeFileCheck in_code_file(repository);
  for (const auto& [ref_id, ref_file_id, source_id, target_name, line, kind, module] : all_pending) {
    // A module-scoped row whose file row is gone, or whose scope is now "anywhere", falls through
    // to the plain name search below.
    if (!module.empty()) {
      // Imported from a module: resolved the way the fresh reference was.
      auto known = files.find(ref_file_id);
      if (known == files.end()) known = files.emplace(ref_file_id, repository.get_file_by_id(ref_file_id)).first;
      if (known->second) {
        const TargetScope scope = scope_in_module(known->second->path(), known->second->language(),
                                                  ImportedFrom{module, target_name}, kind == "import", lookups);
        if (scope.kind == TargetScope::Kind::module) {
          resolved_ids.push_back(ref_id);
          continue;
        }
        // Every scoped id except the source gets an edge. If none is linked, the row stays pending
        // for a later call.
        if (scope.kind == TargetScope::Kind::only) {
          bool linked = false;
          for (const auto target_id : scope.ids) {
            if (target_id == source_id) continue;
            edges_to_insert.emplace_back(std::nullopt, source_id, target_id, kind);
            linked = true;
          }
          if (linked) resolved_ids.push_back(ref_id);
          continue;
        }
      }
    }
    auto cached = target_cache.find(target_name);
    if (cached == target_cache.end()) {
      cached = target_cache
                   .emplace(target_name,
                            repository.search_symbols(target_name, std::nullopt, kTargetCandidates, 0, true)
                                .symbols)
                   .first;
    }
    // A pending row links to the first acceptable candidate only and then counts as resolved,
    // whereas a fresh reference links to every acceptable candidate.
    for (const auto& target : cached->second) {
      if (!in_code_file(target)) continue;
      if (!target.id || *target.id == source_id) continue;
      edges_to_insert.emplace_back(std::nullopt, source_id, *target.id, kind);
      resolved_ids.push_back(ref_id);
      break;
    }
  }
  if (!edges_to_insert.empty()) repository.insert_edges_batch(edges_to_insert);
  // Rows are deleted only after their edges have been inserted.
  if (!resolved_ids.empty()) repository.delete_pending_references(resolved_ids);
  return static_cast<std::int64_t>(edges_to_insert.size());
}

}  // namespace quarno::workers
