// One file from disk into the store, on the loop thread.

#include "quarno/common/datetime.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/files/symlink_error.h"
#include "quarno/indexing/file_references.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/manifests.h"
#include "quarno/indexing/symbol_words.h"
#include "quarno/indexing/writing_run.h"
#include "quarno/models/file.h"

namespace quarno::indexing {

namespace {

enum class Outcome { stored, unchanged, skipped };

}  // namespace

// The single-file path: reads, parses and stores one file, counting it.
static Outcome index_one_file(Indexer& indexer, const fs::path& file_path) {
  auto logger = get_logger("indexer");
  const std::string path_text = file_path.string();
  IndexStats& stats = indexer.stats;
  auto skip = [&](Outcome outcome = Outcome::skipped) {
    stats.files_processed += 1;
    return outcome;
  };

  const auto relative = indexer.relative_text(file_path);
  if (!relative || !indexer.is_path_within_root(file_path)) {
    indexer.error_logger.log_error(path_text, "path_traversal", "File outside repository boundary");
    return skip();
  }

  quarno::files::FileContent content;
  try {
    content = indexer.read_file_no_follow(file_path);
  } catch (const quarno::files::SymlinkError&) {
    logger->debug("Skipping symlink: {}", path_text);
    return skip();
  } catch (const quarno::files::PathTraversalError&) {
    indexer.error_logger.log_error(path_text, "path_traversal", "File outside repository boundary");
    return skip();
  } catch (const OSError& e) {
    indexer.error_logger.log_error(path_text, "read_error", e.what());
    return skip();
  }
  const std::string hash = indexer.parse_hash(*relative, content.bytes);

  const auto existing = indexer.repository.get_file_by_path(*relative);
  if (existing && existing->content_hash() == hash) {
    // Same content under a new time: remember the time, so the next delta
    // does not read the file again. No result kept for the store reads it.
    if (existing->id() && existing->file_mtime() != std::optional<double>(content.mtime)) {
      indexer.repository.db().write_aside(
          [&] { indexer.repository.update_file_mtime(*existing->id(), content.mtime); });
    }
    return skip(Outcome::unchanged);
  }

  const auto language = indexer.get_language(file_path);
  if (!language || !models::is_valid_language(*language)) return skip();

  const std::string text = utf8::decode_replace(content.bytes);
  engines::ParseResult parsed;
  try {
    parsed = indexer.engine->parse_content(text, *language, *relative, 0, engines::ParseScope::symbols_and_references,
                                           indexer.macros_seen_by(*relative));
    if (!parsed.errors.empty() && !indexer.no_parser_languages().count(*language)) {
      for (const auto& error : parsed.errors) {
        indexer.error_logger.log_error(path_text, "parse_warning", error,
                                       Json{{"language", *language}});
      }
    }
  } catch (const std::exception& e) {
    indexer.error_logger.log_error(path_text, "parse_error", e.what(),
                                   Json{{"language", *language}});
    return skip();
  }

  // A file on its own is a writing run of its own (or a part of the one
  // open, for a batch of file events): its links are made before it counts.
  WritingRun run(indexer, "file");
  // The file and its links take effect together or not at all.
  auto tx = indexer.repository.db().transaction();
  ParsedFileResult result;
  result.file_path = file_path;
  result.relative_path = *relative;
  result.content_hash = hash;
  result.file_mtime = content.mtime;
  result.language = *language;
  result.reference_sources = reference_sources(parsed);
  result.symbol_words = symbol_words(parsed);
  result.manifest = manifest_facts(*relative, text);
  result.parse_result = std::move(parsed);
  const InsertResult stored = indexer.insert_parsed_result_sync(result);
  const std::int64_t edges = run.finish();
  tx.commit();
  if (stored.files_added + stored.files_updated == 0) {
    stats.files_processed += stored.files_processed;
    return Outcome::skipped;
  }
  stats.files_added += stored.files_added;
  stats.files_updated += stored.files_updated;
  stats.symbols_added += stored.symbols_added;
  stats.edges_added += edges;
  stats.files_processed += 1;
  stats.last_updated = now_local_iso();
  return Outcome::stored;
}

bool Indexer::index_file_impl(const fs::path& file_path) {
  const auto outcome = index_one_file(*this, file_path);
  return outcome != Outcome::skipped;
}

namespace {
// Reports a failure that escaped the single-file path: it counts as one
// error of the run and the run goes on. Reading and parsing failures are
// handled inside, so what escapes is a write the store did not take.
void report_index_error(Indexer& indexer, const fs::path& file_path, const std::exception& e) {
  get_logger("indexer")->error("Error indexing {}: {}", file_path.string(), e.what());
  indexer.error_logger.log_error(file_path.string(), "index_error", e.what());
  indexer.stats.errors += 1;
  indexer.stats.write_failures += 1;
}
}  // namespace

bool Indexer::index_file(const fs::path& file_path) {
  if (!is_supported(file_path)) return false;
  try {
    return index_file_impl(file_path);
  } catch (const StoreUnavailable&) {
    throw;  // the store takes no file now: the run ends, saying why
  } catch (const std::exception& e) {
    report_index_error(*this, file_path, e);
    return false;
  }
}

}  // namespace quarno::indexing
