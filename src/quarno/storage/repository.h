#pragma once
// The index store: files, symbols, edges, pending references, components and
// cached understandings in one SQLite file. Safe to use from several threads
// at once (each thread gets its own connection); every value is bound.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "quarno/common/json_text.h"
#include "quarno/models/component.h"
#include "quarno/models/file.h"
#include "quarno/models/symbol.h"
#include "quarno/storage/database.h"

namespace quarno::storage {

// (file id, source symbol id, target name, line, kind)
using PendingReferenceRow = std::tuple<std::int64_t, std::int64_t, std::string, std::int64_t, std::string>;
// (pending id, file id, source symbol id, target name, line, kind)
using StoredPendingReference =
    std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string, std::int64_t, std::string>;

// Symbols by name: one page of hits, the number of all matches, and whether
// matches remain after the page.
struct SymbolSearchResult {
  std::vector<models::Symbol> symbols;
  std::int64_t total_count = 0;
  bool truncated = false;
};

class Repository {
 public:
  // Opens (creating when needed) the store file and brings its schema up to date.
  explicit Repository(std::string db_path);
  ~Repository();
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  Database& db() { return *db_; }
  const std::string& db_path() const { return db_->path(); }
  void close();

  // ---- files ----
  std::optional<models::File> get_file_by_path(const std::string& path);
  std::optional<models::File> get_file_by_id(std::int64_t file_id);
  // Ordered by path.
  std::vector<models::File> get_all_files();
  // New id, or 0 when the row was refused.
  std::int64_t insert_file(const models::File& file);
  void update_file(const models::File& file);
  // Only the stored modification time (content unchanged, time moved).
  void update_file_mtime(std::int64_t file_id, std::optional<double> file_mtime);
  // Removes the file row and the pending references its symbols hold.
  void delete_file(std::int64_t file_id);

  // ---- symbols ----
  void insert_symbols_batch(const std::vector<models::Symbol>& symbols);
  // Ordered by id.
  std::vector<models::Symbol> get_symbols_by_file(std::int64_t file_id);
  void delete_symbols_for_file(std::int64_t file_id);
  // exact_match: name equal to query; otherwise a case-insensitive substring
  // match. Ordered by name, then id.
  SymbolSearchResult search_symbols(const std::string& query,
                                    const std::optional<std::string>& kind = std::nullopt,
                                    std::int64_t limit = 10, std::int64_t offset = 0,
                                    bool exact_match = false);

  // ---- edges ----
  void insert_edges_batch(const std::vector<models::Edge>& edges);
  // Every edge whose source or target is one of the file's symbols.
  void delete_edges_for_file(std::int64_t file_id);
  // Edges from other files' symbols into this file's symbols become pending
  // references by the target's name (held by the source's file).
  void save_incoming_edges_as_pending(std::int64_t file_id);

  // ---- pending references ----
  void insert_pending_references_batch(const std::vector<PendingReferenceRow>& rows);
  // At most 900 names per call (bound-parameter limit); ordered by id.
  std::vector<StoredPendingReference> get_pending_references_by_names(
      const std::vector<std::string>& names);
  void delete_pending_references(const std::vector<std::int64_t>& ids);
  // Rows held by the file, and rows whose source symbol belongs to it.
  void delete_pending_references_for_file(std::int64_t file_id);

  // ---- components ----
  std::optional<models::Component> get_component_by_name(const std::string& name);
  std::int64_t insert_component(const models::Component& component);
  // Ordered by id.
  std::vector<models::Component> get_all_components();

  // ---- cached understandings ----
  void invalidate_understanding(const std::string& path);
  // Understandings of the directory itself and of every path under it.
  std::int64_t invalidate_understanding_for_module(const std::string& path);

  // ---- counts ----
  std::int64_t count_files();
  std::int64_t count_symbols();
  std::int64_t count_edges();
  std::int64_t count_pending_references();
  std::int64_t count_components();

  // ---- query cache ----
  // Cached answers of expensive read queries; any run that writes clears it.
  std::optional<Json> cache_get(const std::string& key);
  void cache_put(const std::string& key, Json value);
  void clear_query_cache();

  // Empties every table (keeps the schema).
  void clear_all();

  // ==== lookup queries (declared and implemented by the lookup-tools owner,
  // ==== in storage/lookup_queries.cpp) ====
  // -- begin lookup queries --
  // One page of a paged lookup: entries shaped for the answer (JSON objects),
  // the number of all matches, and whether matches remain after the page.
  struct JsonPage {
    std::vector<Json> items;
    std::int64_t total_count = 0;
    bool truncated = false;
  };
  struct FileListing {
    std::vector<Json> files;
    std::int64_t total_count = 0;
    bool truncated = false;
    std::optional<std::string> error;
  };
  // A symbol with the repository-relative path of its file.
  struct SymbolWithPath {
    models::Symbol symbol;
    std::string file_path;
  };

