// Writing parsed files into the store. A batch is one transaction and each
// file a savepoint in it, so one bad file costs only itself; its failure is
// turned into a logged error result.

#include "quarno/indexing/insertion.h"

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>

#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/indexing/file_references.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/link_inputs.h"
#include "quarno/indexing/manifests.h"
#include "quarno/indexing/writing_run.h"

namespace quarno::indexing {

namespace {

Json language_details(const std::string& language) {
  Json details = Json::object();
  details["language"] = language;
  return details;
}

// A changed file's new symbols matched to its stored ones by fqn, kind and
// rank among equals: a match keeps its id (its row is updated), so edges of
// other files into it stay as they are.
struct SymbolReuse {
  std::vector<models::Symbol> kept;        // new values, old ids (rows that differ)
  std::vector<std::int64_t> removed_ids;   // stored, no longer there
};

SymbolReuse match_symbols(const std::vector<models::Symbol>& old_symbols,
                          std::vector<models::Symbol>& new_symbols) {
  SymbolReuse out;
  std::map<std::tuple<std::string, std::string>, std::deque<const models::Symbol*>> by_key;
  for (const auto& s : old_symbols) by_key[{s.fqn, s.kind}].push_back(&s);
  for (auto& s : new_symbols) {
    auto it = by_key.find({s.fqn, s.kind});
    if (it == by_key.end() || it->second.empty()) continue;
    const models::Symbol* old = it->second.front();
    it->second.pop_front();
    s.id = old->id;
    const bool moved = old->start_line != s.start_line || old->end_line != s.end_line;
    if (moved || old->signature != s.signature || old->is_export != s.is_export || old->bases != s.bases ||
        old->docstring != s.docstring || old->docstring_truncated != s.docstring_truncated) {
      out.kept.push_back(s);
    }
  }
  for (const auto& [key, rest] : by_key) {
    for (const auto* s : rest) out.removed_ids.push_back(*s->id);
  }
  return out;
}

// The words of the parse's symbols (after `leading` ones that stand for the
// file) under their stored ids; a changed file's earlier words go first.
void store_symbol_words(storage::Repository& repository, std::int64_t file_id, bool replace,
                        const std::vector<std::string>& words, const std::vector<models::Symbol>& symbols,
                        std::size_t leading) {
  std::vector<std::pair<std::int64_t, std::string>> rows;
  for (std::size_t i = 0; i < words.size() && leading + i < symbols.size(); ++i) {
    if (!words[i].empty()) rows.emplace_back(symbols[leading + i].id.value_or(0), words[i]);
  }
  if (replace || !rows.empty()) repository.put_symbol_words(file_id, replace, rows);
}

}  // namespace

std::vector<models::Symbol> Indexer::symbols_to_store(std::int64_t file_id, const engines::ParseResult& parsed,
                                                      const std::string& relative_path,
                                                      const std::string& filename) {
  std::vector<models::Symbol> to_store;
  if (parsed.symbols.empty()) {
    std::string fqn = relative_path;
    std::replace(fqn.begin(), fqn.end(), '\\', '/');
    to_store.emplace_back(std::nullopt, file_id, filename, "file", fqn, 1, 1, std::nullopt, true,
                          std::nullopt);
    return to_store;
  }
  to_store.reserve(parsed.symbols.size() + 1);
  if (CODE_LANGUAGES().count(parsed.language)) {
    // The module of a code file: the source of its module-level code and the
    // target of whole-module imports.
    const std::string fqn = engines::TreeSitterEngine::path_to_fqn(relative_path);
    const std::size_t dot = fqn.rfind('.');
    to_store.emplace_back(std::nullopt, file_id, dot == std::string::npos ? fqn : fqn.substr(dot + 1), "module", fqn,
                          1, std::max(1, parsed.line_count), std::nullopt, false, std::nullopt);
  }
  for (const auto& p : parsed.symbols) {
    models::Symbol s(std::nullopt, file_id, p.name, p.kind, p.fqn, p.start_line, p.end_line,
                     p.signature, p.is_export, p.docstring);
    s.docstring_truncated = p.docstring_truncated;
    s.bases = p.bases;
    to_store.push_back(std::move(s));
  }
  return to_store;
}

InsertResult Indexer::insert_parsed_result_sync(const ParsedFileResult& result) {
  InsertResult out;
  if (!result.success) return out;
  WritingRun* run = active_run();
  if (run == nullptr) throw std::logic_error("a file is stored only inside a writing run");
  LinkUpdate& links = run->links();

  auto tx = repository.db().transaction();
  const auto stored = repository.get_file_by_path(result.relative_path);
  if (stored && stored->content_hash() == result.content_hash && !rewrite_all()) {
    // Same content under a new time: only the time is brought up to date, so
    // the next delta does not select the file again.
    if (stored->id() && stored->file_mtime() != std::optional<double>(result.file_mtime)) {
      repository.update_file_mtime(*stored->id(), result.file_mtime);
    }
    tx.commit();
    out.files_processed = 1;
    return out;
  }
  // Not parsed: its content was known, and has changed since it was read.
  if (!result.parse_result) return out;
  const auto& parsed = *result.parse_result;

  std::int64_t file_id = 0;
  std::vector<models::Symbol> to_store =
      symbols_to_store(0, parsed, result.relative_path, result.file_path.filename().string());
  std::vector<models::Symbol> before;
  std::optional<std::string> old_surface;
  std::optional<std::string> old_references;
  bool symbols_changed = true;
  // A rebuild makes every link again at its end: what the file's links
  // were made from before is of no use to it.
  const bool rebuild = links.rebuild();
  if (stored && stored->id()) {
    file_id = *stored->id();
    for (auto& s : to_store) s.file_id = file_id;
    before = repository.get_symbols_by_file(file_id);
    if (!rebuild) {
      old_surface = repository.get_file_surface(file_id);
      old_references = repository.get_file_references(file_id);
    }
    const SymbolReuse reuse = match_symbols(before, to_store);
    // Removed symbols take their edges and pending references with them (the
    // cascades); kept ones keep their ids, so links into them stay.
    repository.delete_symbols_by_id(reuse.removed_ids);
    symbols_changed = !reuse.removed_ids.empty() || before.size() != to_store.size();
    repository.update_symbols(reuse.kept);
    repository.invalidate_understanding(result.relative_path);
    repository.update_file(models::File(file_id, result.relative_path, result.language,
                                        result.content_hash, result.file_mtime,
                                        stored->component_id()));
    out.files_updated = 1;
  } else {
    const auto component_id = run->component_for(result.relative_path);
    file_id = repository.insert_file(models::File(std::nullopt, result.relative_path,
                                                  result.language, result.content_hash,
                                                  result.file_mtime, component_id));
    if (file_id <= 0) {
      error_logger.log_error(result.file_path.string(), "insert_error",
                             "Failed to insert file record");
      tx.commit();
      out.files_processed = 1;
      return out;
    }
    out.files_added = 1;
    for (auto& s : to_store) s.file_id = file_id;
  }

  std::vector<models::Symbol> fresh;
  std::vector<std::size_t> fresh_at;
  for (std::size_t i = 0; i < to_store.size(); ++i) {
    if (!to_store[i].id) {
      fresh.push_back(to_store[i]);
      fresh_at.push_back(i);
    }
  }
  const auto ids = repository.insert_symbols_returning_ids(fresh);
  for (std::size_t i = 0; i < ids.size(); ++i) to_store[fresh_at[i]].id = ids[i];
  const std::size_t leading = to_store.size() - parsed.symbols.size();
  store_symbol_words(repository, file_id, out.files_updated > 0, result.symbol_words, to_store, leading);
  auto references = stored_references(parsed.references, result.reference_sources, to_store, leading);
  add_manifest_references(result.manifest, to_store.front().id.value_or(0), references);
  const std::string surface = link_surface(to_store, references);
  std::string encoded = encode_references(references);
  links.touched(file_id);
  if (rebuild) {
    repository.put_file_references(file_id, encoded, surface);
  } else if (symbols_changed || old_references != encoded || old_surface != surface) {
    // Not the same symbols, references and surface (as after a comment,
    // spacing, a moved body that shifts no line, where the file's links and
    // every other file's stay as they are): the file's own links are made
    // again when the run finishes. A new file has none yet.
    if (out.files_updated > 0) repository.delete_file_links(file_id);
    repository.put_file_references(file_id, encoded, surface);
    links.written(file_id, result.relative_path, before, to_store, old_surface, surface);
  }
  tx.commit();
  out.files_processed = 1;
  out.symbols_added = static_cast<std::int64_t>(to_store.size());
  return out;
}

InsertResult Indexer::insert_parsed_result_sync_safe(const ParsedFileResult& result) {
  const char* type = nullptr;
  const char* prefix = nullptr;
  std::string message;
  try {
    return insert_parsed_result_sync(result);
  } catch (const StoreUnavailable&) {
    throw;  // no file's own failure: the batch and the run end here
  } catch (const IntegrityError& e) {
    type = "db_integrity_error";
    prefix = "Integrity error: ";
    message = e.what();
  } catch (const OperationalError& e) {
    type = "db_operational_error";
    prefix = "Operational error: ";
    message = e.what();
  } catch (const std::exception& e) {
    type = "db_unexpected_error";
    prefix = "Unexpected error: ";
    message = e.what();
  }
  error_logger.log_error(result.relative_path, type, message, language_details(result.language));
  InsertResult failed;
  failed.files_processed = 1;
  failed.error = prefix + message;
  failed.file_path = result.relative_path;
  return failed;
}

void write_batch_isolated(const std::vector<ParsedFileResult>& results,
                          const std::function<InsertResult(const ParsedFileResult&)>& write_one,
                          BatchInsertResult& out) {
  for (const auto& result : results) {
    if (!result.success) {
      out.files_processed += 1;
      continue;
    }
    InsertResult written;
    try {
      written = write_one(result);
    } catch (const StoreUnavailable&) {
      throw;
    } catch (const std::exception& e) {
      // Even a failure outside the store (the error log itself, memory) stays
      // with its file: the rest of the batch is still written.
      written = InsertResult{};
      written.files_processed = 1;
      written.error = std::string("Unexpected error: ") + e.what();
      written.file_path = result.relative_path;
    }
    out.merge(written);
  }
}

BatchInsertResult Indexer::insert_batch_with_isolation(const std::vector<ParsedFileResult>& results) {
  BatchInsertResult out;
  auto tx = repository.db().transaction();
  // No stop check inside a batch: a batch is short.
  write_batch_isolated(
      results, [&](const ParsedFileResult& r) { return insert_parsed_result_sync_safe(r); }, out);
  tx.commit();
  return out;
}

BatchSizeController& Indexer::init_batch_controller(std::int64_t repo_file_count) {
  if (batch_controller_) return *batch_controller_;
  batch_controller_ =
      std::make_unique<BatchSizeController>(AdaptiveBatchConfig::from_env(repo_file_count));
  get_logger("indexer")->debug("Initialized batch controller: initial_size={}, repo_files={}",
                               batch_controller_->current_batch_size, repo_file_count);
  return *batch_controller_;
}

}  // namespace quarno::indexing
