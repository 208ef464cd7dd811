#pragma once
// The indexer's counters and the records that carry one file's work between
// the parser threads, the database writer and the event loop.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarno/common/json_text.h"
#include "quarno/engines/treesitter.h"
#include "quarno/indexing/manifests.h"

namespace quarno::indexing {

// Changed only on the event-loop thread.
struct IndexStats {
  std::int64_t total_files = 0;
  std::int64_t files_processed = 0;
  std::int64_t files_added = 0;
  std::int64_t files_updated = 0;
  std::int64_t files_deleted = 0;
  std::int64_t symbols_added = 0;
  std::int64_t edges_added = 0;
  std::int64_t errors = 0;
  std::optional<std::string> last_updated;
  bool finalizing = false;
  std::optional<std::string> last_index_type;
  std::optional<std::string> last_index_completed_at;
  std::optional<double> last_index_duration_seconds;
  std::optional<std::int64_t> last_index_files_processed;
  std::optional<double> last_index_files_per_second;
  std::optional<std::int64_t> last_index_errors;
  // Files of the current run whose rows the store did not take (locked past
  // its wait, disk full): counted in `errors` too, and the index stays short
  // of the tree until they are written.
  std::int64_t write_failures = 0;

  // 0..100; 99 while edges are still being created.
  int progress() const;
  // Current-run counters back to 0; the last-run record stays.
  void reset();
  void record_completion(const std::string& index_type, double duration_seconds,
                         std::int64_t files_processed, std::int64_t errors);
  // Null when no run has completed yet.
  Json get_last_index_info() const;
};

// Rounds the exact binary value of x to `digits` decimals, ties to even.
double round_half_even(double x, int digits);

struct ParsedFileResult {
  std::filesystem::path file_path;
  std::string relative_path;
  std::string content;  // raw bytes
  std::string content_hash;
  double file_mtime = 0.0;
  std::string language;
  std::optional<engines::ParseResult> parse_result;
  // Per reference of the parse, the position of its source symbol.
  std::vector<std::uint32_t> reference_sources;
  // Per symbol of the parse, the words its code writes (symbol_words.h).
  std::vector<std::string> symbol_words;
  // What the file declares as a manifest (manifests.h), read from the text
  // the writer never sees.
  ManifestFacts manifest;
  bool success = true;
  std::optional<std::string> error;
  std::vector<std::string> parse_errors;
};

struct InsertResult {
  std::int64_t files_processed = 0;
  std::int64_t files_added = 0;
  std::int64_t files_updated = 0;
  std::int64_t symbols_added = 0;
  std::int64_t edges_added = 0;
  std::optional<std::string> error;
  std::optional<std::string> file_path;
};

struct BatchInsertResult {
  std::int64_t files_processed = 0;
  std::int64_t files_added = 0;
  std::int64_t files_updated = 0;
  std::int64_t files_failed = 0;
  std::int64_t symbols_added = 0;
  std::int64_t edges_added = 0;
  std::vector<std::pair<std::string, std::string>> failed_files;

  void merge(const InsertResult& result);
};

}  // namespace quarno::indexing
