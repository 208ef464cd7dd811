#pragma once
// The indexer of one repository: reads, hashes and parses source files, stores
// their symbols, turns references into edges (or pending references), removes
// deleted files and keeps statistics and an error log.
//
// Single-file work runs synchronously on the calling (event-loop) thread;
// bulk work uses its own parser threads and one database writer thread. A stop request is honoured between files and
// between batches (see request_cancel).
//
// Files: indexer.cpp (construction, tunables, progress), indexer_read.cpp
// (reading and parsing one file), indexer_single_file.cpp, indexer_edges.cpp,
// indexer_delete.cpp, indexer_component_lookup.cpp; bulk, delta and discovery live in
// the pipeline / delta / discovery files.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarno/engines/languages.h"
#include "quarno/engines/treesitter.h"
#include "quarno/files/safe_reader.h"
#include "quarno/indexing/batch_size.h"
#include "quarno/indexing/delta_selection.h"
#include "quarno/indexing/discovery_scope.h"
#include "quarno/indexing/error_logger.h"
#include "quarno/indexing/gitignore.h"
#include "quarno/indexing/index_stats.h"
#include "quarno/indexing/rust_macro_scope.h"
#include "quarno/storage/repository.h"

namespace quarno::files {
struct FileEvent;
}  // namespace quarno::files

namespace quarno::indexing {
struct Config;

namespace fs = std::filesystem;
class WritingRun;

// Languages whose parse error texts are not reported unless a configuration
// gives its own list.
const std::set<std::string>& DEFAULT_NO_PARSER_LANGUAGES();
using engines::CODE_LANGUAGES;
// Extension (with its dot) -> language word, the inverse of LANGUAGE_EXTENSIONS().
const std::map<std::string, std::string>& EXTENSION_TO_LANGUAGE();

inline constexpr const char* PARSE_WORKERS_ENV = "QUARNO_PARSE_WORKERS";
inline constexpr std::int64_t MAX_PARSE_WORKERS = 64;
inline constexpr const char* DB_WRITE_BATCH_ENV = "QUARNO_DB_WRITE_BATCH_SIZE";
inline constexpr std::int64_t DEFAULT_DB_WRITE_BATCH_SIZE = 25;
inline constexpr const char* PROGRESS_INTERVAL_ENV = "QUARNO_PROGRESS_INTERVAL";
inline constexpr std::int64_t DEFAULT_PROGRESS_INTERVAL = 50;
inline constexpr const char* DELTA_STREAMING_THRESHOLD_ENV = "QUARNO_DELTA_STREAMING_THRESHOLD";
inline constexpr std::int64_t DEFAULT_DELTA_STREAMING_THRESHOLD = 10;
// Twice the logical processors (8 when the count is unknown).
std::int64_t DEFAULT_PARSE_WORKERS();

// Texts of the error-log "type" and "error" fields that callers compare.
inline constexpr const char* PATH_TRAVERSAL_ERROR = "path_traversal: File outside repository boundary";

class Indexer {
 public:
  using ProgressCallback = std::function<void(IndexStats&)>;

  Indexer(storage::Repository& repository, fs::path repo_root,
          std::optional<fs::path> error_log_path = std::nullopt,
          std::shared_ptr<const indexing::Config> config = nullptr);
  ~Indexer();
  Indexer(const Indexer&) = delete;
  Indexer& operator=(const Indexer&) = delete;

  // ---- state (read by the tool server and by the bulk and delta code) ----
  storage::Repository& repository;
  const fs::path repo_root;
  std::unique_ptr<engines::TreeSitterEngine> engine;
  IndexStats stats;
  ErrorLogger error_logger;

  const std::shared_ptr<const indexing::Config>& config() const { return config_; }
  const std::set<std::string>& no_parser_languages() const { return no_parser_languages_; }

  // ---- cancellation: checked between files and between batches ----
  void request_cancel() { cancel_requested_.store(true); }
  void clear_cancel() { cancel_requested_.store(false); }
  bool cancel_requested() const { return cancel_requested_.load(); }
  // Throws Cancelled when a stop was requested.
  void check_cancelled() const;

