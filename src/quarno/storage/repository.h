#pragma once
// The index store: files, symbols, edges, pending references, components and
// cached understandings in one SQLite file. Safe to use from several threads
// at once (each thread gets its own connection); every value is bound.
//
// Read queries answer rows (the records of models/ or the plain structs
// declared beside each query, a page of them where the answer is paged), and
// an empty optional where what was asked about is not indexed. The keys,
// hints and error texts of tool answers are written from these rows in
// tools/, one function per tool.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "quarno/common/json_text.h"
#include "quarno/models/component.h"
#include "quarno/models/file.h"
#include "quarno/models/understanding.h"
#include "quarno/models/symbol.h"
#include "quarno/storage/database.h"

namespace quarno::storage {

// (file id, source symbol id, target name, line, kind, module); the module is
// the text the name was imported from, "" when none.
using PendingReferenceRow =
    std::tuple<std::int64_t, std::int64_t, std::string, std::int64_t, std::string, std::string>;
// (pending id, file id, source symbol id, target name, line, kind, module)
using StoredPendingReference = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string, std::int64_t,
                                          std::string, std::string>;

// The files whose ids lie above `after` and up to `through`: a file added
// gets an id above every stored one, so the files added since a given id.
struct FileIdRange {
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  std::int64_t through = std::numeric_limits<std::int64_t>::max();
};

// Symbols by name: one page of hits, the number of all matches, and whether
// matches remain after the page.
struct SymbolSearchResult {
  std::vector<models::Symbol> symbols;
  std::int64_t total_count = 0;
  bool truncated = false;
};

class Repository {
 public:
  // Opens (creating when needed) the store file, brings its schema up to
  // date and checks it: throws StoreDamaged for a file that is malformed or
  // lacks a table or column.
  explicit Repository(std::string db_path);
  ~Repository();
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  Database& db() { return *db_; }
  const std::string& db_path() const { return db_->path(); }
  void close();
  // Closes every connection and opens the file at db_path() anew, as
  // construction does (`before_open` runs in between, while no connection
  // is open): after the file was set aside, removed or replaced. No other
  // thread may be using the store.
  void reopen(const std::function<void()>& before_open = {});

  // ---- files ----
  std::optional<models::File> get_file_by_path(const std::string& path);
  std::optional<models::File> get_file_by_id(std::int64_t file_id);
  // Ordered by path.
  std::vector<models::File> get_all_files();
  // Ordered by id.
  std::vector<models::File> get_files_in(FileIdRange files);
  // The highest file id (0 for an empty store).
  std::int64_t max_file_id();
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
  // exact_match: names equal to query (case counts), newest first. Otherwise
  // names containing query in any case, ranked exact name, prefix, substring,
  // then symbols whose fqn alone contains it; total_count counts every match.
  SymbolSearchResult search_symbols(const std::string& query,
                                    const std::optional<std::string>& kind = std::nullopt,
                                    std::int64_t limit = 10, std::int64_t offset = 0,
                                    bool exact_match = false);

  // ---- edges ----
  // Returns the number of rows stored: a link already stored is not stored again.
  std::int64_t insert_edges_batch(const std::vector<models::Edge>& edges);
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
  // The files it held are left without a component.
  void delete_component(std::int64_t id);
  void set_file_component(std::int64_t file_id, std::optional<std::int64_t> component_id);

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

  // ---- indexing runs (storage/index_writes.cpp) ----
  // True when the last writing run on this store completed: a store left by
  // a killed or failed run (or never indexed) answers false.
  bool index_complete();
  // "running" at the start of a writing run, "complete" with its last write.
  void set_run_state(const std::string& state, const std::string& kind);
  // When the last completed writing run finished (local ISO time); kept while
  // a later run goes on. None for a store no run has completed.
  std::optional<std::string> last_completed_run_at();
  // The symbols the given files hold.
  std::int64_t count_symbols_of_files(const std::vector<std::int64_t>& file_ids);
  // Rewrites lines, signature, export flag and doc of symbols that keep their
  // ids (name, kind and fqn are what kept them).
  void update_symbols(const std::vector<models::Symbol>& symbols);
  void delete_symbols_by_id(const std::vector<std::int64_t>& ids);
  // Ids of the new rows, in the order of `symbols`.
  std::vector<std::int64_t> insert_symbols_returning_ids(const std::vector<models::Symbol>& symbols);
  // The words each of a file's symbols' code writes (indexing/symbol_words.h),
  // as (symbol id, words); `replace` drops the file's earlier ones first.
  void put_symbol_words(std::int64_t file_id, bool replace,
                        const std::vector<std::pair<std::int64_t, std::string>>& words);
  // A file's references with their source symbols (see indexing/file_references.h),
  // and the digest of what other files read of it (indexing/link_inputs.h).
  void put_file_references(std::int64_t file_id, const std::string& blob, const std::string& surface);
  std::optional<std::string> get_file_references(std::int64_t file_id);
  std::optional<std::string> get_file_surface(std::int64_t file_id);
  // Every file's references (of the given files), one file at a time, by id
  // (the store holds more than memory should).
  void for_each_file_references(const std::function<void(std::int64_t, std::string&&)>& take,
                                FileIdRange files = {});
  // Every edge from the file's symbols and every pending reference it holds.
  void delete_file_links(std::int64_t file_id);
  // Every edge, pending reference and link input of the store.
  void delete_all_links();

