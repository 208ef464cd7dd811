/*
 * Sets up the indexer and its small helpers: language tables built once, the constructor checking
 * configuration, hashing, a modification-time test for reindexing, environment tunables clamped to
 * ranges, and a progress callback that is switched off after repeated consecutive failures.
 */
#include "quarno/indexing/indexer.h"

#include <algorithm>
#include <thread>

#include "quarno/common/env.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/sha256.h"
#include "quarno/engines/languages.h"
#include "quarno/indexing/index_config.h"
#include "quarno/indexing/pipeline_threads.h"

namespace quarno::indexing {

const std::set<std::string>& DEFAULT_NO_PARSER_LANGUAGES() {
  static const std::set<std::string> languages = {
      "config", "dockerfile", "env",    "gitattributes", "gitignore",
      "gomod",  "gosum",      "gradle", "makefile",      "shell"};
  return languages;
}

const std::map<std::string, std::string>& EXTENSION_TO_LANGUAGE() {
  // Built on first call. An extension shared by several languages ends with whichever the loop
  // visits last, and ".tsx" is then always set to "tsx".
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> map;
    for (const auto& [language, extensions] : engines::LANGUAGE_EXTENSIONS()) {
      for (const auto& extension : extensions) map[extension] = language;
    }
    map[".tsx"] = "tsx";
    return map;
  }();
  return table;
}

std::int64_t DEFAULT_PARSE_WORKERS() {
  static const std::int64_t workers = [] {
    const unsigned count = std::thread::hardware_concurrency();
    // Eight logical processors give 16 workers; an unknown count of 0 is taken as 4, giving 8.
    return static_cast<std::int64_t>(count == 0 ? 4 : count) * 2;
  }();
  return workers;
}

namespace {
// An empty path counts as not given, so the default log under the root is used.
bool given(const std::optional<fs::path>& path) { return path && !path->empty(); }
}  // namespace

Indexer::Indexer(storage::Repository& repository_, fs::path repo_root_,
                 std::optional<fs::path> error_log_path, std::shared_ptr<const indexing::Config> config)
    : repository(repository_),
      repo_root(std::move(repo_root_)),
      engine(std::make_unique<engines::TreeSitterEngine>()),
      // The default log lies under the root, which the repository's own
      // links must not lead out of; a given path is the caller's choice.
      error_logger(given(error_log_path) ? *error_log_path : default_error_log_path(repo_root),
                   given(error_log_path) ? std::nullopt : std::optional<fs::path>(repo_root)),
      config_(std::move(config)) {
  if (config_) {
    // With a configuration, its list is required even if empty; without one, the built-in defaults
    // apply.
    if (!config_->index.no_parser_languages) {
      throw ValueError("configuration has no index.no_parser_languages");
    }
    no_parser_languages_ = std::set<std::string>(config_->index.no_parser_languages->begin(),
                                                 config_->index.no_parser_languages->end());
  } else {
    no_parser_languages_ = DEFAULT_NO_PARSER_LANGUAGES();
  }
}

Indexer::~Indexer() = default;

void Indexer::check_cancelled() const {
  if (cancel_requested()) throw Cancelled{};
}

std::string Indexer::compute_hash(std::string_view content) { return sha256_hex(content); }

bool Indexer::needs_reindex(const fs::path& file_path) {
  // Returns false when the file cannot be stat'ed or lies outside the root. It returns true when
  // the file is not stored or stored without a time, and otherwise true only when the stored and
  // disk times differ exactly.
  double disk_mtime = 0.0;
  try {
    disk_mtime = quarno::files::stat_mtime(file_path);
  } catch (const OSError&) {
    return false;
  }
  const auto relative = relative_text(file_path);
  if (!relative) return false;
  const auto stored = repository.get_file_by_path(*relative);
  if (!stored) return true;
  if (!stored->file_mtime()) return true;
  return *stored->file_mtime() != disk_mtime;
}

namespace {
// A set value clamped to [low, high]; the default is returned unclamped.
std::int64_t tunable(const char* name, std::int64_t fallback, std::int64_t low,
                     std::optional<std::int64_t> high) {
  // Setting QUARNO_PARSE_WORKERS to 100 gives min(100, 64) = 64, and 0 gives max(0, 1) = 1. Unset,
  // the default is returned without clamping.
  const auto value = env_int(name);
  if (!value) return fallback;
  std::int64_t v = *value;
  if (high) v = std::min(v, *high);
  return std::max(v, low);
}
}  // namespace

std::int64_t Indexer::parse_workers() const {
  const auto wanted = tunable(PARSE_WORKERS_ENV, DEFAULT_PARSE_WORKERS(), 1, MAX_PARSE_WORKERS);
  // The clamped request is cut further to what parser_threads_within_limit allows.
  return static_cast<std::int64_t>(parser_threads_within_limit(static_cast<std::size_t>(wanted)));
}
std::int64_t Indexer::progress_interval() const {
  return tunable(PROGRESS_INTERVAL_ENV, DEFAULT_PROGRESS_INTERVAL, 1, std::nullopt);
}
std::int64_t Indexer::db_write_batch_size() const {
  return tunable(DB_WRITE_BATCH_ENV, DEFAULT_DB_WRITE_BATCH_SIZE, 1, std::nullopt);
}
std::int64_t Indexer::delta_streaming_threshold() const {
  return tunable(DELTA_STREAMING_THRESHOLD_ENV, DEFAULT_DELTA_STREAMING_THRESHOLD, 1, 1000);
}

void Indexer::set_progress_callback(ProgressCallback callback) {
  progress_callback_ = std::move(callback);
  // Setting a callback re-enables one disabled by failures.
  progress_callback_failures_ = 0;
}

void Indexer::invoke_progress_callback() {
  if (!progress_callback_) return;
  // After three consecutive failures reports stop; any success resets the count, so only an
  // unbroken run of failures disables them.
  if (progress_callback_failures_ >= PROGRESS_CALLBACK_MAX_FAILURES) return;
  try {
    progress_callback_(stats);
    progress_callback_failures_ = 0;
  } catch (const std::exception& e) {
    progress_callback_failures_ += 1;
    auto logger = get_logger("indexer");
    if (progress_callback_failures_ >= PROGRESS_CALLBACK_MAX_FAILURES) {
      // The warning about disabling is logged once, on the failure that reaches the limit.
      logger->warn("Progress callback disabled after {} failures", progress_callback_failures_);
    } else {
      logger->warn("Progress callback failed ({}/{}): {}", progress_callback_failures_,
                   PROGRESS_CALLBACK_MAX_FAILURES, e.what());
    }
  }
}

}  // namespace quarno::indexing
