// References to edges, and pending references resolved once their target
// name is stored. Store calls only: runs on the loop or the writer thread.

#include <algorithm>
#include <unordered_map>

#include "quarno/workers/indexer.h"

namespace quarno::workers {

namespace {

constexpr std::size_t kPendingNameChunk = 900;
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
      it = known_.emplace(candidate.file_id, !file || CODE_LANGUAGES().count(file->language()) > 0).first;
    }
    return it->second;
  }

 private:
  storage::Repository& repository_;
  std::unordered_map<std::int64_t, bool> known_;
};

}  // namespace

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

  std::vector<models::Edge> edges_to_insert;
  std::vector<storage::PendingReferenceRow> pending_refs;
  std::unordered_map<std::string, std::vector<std::int64_t>> target_cache;
  CodeFileCheck in_code_file(repository);

  for (const auto& ref : references) {
    auto cached = target_cache.find(ref.name);
    if (cached == target_cache.end()) {
      std::vector<std::int64_t> valid_targets;
      const auto found = repository.search_symbols(ref.name, std::nullopt, kTargetCandidates, 0, true);
      for (const auto& candidate : found.symbols) {
        if (in_code_file(candidate) && candidate.id) valid_targets.push_back(*candidate.id);
      }
      cached = target_cache.emplace(ref.name, std::move(valid_targets)).first;
    }
    const auto& valid_targets = cached->second;

    std::optional<std::int64_t> source_id = find_containing_symbol(ref.line);
    if (!source_id && !source_symbols.empty()) source_id = source_symbols.entries().front().second;
    if (!source_id) continue;

    if (valid_targets.empty()) {
      if (track_pending) pending_refs.emplace_back(file_id, *source_id, ref.name, ref.line, ref.kind);
      continue;
    }
    for (std::int64_t target_id : valid_targets) {
      if (target_id == *source_id) continue;
      edges_to_insert.emplace_back(std::nullopt, *source_id, target_id, ref.kind);
    }
  }

  if (!edges_to_insert.empty()) repository.insert_edges_batch(edges_to_insert);
  if (!pending_refs.empty()) repository.insert_pending_references_batch(pending_refs);
  return static_cast<std::int64_t>(edges_to_insert.size());
}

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

  std::vector<models::Edge> edges_to_insert;
  std::vector<std::int64_t> resolved_ids;
  std::unordered_map<std::string, std::vector<models::Symbol>> target_cache;
  CodeFileCheck in_code_file(repository);
  for (const auto& [ref_id, ref_file_id, source_id, target_name, line, kind] : all_pending) {
    auto cached = target_cache.find(target_name);
    if (cached == target_cache.end()) {
      cached = target_cache
                   .emplace(target_name,
                            repository.search_symbols(target_name, std::nullopt, kTargetCandidates, 0, true)
                                .symbols)
                   .first;
    }
    for (const auto& target : cached->second) {
      if (!in_code_file(target)) continue;
      if (!target.id || *target.id == source_id) continue;
      edges_to_insert.emplace_back(std::nullopt, source_id, *target.id, kind);
      resolved_ids.push_back(ref_id);
      break;
    }
  }
  if (!edges_to_insert.empty()) repository.insert_edges_batch(edges_to_insert);
  if (!resolved_ids.empty()) repository.delete_pending_references(resolved_ids);
  return static_cast<std::int64_t>(edges_to_insert.size());
}

}  // namespace quarno::workers