  // What link resolution reads (storage/link_store.cpp).
  // Symbols with the columns resolution reads (id, file, name, kind, fqn,
  // lines, bases): all of them or those of the given files (handed over one
  // by one, by file), those of one name, those naming bases.
  void for_each_symbol_for_links(const std::function<void(models::Symbol&&)>& take, FileIdRange files = {});
  std::vector<models::Symbol> symbols_named(const std::string& name);
  std::vector<models::Symbol> symbols_with_bases();
  // The files whose links were resolved from any of `keys`.
  std::set<std::int64_t> files_reading(const std::set<std::string>& keys);
  // How many symbols of code files bear a name; how many files a folder
  // holds ("" the root), those of its subfolders aside.
  std::int64_t count_code_symbols_named(const std::string& name);
  std::int64_t count_files_in_folder(std::string_view folder);
  // Replaces the keys a file's links were resolved from; drops them.
  void put_link_inputs(std::int64_t file_id, const std::vector<std::string>& keys);
  void drop_link_inputs(std::int64_t file_id);

  // Lookup queries (storage/lookup_queries.cpp).
  // One page of a paged lookup: its rows, the number of all matches, and
  // whether matches remain after the page.
  template <class Row>
  struct Page {
    std::vector<Row> items;
    std::int64_t total_count = 0;
    bool truncated = false;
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
  // Distinct qualified names that end with `tail` ("Outer.inner") at a dot
  // boundary, or equal it, in one file or in any; a package's "__init__"
  // may be left out of them ("pkg.f" ends "pkg.__init__.f"). Shortest first,
  // at most `limit`.
  std::vector<std::string> fqns_ending_with(const std::string& tail, std::int64_t limit,
                                            std::optional<std::int64_t> file_id = std::nullopt);
  // Symbols named `name` (or whose fqn ends with "." + name) with a confidence
  // in [0, 1], best first; the context file, the files it imports and its
  // directory raise the confidence.
  std::vector<std::pair<models::Symbol, double>> find_definition(
      const std::string& name, const std::optional<std::string>& context_file);
  struct Caller {
    std::string fqn;
    std::string name;
    std::string kind;
    std::optional<std::string> file;
    std::int64_t line = 0;
    std::int64_t depth = 0;  // its shallowest distance in call hops
    bool operator==(const Caller&) const = default;
  };
  // Callers of a symbol (and of the other definitions of its name in its
  // file) through call edges, up to `depth` hops; ordered by depth, then fqn.
  // A negative limit takes every caller. With `users`, code that takes the
  // symbol as a value (a method passed on to be run, `f(self.handler)`)
  // counts as a caller too.
  Page<Caller> get_callers(std::int64_t symbol_id, std::int64_t depth, std::int64_t limit,
                           std::int64_t offset, bool users = false);
  struct IndexedFile {
    std::string path;
    std::string language;
    std::optional<std::string> component;
    std::optional<std::int64_t> symbol_count;  // with include_stats
    bool operator==(const IndexedFile&) const = default;
  };
  // Indexed files ordered by path, of one component when given. A pattern
  // without "/" matches the file name at any depth; "**" spans directories.
  // None when the pattern is no pattern.
  std::optional<Page<IndexedFile>> list_indexed_files(const std::optional<std::string>& path_prefix,
                                                      const std::optional<std::string>& pattern,
                                                      std::optional<std::int64_t> component_id,
                                                      bool include_stats, std::int64_t limit,
                                                      std::int64_t offset);
  // A link into a symbol, with the symbol it comes from.
  struct Reference {
    std::optional<std::string> file;
    std::int64_t line = 0;
    std::string caller_name;
    std::string caller_kind;
    std::string caller_fqn;
    std::string kind;  // of the link: "call", "import", "type", ...
    bool operator==(const Reference&) const = default;
  };
  // Links into a symbol (and the other definitions of its name in its file),
  // ordered by file and line.
  Page<Reference> get_references_to(std::int64_t symbol_id, std::int64_t limit, std::int64_t offset);
  struct ComponentSummary {
    std::string name;
    std::optional<std::string> layer;
    std::optional<std::string> path_pattern;
    std::int64_t file_count = 0;
    std::int64_t symbol_count = 0;
    bool operator==(const ComponentSummary&) const = default;
  };
  // Every component, ordered by name.
  std::vector<ComponentSummary> get_component_summaries();
  struct ComponentDependency {
    std::string source;
    std::string target;
    std::int64_t count = 0;  // links from the source's files to the target's
    bool operator==(const ComponentDependency&) const = default;
  };
  // Links between files of different components, most first; only those
  // leaving the named component when one is given. Kept in the query cache
  // until the data changes.
  std::vector<ComponentDependency> get_component_dependencies(const std::optional<std::string>& component);
  // path -> name of its component, for the given paths that are indexed in one.
  std::unordered_map<std::string, std::string> get_component_names_of_paths(
      const std::vector<std::string>& paths);

