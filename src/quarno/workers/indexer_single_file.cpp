// One file from disk into the store, on the loop thread.

#include "quarno/common/datetime.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/host/symlink_error.h"
#include "quarno/models/file.h"
#include "quarno/workers/indexer.h"

namespace quarno::workers {

namespace {

// What one stored file adds to the statistics, applied only once its
// transaction has committed.
struct StoredFile {
  // True when a new file row was inserted; otherwise an existing row was updated.
  bool added = false;
  std::int64_t symbols = 0;
  std::int64_t edges = 0;
  EdgeCreationInfo edge_info;
};

}  // namespace

std::pair<SymbolMap, std::int64_t> Indexer::insert_symbols_for_file(
    std::int64_t file_id, const std::vector<models::Symbol>& parsed_symbols,
    const std::string& relative_path, const std::string& filename) {
  std::vector<models::Symbol> to_store;
  if (parsed_symbols.empty()) {
    std::string fqn = relative_path;
    std::replace(fqn.begin(), fqn.end(), '\\', '/');
    to_store.emplace_back(std::nullopt, file_id, filename, "file", fqn, 1, 1, std::nullopt, true,
                          std::nullopt);
  } else {
    to_store.reserve(parsed_symbols.size());
    for (const auto& p : parsed_symbols) {
      models::Symbol s(std::nullopt, file_id, p.name, p.kind, p.fqn, p.start_line, p.end_line,
                       p.signature, p.is_export, p.docstring);
      s.docstring_truncated = p.docstring_truncated;
      s.bases = p.bases;
      to_store.push_back(std::move(s));
    }
  }
  repository.insert_symbols_batch(to_store);

  // Ids are read back by fqn after the batch insert. Symbols sharing an fqn collapse onto
  // whichever id is read last for it.
  std::map<std::string, std::int64_t> id_by_fqn;
  for (const auto& stored : repository.get_symbols_by_file(file_id)) {
    if (stored.id) id_by_fqn[stored.fqn] = *stored.id;
  }
  SymbolMap symbol_map;
  for (const auto& s : to_store) {
    auto it = id_by_fqn.find(s.fqn);
    if (it != id_by_fqn.end()) symbol_map.set(s.name, it->second);
  }
  return {std::move(symbol_map), static_cast<std::int64_t>(to_store.size())};
}

namespace {

enum class Outcome { stored, unchanged, skipped };

}  // namespace

// The single-file path shared by the immediate and the deferred variant.
// Returns the outcome and, for a stored file, what it added.
static std::pair<Outcome, StoredFile> index_one_file(Indexer& indexer, const fs::path& file_path,
                                                     bool create_edges) {
  auto logger = get_logger("indexer");
  const std::string path_text = file_path.string();
  IndexStats& stats = indexer.stats;
  // Every outcome other than stored still counts the file as processed, with no other statistic
  // changed.
  auto skip = [&](Outcome outcome = Outcome::skipped) {
    stats.files_processed += 1;
    return std::pair<Outcome, StoredFile>{outcome, {}};
  };

  // Both a relative path and the root-containment check must succeed; either failure is logged as
  // path traversal.
  const auto relative = indexer.relative_text(file_path);
  if (!relative || !indexer.is_path_within_root(file_path)) {
    indexer.error_logger.log_error(path_text, "path_traversal", "File outside repository boundary");
    return skip();
  }

  host::FileContent content;
  try {
    content = indexer.read_file_no_follow(file_path);
  } catch (const host::SymlinkError&) {
    logger->debug("Skipping symlink: {}", path_text);
    return skip();
  } catch (const host::PathTraversalError&) {
    indexer.error_logger.log_error(path_text, "path_traversal", "File outside repository boundary");
    return skip();
  } catch (const OSError& e) {
    indexer.error_logger.log_error(path_text, "read_error", e.what());
    return skip();
  }
  const std::string hash = Indexer::compute_hash(content.bytes);

  const auto existing = indexer.repository.get_file_by_path(*relative);
  // An identical hash returns without parsing. The file counts as processed, not as updated.
  if (existing && existing->content_hash() == hash) {
    // Same content under a new time: remember the time, so the next delta
    // does not read the file again.
    if (existing->id() && existing->file_mtime() != std::optional<double>(content.mtime)) {
      indexer.repository.update_file_mtime(*existing->id(), content.mtime);
    }
    return skip(Outcome::unchanged);
  }

  const auto language = indexer.get_language(file_path);
  // An unknown or invalid language is skipped without logging an error.
  if (!language || !models::is_valid_language(*language)) return skip();

  engines::ParseResult parsed;
  try {
    parsed = indexer.engine->parse_content(utf8::decode_replace(content.bytes), *language, *relative);
    // Parse errors are logged as warnings only for languages that have a parser, and the file is
    // still stored.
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

  StoredFile stored;
  {
    // All of the file's writes share one transaction, and the statistics change only after it
    // commits.
    auto tx = indexer.repository.db().transaction();
    std::int64_t file_id = 0;
    if (existing && existing->id()) {
      file_id = *existing->id();
      // Edges pointing into the old symbols are saved as pending before those symbols go. New
      // symbols of the same names can then take them back, in process_pending_references below or
      // in the caller's later edge step.
      indexer.repository.save_incoming_edges_as_pending(file_id);
      indexer.repository.delete_pending_references_for_file(file_id);
      indexer.repository.delete_symbols_for_file(file_id);
      indexer.repository.delete_edges_for_file(file_id);
      indexer.repository.invalidate_understanding(*relative);
      indexer.repository.update_file(models::File(file_id, *relative, *language, hash,
                                                  content.mtime, existing->component_id()));
    } else {
      const auto component_id = indexer.find_component_for_path(*relative);
      file_id = indexer.repository.insert_file(
          models::File(std::nullopt, *relative, *language, hash, content.mtime, component_id));
      // A failed insert commits whatever the transaction holds and reports the file as skipped.
      if (file_id <= 0) {
        indexer.error_logger.log_error(path_text, "insert_error", "Failed to insert file record");
        tx.commit();
        return skip();
      }
      stored.added = true;
    }
    auto [symbol_map, count] = indexer.insert_symbols_for_file(
        file_id, parsed.symbols, *relative, file_path.filename().string());
    stored.symbols = count;
    // The deferred variant passes false here; edge_info carries the references and symbol map so
    // the caller can create the edges afterwards.
    if (create_edges) {
      stored.edges += indexer.create_edges_from_references(parsed.references, symbol_map, file_id);
      // Resolves pending references, including those just saved from this file's incoming edges,
      // against the names this file now defines.
      if (!symbol_map.empty()) {
        stored.edges += indexer.process_pending_references(symbol_map.names());
      }
    }
    stored.edge_info = EdgeCreationInfo{file_id, std::move(parsed.references), std::move(symbol_map)};
    tx.commit();
  }

  // Cached query answers describe the index before this file.
  indexer.repository.clear_query_cache();
  // Counted only now that the file's writes are in.
  if (stored.added) {
    stats.files_added += 1;
  } else {
    stats.files_updated += 1;
  }
  stats.symbols_added += stored.symbols;
  stats.edges_added += stored.edges;
  stats.files_processed += 1;
  stats.last_updated = now_local_iso();
  return {Outcome::stored, std::move(stored)};
}

// True for a stored or unchanged file; false only when the file was skipped.
bool Indexer::index_file_impl(const fs::path& file_path) {
  const auto outcome = index_one_file(*this, file_path, true).first;
  return outcome != Outcome::skipped;
}

namespace {
// Reports a failure that escaped the single-file path: it counts as one
// error of the run and the run goes on.
void report_index_error(Indexer& indexer, const fs::path& file_path, const std::exception& e) {
  get_logger("indexer")->error("Error indexing {}: {}", file_path.string(), e.what());
  indexer.error_logger.log_error(file_path.string(), "index_error", e.what());
  indexer.stats.errors += 1;
}
}  // namespace

// Unsupported files return false without any error logged. An escaping exception counts as one
// error of the run and returns false.
bool Indexer::index_file(const fs::path& file_path) {
  if (!is_supported(file_path)) return false;
  try {
    return index_file_impl(file_path);
  } catch (const std::exception& e) {
    report_index_error(*this, file_path, e);
    return false;
  }
}

// Returns the edge inputs only for a stored file: none for unchanged or skipped files or on
// failure. Unlike index_file, it does no is_supported check.
std::optional<EdgeCreationInfo> Indexer::index_file_impl_deferred(const fs::path& file_path) {
  try {
    auto [outcome, stored] = index_one_file(*this, file_path, false);
    if (outcome != Outcome::stored) return std::nullopt;
    return std::move(stored.edge_info);
  } catch (const std::exception& e) {
    report_index_error(*this, file_path, e);
    return std::nullopt;
  }
}

}  // namespace quarno::workers