  // Exported symbols (of one kind when given) whose file path does not end with
  // one of the extensions (compared without case); ordered by id.
  SymbolSearchResult get_exported_symbols(const std::optional<std::string>& kind,
                                          std::int64_t limit,
                                          const std::vector<std::string>& exclude_extensions);
  // symbol id -> path of the symbol's file, for the symbols that have an id.
  std::unordered_map<std::int64_t, std::string> get_file_paths_batch(
      const std::vector<models::Symbol>& symbols);
  std::optional<models::Component> get_component_for_file(const models::File& file);
  std::optional<models::Symbol> get_symbol_by_fqn(const std::string& fqn);
  // Symbols named `name` (or whose fqn ends with "." + name) with a confidence
  // in [0, 1], best first; the context file, the files it imports and its
  // directory raise the confidence.
  std::vector<std::pair<models::Symbol, double>> find_definition(
      const std::string& name, const std::optional<std::string>& context_file);
  // Callers of a symbol through call edges, up to `depth` hops; each entry has
  // "fqn", "name", "kind", "file", "line" and "depth" (its shallowest distance).
  JsonPage get_callers(std::int64_t symbol_id, std::int64_t depth, std::int64_t limit,
                       std::int64_t offset);
  // Indexed files ordered by path; entries have "path", "language", "component"
  // and, with include_stats, "symbol_count" and "exported_count".
  FileListing list_indexed_files(const std::optional<std::string>& path_prefix,
                                 const std::optional<std::string>& pattern,
                                 const std::optional<std::string>& component, bool include_stats,
                                 std::int64_t limit, std::int64_t offset);
  // Edges into a symbol; entries have "file", "line", "context", "caller_symbol"
  // and "usage_type".
  JsonPage get_references_to(std::int64_t symbol_id, std::int64_t limit, std::int64_t offset);
  // Every component with "name", "layer", "path_pattern", "file_count", "symbol_count".
  std::vector<Json> get_component_summaries();
  // Edge counts between files of different components, as "source", "target",
  // "count"; only those leaving the named component when one is given.
  std::vector<Json> get_component_dependencies(const std::optional<std::string>& component);
  // Symbols whose name, or doc comment, contains one of the keywords (no case);
  // at most `limit`, names matching before doc comments.
  std::vector<SymbolWithPath> find_context_candidates(const std::vector<std::string>& keywords,
                                                      std::optional<std::int64_t> component_id,
                                                      std::int64_t limit);
  // -- end lookup queries --

  // ==== tool-server queries (declared and implemented by the tool-server
  // ==== owner, in its own storage/*.cpp) ====
  // -- begin tool-server queries --
  // Sizes of the index: {"files", "symbols", "edges", "components",
  // "pending_references"} (storage/server_queries.cpp).
  Json get_stats();
  // -- end tool-server queries --

  // ==== git history and pass-through queries (declared and implemented by the
  // ==== git/pass-through tools owner, in storage/git_history.cpp and
  // ==== storage/passthrough_queries.cpp) ====
  // -- begin git history and pass-through queries --
  // The working tree this index describes. Text search and duplicate detection
  // read files under it (through the safe reader); unset, they answer an error.
  void set_working_tree_root(std::optional<std::filesystem::path> root);
  const std::optional<std::filesystem::path>& working_tree_root() const;

  // git history of the repository at repo_root. Problems (no git, unknown
  // branch, unreadable time spec) are answered as an "error" key, never thrown.
  Json get_recent_changes(const std::filesystem::path& repo_root, const std::string& since,
                          const std::optional<std::string>& branch, bool include_symbols,
                          std::int64_t limit, std::int64_t offset);
  Json get_hotspots(const std::filesystem::path& repo_root, const std::string& since,
                    const std::optional<std::string>& branch, const std::string& group_by,
                    std::int64_t limit, std::int64_t offset);
  Json get_branch_diff(const std::filesystem::path& repo_root, const std::string& base_branch,
                       const std::optional<std::string>& head_branch, bool include_symbols,
                       std::int64_t limit, std::int64_t offset);

  Json get_file_imports(const std::string& path, bool resolve_internal);
  Json search_code(const std::string& query, bool is_regex,
                   const std::optional<std::string>& file_pattern,
                   const std::optional<std::string>& component, bool case_sensitive,
                   std::int64_t context_lines, std::int64_t limit, std::int64_t offset,
                   bool source_only);
  Json get_type_hierarchy(const std::string& fqn, const std::string& direction,
                          std::int64_t depth, std::int64_t limit, std::int64_t offset);
  Json get_related_files(const std::string& path,
                         const std::optional<std::vector<std::string>>& relationship_types);
  Json find_similar(const std::string& fqn, double similarity_threshold, std::int64_t limit);
  // Symbols of the kinds spanning at least min_lines lines, with their file
  // paths, ordered by path and line; source_only leaves out paths containing
  // "test" (any case).
  std::vector<SymbolWithPath> get_duplicate_candidates(const std::vector<std::string>& kinds,
                                                       std::int64_t min_lines,
                                                       std::optional<std::int64_t> component_id,
                                                       bool source_only);
  // -- end git history and pass-through queries --

 private:
  struct QueryCache;
  std::unique_ptr<Database> db_;
  std::unique_ptr<QueryCache> cache_;
  std::optional<std::filesystem::path> working_tree_root_;  // git/pass-through queries
};

std::unique_ptr<Repository> create_repository(const std::string& db_path);

}  // namespace quarno::storage