  // What the context builder reads (storage/context_queries.cpp). A "head" is
  // a symbol row without its signature and doc comment (bases kept).
  struct ContextFile {
    std::int64_t id = 0;
    std::string path;
    std::string language;
    std::optional<std::int64_t> component_id;
  };
  std::vector<ContextFile> context_files();
  // Every symbol's id, name, file id and first line, in no particular order.
  void for_each_symbol_name(
      const std::function<void(std::int64_t, std::string_view, std::int64_t, std::int64_t)>& take);
  // The names each symbol's code calls or refers to (imports aside), as
  // (symbol id, name), resolved or not; a name may come more than once.
  void for_each_referenced_name(const std::function<void(std::int64_t, std::string_view)>& take);
  // Each symbol's words beyond names, as (symbol id, words joined by spaces).
  void for_each_symbol_words(const std::function<void(std::int64_t, std::string_view)>& take);
  std::vector<models::Symbol> symbol_heads_by_ids(const std::vector<std::int64_t>& ids);
  // Symbols named one of `names`, in any case.
  std::vector<models::Symbol> symbol_heads_named(const std::vector<std::string>& names);
  std::vector<models::Symbol> symbol_heads_by_fqns(const std::vector<std::string>& fqns);
  std::vector<models::Symbol> symbol_heads_in_files(const std::vector<std::int64_t>& file_ids);
  // Whole rows, bases included.
  std::vector<models::Symbol> symbols_by_ids(const std::vector<std::int64_t>& ids);
  // symbol id -> links into it, for the ids that have any.
  std::unordered_map<std::int64_t, std::int64_t> incoming_link_counts(const std::vector<std::int64_t>& ids);
  // Symbols that refer to the name (through a link or a pending reference),
  // at most `limit`.
  std::vector<std::int64_t> symbols_using_name(const std::string& name, std::int64_t limit);
  // Links from the symbol and links into it, at most `limit` each way.
  std::vector<models::Edge> links_around(std::int64_t symbol_id, std::int64_t limit);

  // Sizes of the index (storage/server_queries.cpp).
  struct IndexSizes {
    std::int64_t files = 0;
    std::int64_t symbols = 0;
    std::int64_t edges = 0;
    std::int64_t components = 0;
    std::int64_t pending_references = 0;
  };
  IndexSizes get_stats();

  // Analysis queries (storage/analysis_queries.cpp) and the mapping between
  // tests and code (storage/test_mapping_queries.cpp).
  struct DeadSymbol {
    std::string fqn;
    std::string name;
    std::string kind;
    std::string file;
    std::int64_t line = 0;
  };
  // Unexported code symbols that nothing references (no edge, no pending
  // reference by name) and whose name no other symbol has, leaving out entry points (main, constructors, dunder
  // and test functions, test set-up hooks) and test files, of one component
  // when given; ordered by path, line.
  Page<DeadSymbol> get_dead_code(std::optional<std::int64_t> component_id, std::int64_t limit,
                                 std::int64_t offset);

