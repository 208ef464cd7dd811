/*
 * Resolves one file's stored references into edges by name, against a per-name list of candidate
 * symbol ids that is either loaded for the whole store at once or filled name by name.
 * resolve_file_references walks the references in order and asks the index for each name's
 * candidates. A name with no candidates at all becomes a pending reference. Any other name becomes
 * an edge from the reference's source to each candidate except the source itself, and repeats of
 * the same source, target and kind are dropped.
 */
#include "quarno/workers/edge_resolution.h"

#include <tuple>
#include <unordered_set>

#include "quarno/workers/indexer.h"

namespace quarno::workers {

namespace {

// Identity of one edge within a single call. The kind is held by pointer into the reference, so
// each key must not outlive the references vector; the set that holds these keys is local to
// resolve_file_references.
struct LinkKey {
  std::int64_t source;
  std::int64_t target;
  const std::string* kind;
  bool operator==(const LinkKey& o) const {
    return source == o.source && target == o.target && *kind == *o.kind;
  }
};

struct LinkKeyHash {
  std::size_t operator()(const LinkKey& k) const {
    return std::hash<std::int64_t>()(k.source * 1000003 + k.target) ^ std::hash<std::string>()(*k.kind);
  }
};

}  // namespace

CandidateIndex CandidateIndex::load_all(storage::Repository& repository) {
  CandidateIndex index;
  index.by_name_ = repository.all_code_candidates(CODE_LANGUAGES(), TARGET_CANDIDATES);
  return index;
}

// Names already present are skipped, so repeated calls query the store only for new names. A name
// with no candidates is kept as an empty list and is not queried again. The file ids that come
// with each candidate are dropped.
void CandidateIndex::load(storage::Repository& repository, const std::set<std::string>& names) {
  for (const auto& name : names) {
    if (by_name_.count(name)) continue;
    std::vector<std::int64_t> ids;
    for (const auto& [id, file_id] : repository.code_candidates(name, CODE_LANGUAGES(), TARGET_CANDIDATES)) {
      ids.push_back(id);
    }
    by_name_.emplace(name, std::move(ids));
  }
}

// An unknown name gets a shared empty vector, so a caller cannot tell an unloaded name from one
// with no candidates.
const std::vector<std::int64_t>& CandidateIndex::candidates(const std::string& name) const {
  static const std::vector<std::int64_t> none;
  auto it = by_name_.find(name);
  return it == by_name_.end() ? none : it->second;
}

// Appends to `targets` without clearing it. Returns whether the name had any candidates at all, so
// a name whose only candidate is the source yields true with no target: no edge and no pending
// reference.
bool resolve_reference(const CandidateIndex& index, const StoredReference& ref,
                       std::vector<std::int64_t>& targets) {
  const auto& candidates = index.candidates(ref.name);
  for (std::int64_t id : candidates) {
    if (id != ref.source_id) targets.push_back(id);
  }
  return !candidates.empty();
}

FileLinks resolve_file_references(const CandidateIndex& index, std::int64_t file_id,
                                  const std::vector<StoredReference>& references,
                                  const std::set<std::string>* only_names) {
  FileLinks out;
  std::unordered_set<LinkKey, LinkKeyHash> seen;
  std::vector<std::int64_t> targets;
  for (const auto& ref : references) {
    // With `only_names` set, only references to those names are resolved; the rest are neither
    // linked nor made pending.
    if (only_names && !only_names->count(ref.name)) continue;
    targets.clear();
    if (!resolve_reference(index, ref, targets)) {
      out.pending.emplace_back(file_id, ref.source_id, ref.name, ref.line, ref.kind);
      continue;
    }
    for (std::int64_t target : targets) {
      // A source that references the same target with the same kind on several lines gets one
      // edge, carrying the line of the first such reference.
      if (seen.insert(LinkKey{ref.source_id, target, &ref.kind}).second) {
        out.edges.emplace_back(std::nullopt, ref.source_id, target, ref.kind, ref.line);
      }
    }
  }
  return out;
}

}  // namespace quarno::workers