  // ---- construction helpers, hashing, change test ----
  static std::string compute_hash(std::string_view content);
  // What a file's stored hash stands for: its content, and for a Rust file
  // the macros it sees from other files (rust_macro_scope.h).
  std::string parse_hash(const std::string& relative, std::string_view bytes) const;
  // The same from the content's hash.
  std::string with_macros_seen(const std::string& relative, const std::string& content_hash) const;
  // The Rust macros other files declare that `relative` sees; none when none.
  const engines::RustMacrosSeen* macros_seen_by(const std::string& relative) const {
    return rust_macros_.seen_by(relative);
  }
  bool needs_reindex(const fs::path& file_path);

  // ---- tunables, read from the environment at each use ----
  // Parser threads, as many as an address space limit allows.
  std::int64_t parse_workers() const;
  std::int64_t progress_interval() const;
  std::int64_t db_write_batch_size() const;
  std::int64_t delta_streaming_threshold() const;

  // ---- progress ----
  // An empty function switches reports off.
  void set_progress_callback(ProgressCallback callback);
  void invoke_progress_callback();
  int progress_callback_failures() const { return progress_callback_failures_; }
  static constexpr int PROGRESS_CALLBACK_MAX_FAILURES = 3;

  // ---- reading and parsing one file (no store access; any thread) ----
  // The path made relative to repo_root lexically, as the store's key text;
  // nullopt when the path does not lie under the root.
  std::optional<std::string> relative_text(const fs::path& file_path) const;
  // True when the path may be read: under the root, no "..", real parent
  // inside the real root.
  bool is_path_within_root(const fs::path& file_path) const;
  ParsedFileResult parse_file_only(const fs::path& file_path) const;
  std::optional<std::string> get_language(const fs::path& file_path) const;
  bool is_supported(const fs::path& file_path) const;
  quarno::files::FileContent read_file_no_follow(const fs::path& file_path) const;

  // ---- single-file indexing (loop thread) ----
  bool index_file(const fs::path& file_path);
  bool index_file_impl(const fs::path& file_path);

  // ---- the writing run (indexing/writing_run.h) ----
  // True while a run waits for another process's writer to finish (any thread).
  bool waiting_for_writer() const { return waiting_for_writer_.load(); }
  void set_waiting_for_writer(bool waiting) { waiting_for_writer_.store(waiting); }
  WritingRun* active_run() const { return active_run_; }
  void set_active_run(WritingRun* run) { active_run_ = run; }
  // A full index that stores every file again, unchanged or not (a
  // force_reindex with clear_existing).
  bool rewrite_all() const { return rewrite_all_; }
  void set_rewrite_all(bool value) { rewrite_all_ = value; }

  // ---- deletion and file events (loop thread) ----
  bool delete_file(const fs::path& file_path);
  std::int64_t delete_directory(const fs::path& dir_path);
  void handle_events(const std::vector<quarno::files::FileEvent>& events);