  struct DependencyCycle {
    std::vector<std::string> nodes;  // each member once, from the smallest; the edge back is implied
  };
  struct DependencyCycles {
    std::vector<DependencyCycle> cycles;
    bool truncated = false;  // the search stopped at its cap or its work budget
  };
  // Nodes are components (linked by references of any kind between their
  // files) or files (linked by import edges).
  enum class CycleLevel { component, file };
  // Elementary cycles of the graph of that level; shortest first, found
  // shortest first.
  DependencyCycles find_circular_dependencies(CycleLevel level);

  struct ImpactAnalysis {
    std::string fqn;
    std::vector<Caller> direct_callers;      // at depth 1
    std::vector<Caller> transitive_callers;  // and deeper
    std::vector<std::string> affected_files;       // non-test files: the symbol's and its callers'
    std::vector<std::string> affected_components;  // components of those files
    std::vector<std::string> affected_tests;       // only with include_tests
    double impact_score = 0.0;                     // 0 (nothing) to 1
    std::int64_t depth = 0;
  };
  // None when fqn is not indexed.
  std::optional<ImpactAnalysis> analyze_impact(const std::string& fqn, std::int64_t depth, bool include_tests);

  // A file linked to another by imports: the other file's symbols it imports,
  // each once at its first import line, ordered by line then fqn.
  struct ImportLine {
    std::string fqn;
    std::string name;
    std::int64_t line = 0;
    bool operator==(const ImportLine&) const = default;
  };
  struct MappedFile {
    std::string path;
    std::vector<ImportLine> imported_symbols;  // none for a file linked by its name alone
    bool operator==(const MappedFile&) const = default;
  };
  // The tests of a file (storage/test_evidence.h), the best tied first, then
  // by path: those named for it or linked to its symbols, each with the
  // symbols it links to; include_indirect adds, after them, the tests of
  // every file linking to it, nearest first, each with the symbols it links
  // to in the nearest file on the way. None when the file is not indexed.
  std::optional<std::vector<MappedFile>> get_tests_for(const std::string& path, bool include_indirect);
  // The non-test files whose symbols a file imports, then the file a test is
  // named after, each ordered by path. None when the file is not indexed.
  std::optional<std::vector<MappedFile>> get_code_for_test(const std::string& path);

  // One file per tool family: import_queries, type_hierarchy_queries,
  // related_files_queries, similar_symbols_queries, duplicate_queries.
  // The working tree this index describes. Duplicate detection reads files
  // under it (through the safe reader); unset, it answers an error.
  void set_working_tree_root(std::optional<std::filesystem::path> root);
  const std::optional<std::filesystem::path>& working_tree_root() const;

  // A file's imports (storage/import_queries.cpp): the symbols of other
  // files it imports (ordered by their file, then fqn) and the names no
  // stored symbol answers, at their first line. None when the file is not
  // indexed.
  struct ImportedSymbol {
    std::string name;
    std::string fqn;
    std::string kind;
    std::string file;
  };
  struct ExternalImport {
    std::string name;
    std::int64_t line = 0;
  };
  struct FileImports {
    std::vector<ImportedSymbol> internal;
    std::vector<ExternalImport> external;
  };
  std::optional<FileImports> get_file_imports(const std::string& path);

  // A type's ancestors (the bases it names, resolved to stored types) and
  // descendants (the types naming it as a base), walked up to `depth` levels
  // (storage/type_hierarchy_queries.cpp). Each level is ordered by fqn and
  // paged by offset and limit, and the walk goes on from the shown types only;
  // an ancestor level ends with the bases the index does not hold. None when
  // fqn is not indexed; a symbol of a kind that is no type is not walked.
  struct HierarchyEntry {
    std::optional<SymbolWithPath> type;  // none: a base the index does not hold
    std::string external_name;           // that base's name
    std::int64_t depth = 0;
    std::string via;  // fqn of the type it was reached from
  };
  struct TypeHierarchy {
    SymbolWithPath root;
    bool is_type = false;
    std::vector<HierarchyEntry> ancestors;
    std::vector<HierarchyEntry> descendants;
    bool truncated = false;  // a level had types past the page
  };
  std::optional<TypeHierarchy> get_type_hierarchy(const std::string& fqn, bool ancestors, bool descendants,
                                                  std::int64_t depth, std::int64_t limit, std::int64_t offset);

