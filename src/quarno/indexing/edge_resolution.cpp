#include "quarno/indexing/edge_resolution.h"

#include <tuple>
#include <unordered_set>

#include "quarno/indexing/indexer.h"

namespace quarno::indexing {

namespace {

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

const std::vector<std::int64_t>& CandidateIndex::candidates(const std::string& name) const {
  static const std::vector<std::int64_t> none;
  auto it = by_name_.find(name);
  return it == by_name_.end() ? none : it->second;
}

FileLinks resolve_file_references(const CandidateIndex& index, const ModuleIndex& modules, std::int64_t file_id,
                                  const std::vector<StoredReference>& references,
                                  const std::set<std::string>* only_names) {
  FileLinks out;
  std::unordered_set<LinkKey, LinkKeyHash> seen;
  const ModuleIndex::FileInfo* file = modules.file(file_id);
  const ModuleIndex::NameIds& own_symbols = modules.symbols_of(file_id);
  const FileImports imports(references);
  const TreeLookups tree = modules.lookups();
  std::vector<std::int64_t> scoped;
  for (const auto& ref : references) {
    // What the name stands for where it is imported from: an alias is the
    // imported name, a dotted base the member of the module it goes through.
    std::string name = ref.name;
    std::string module;
    const std::vector<std::int64_t>* targets = nullptr;
    const auto own = ref.kind == "import" ? own_symbols.end() : own_symbols.find(ref.name);
    if (own != own_symbols.end()) {
      targets = &own->second;  // the file's own definition comes first
    } else if (const auto from = imports.imported_from(ref); from && file) {
      name = from->name;
      module = from->module;
      if (only_names && !only_names->count(name)) continue;
      TargetScope scope = scope_in_module(file->path, file->language, *from, ref.kind == "import", tree);
      if (scope.kind == TargetScope::Kind::module) continue;
      if (scope.kind == TargetScope::Kind::only) {
        scoped = std::move(scope.ids);
        targets = &scoped;
      }
    }
    if (only_names && !only_names->count(name)) continue;
    if (!targets) targets = &index.candidates(name);
    if (targets->empty()) {
      out.pending.emplace_back(file_id, ref.source_id, name, ref.line, ref.kind, module);
      continue;
    }
    for (std::int64_t target : *targets) {
      if (target != ref.source_id && seen.insert(LinkKey{ref.source_id, target, &ref.kind}).second) {
        out.edges.emplace_back(std::nullopt, ref.source_id, target, ref.kind, ref.line);
      }
    }
  }
  return out;
}

}  // namespace quarno::indexing