  // ---- bulk and delta indexing ----
  IndexStats& full_index(const std::optional<std::vector<fs::path>>& paths = std::nullopt,
                         bool parallel = true);
  // The symbols stored for a parsed file: one "file" symbol for a file
  // without any; else its own, after the symbol of its module for a code file.
  static std::vector<models::Symbol> symbols_to_store(std::int64_t file_id, const engines::ParseResult& parsed,
                                                      const std::string& relative_path,
                                                      const std::string& filename);
  // Stores one parsed file (row, symbols, kept references) in its own
  // transaction, or a savepoint of the caller's; its links are made when the
  // open writing run finishes.
  InsertResult insert_parsed_result_sync(const ParsedFileResult& result);
  InsertResult insert_parsed_result_sync_safe(const ParsedFileResult& result);
  BatchSizeController& init_batch_controller(std::int64_t repo_file_count);
  // One transaction for the batch, a savepoint per file: a bad file fails
  // alone.
  BatchInsertResult insert_batch_with_isolation(const std::vector<ParsedFileResult>& results);
  IndexStats& delta_index();
  // ---- the Rust macro scope (indexer_rust_macros.cpp) ----
  // True when one of the paths is a Rust file's.
  bool touches_rust(const std::vector<fs::path>& paths) const;
  // Reads the scope from the Rust files among `paths` (the whole tree's);
  // each one's parse hash, by relative path. `changed`: the files the run
  // knows changed (the others are read again only when their time moved);
  // none: every file is read.
  std::unordered_map<std::string, std::string> read_rust_macro_scope(const std::vector<fs::path>& paths,
                                                                     const std::set<std::string>* changed = nullptr);
  // A delta that touches a Rust file reads the scope again and also parses
  // the stored Rust files (of `paths`) whose parse hash it changed.
  void add_rust_macro_dependents(DeltaSelection& selection, const std::vector<models::File>& stored,
                                 const std::vector<fs::path>& paths);
  // The same for a batch of file events: the tree's other Rust files to parse
  // after them.
  std::vector<fs::path> rust_macro_dependents_of(const std::vector<quarno::files::FileEvent>& events);
  // The stored Rust files of `paths`, but `selected`, whose parse hash the
  // scope (read again from `paths`) changes, with their stored ids.
  std::vector<std::pair<fs::path, std::int64_t>> rust_macro_dependents(const std::vector<fs::path>& paths,
                                                                       const std::vector<models::File>& stored,
                                                                       const std::set<std::string>& selected);
  // One transaction: the file's row, symbols, links, kept references and
  // cached understanding removed.
  void delete_file_sync(std::int64_t file_id, const std::string& file_path);
  // Removes stored files, (id, path) each, in one transaction; the count.
  std::int64_t remove_files(const std::vector<std::pair<std::int64_t, std::string>>& files);
  void detect_components(const std::vector<fs::path>& paths);
  // After a run over the whole tree (`paths` in discovery order): the stored
  // components become those a fresh index of these paths detects, and every
  // file belongs to its best match among them.
  void sync_components(const std::vector<fs::path>& paths);
  // True when sync_components(paths) would change nothing, `stored` being
  // every stored file.
  bool components_in_sync(const std::vector<fs::path>& paths, const std::vector<models::File>& stored);
  std::optional<std::int64_t> find_component_for_path(const std::string& relative_path);
  // The files discovery takes, in its order: all of them, or those at or
  // below one of `within` (absolute paths; discovery_scope.h), found without
  // looking at the rest of the tree.
  std::vector<fs::path> discover_files(const std::vector<fs::path>& within = {});
  // The same, each with its store key and the modification time read by the
  // look that took it.
  std::vector<DiskFile> discover_disk_files(const std::vector<fs::path>& within = {});
  // git's listing of the scope: tracked files the rules leave in and the
  // untracked ones they do not ignore, as relative texts; none when git
  // cannot answer for the tree.
  std::optional<std::vector<std::string>> get_git_tracked_files(const DiscoveryScope& scope = {});
  // The walk of a tree git cannot answer for, with the root .gitignore.
  std::vector<fs::path> discover_files_fallback(const DiscoveryScope& scope = {});
  bool is_indexable_file(const std::string& filename, const std::set<std::string>& extensions,
                         const std::set<std::string>& config_filenames) const;
  std::pair<std::optional<GitignoreSpec>, bool> load_gitignore();

  std::unique_ptr<BatchSizeController>& batch_controller() { return batch_controller_; }

 private:
  std::shared_ptr<const indexing::Config> config_;
  std::set<std::string> no_parser_languages_;
  ProgressCallback progress_callback_;
  int progress_callback_failures_ = 0;
  std::unique_ptr<BatchSizeController> batch_controller_;
  std::atomic<bool> cancel_requested_{false};
  std::atomic<bool> waiting_for_writer_{false};
  WritingRun* active_run_ = nullptr;
  bool rewrite_all_ = false;
  // Relative path -> stored content hash, while a full index parses: read
  // by the parser threads, set before they start.
  std::unordered_map<std::string, std::string> known_hashes_;
  // Read before a run parses Rust files, read by the parser threads.
  RustMacroScope rust_macros_;
  // What the last read of the scope took from each Rust file, by relative path.
  struct RustFileItems {
    double mtime;
    std::string hash;
    std::vector<engines::RustModuleItem> items;
  };
  std::unordered_map<std::string, RustFileItems> rust_file_items_;
  // Held for a whole full or delta run: two runs never overlap.
  std::mutex run_mutex_;
};

}  // namespace quarno::indexing