  // What relating a file to others reads (storage/related_files_queries.cpp).
  struct LinkedFile {
    std::string path;
    std::int64_t links = 0;  // links between the two files' symbols, of any kind
  };
  // The other files whose symbols the file's symbols link to, and those whose
  // symbols link to the file's symbols.
  std::vector<LinkedFile> get_files_linked_from(std::int64_t file_id);
  std::vector<LinkedFile> get_files_linking_to(std::int64_t file_id);
  // Indexed paths that contain the lower-case text in any case, ordered by path.
  std::vector<std::string> find_paths_containing(const std::string& lower_text);
  // Those of the paths that are indexed.
  std::vector<std::string> get_indexed_paths(const std::vector<std::string>& paths);
  // Indexed files directly in the directory ("" the top), of one of the
  // languages when any are given; ordered by path.
  std::vector<std::string> get_paths_in_directory(const std::string& dir,
                                                  const std::vector<std::string>& languages = {});
  // Indexed paths ordered by path, of one component when given.
  std::vector<std::string> get_paths_of_component(std::optional<std::int64_t> component_id);

  // Symbols shaped like a given one (storage/similar_symbols_queries.cpp):
  // the best `limit` of those scoring at least the threshold, best first (by
  // fqn among equals), and how many scored. None when fqn is not indexed.
  struct SimilarSymbol {
    SymbolWithPath match;
    double similarity = 0.0;  // 0 to 1
  };
  struct SimilarSymbols {
    models::Symbol target;
    std::vector<SimilarSymbol> similar;
    std::int64_t total_count = 0;
  };
  std::optional<SimilarSymbols> find_similar(const std::string& fqn, double similarity_threshold,
                                             std::int64_t limit);
  // Where the bodies of duplicate candidates lie, and no more: a large index
  // holds millions, and only the few a page shows need their names.
  struct DuplicateCandidates {
    struct Body {
      std::int64_t id = 0;
      std::int64_t file_id = 0;
      int start_line = 0;
      int end_line = 0;
      std::uint32_t path = 0;  // its file's path, by its place in `paths`
    };
    std::vector<Body> bodies;
    std::vector<std::string> paths;
  };
  // Symbols of the kinds spanning at least min_lines lines, ordered by path
  // and line; source_only leaves out paths containing "test" (any case).
  DuplicateCandidates get_duplicate_candidates(const std::vector<std::string>& kinds, std::int64_t min_lines,
                                               std::optional<std::int64_t> component_id, bool source_only);
  // A duplicate search as kept under its arguments (storage/duplicate_searches.cpp),
  // none where none is; put keeps it where no writer holds the store (none
  // waits for it), the newest few searches.
  std::optional<std::string> get_duplicate_search(const std::string& arguments);
  void put_duplicate_search(const std::string& arguments, const std::string& search);

  // The understanding cache (storage/understanding_queries.cpp).
  // Inserts, or replaces the entry of the same scope and target (keeping its
  // access count); returns the entry's id.
  std::int64_t upsert_understanding(const models::Understanding& understanding);
  // Entries for exactly this target, newest first (`fresh` left at true).
  std::vector<models::Understanding> get_understandings_for_target(const std::string& target_path);
  // Every entry, ordered by id.
  std::vector<models::Understanding> get_all_understandings();
  // Entries about things inside the target: "target::..." and "target/...".
  std::vector<models::Understanding> get_understandings_within(const std::string& target_path);
  // Counts one recall of the entry.
  void record_understanding_access(std::int64_t id, const DateTime& accessed_at);
  // Removes the entries of one scope ("file", "class", "module", "project"),
  // or of every scope when none, that concern the target; returns how many.
  // A class scope with a file target takes the file's classes, a module scope
  // takes nested modules, and every scope takes entries within the target.
  std::int64_t delete_understandings(const std::string& target_path,
                                     const std::optional<std::string>& scope);
  // What the indexed source of a target hashes to now: a file's content hash
  // (a class entry uses its file), a digest over the files of a module or of
  // the whole project; none when nothing of it is indexed.
  std::optional<std::string> current_source_hash(const std::string& scope,
                                                 const std::string& target_path);
  // Indexed paths whose last component is `file_name`, ordered by path (the
  // composite tools map file names of stack traces onto the index).
  std::vector<std::string> find_file_paths_by_name(const std::string& file_name);

 private:
  struct QueryCache;
  void open_file();
  // Every symbol get_dead_code judges unused, in its order (the search it keeps per state).
  std::vector<DeadSymbol> find_dead_code(std::optional<std::int64_t> component_id);
  std::unique_ptr<Database> db_;
  std::unique_ptr<QueryCache> cache_;
  std::optional<std::filesystem::path> working_tree_root_;  // text search, duplicates
};

std::unique_ptr<Repository> create_repository(const std::string& db_path);

}  // namespace quarno::storage
