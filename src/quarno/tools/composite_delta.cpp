// The delta context pack: what an agent needs to review or continue a change
// set, namely the indexed symbols the changed lines fall in, the changed
// files and who calls those symbols, packed into a token budget.

#include <algorithm>
#include <future>
#include <set>
#include <unordered_map>

#include "quarno/common/errors.h"
#include "quarno/engines/languages.h"
#include "quarno/engines/treesitter.h"
#include "quarno/files/snippet.h"
#include "quarno/git/git.h"
#include "quarno/git/git_revision.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/answer_parts.h"
#include "quarno/tools/composite_changes.h"
#include "quarno/tools/composite_handlers.h"
#include "quarno/tools/composite_support.h"
#include "quarno/tools/context_builder.h"
#include "quarno/tools/token_estimate.h"

namespace quarno::tools {

namespace {

constexpr std::int64_t kCallersPerSymbol = 5;
constexpr int kSnippetLines = 30;
constexpr std::int64_t kMaxAffectedFiles = 100;
constexpr std::int64_t kFilesShare = 2;  // the file list takes at most 1/kFilesShare of what the answer's frame leaves

// The symbol standing for a file as a whole (its "file" symbol, or the module
// of a code file): no change is made to it as such.
bool stands_for_file(const models::Symbol& s, const std::string& path) {
  return s.kind == "file" || (s.kind == "module" && s.fqn == engines::TreeSitterEngine::path_to_fqn(path));
}

bool overlaps(int a_start, int a_end, int b_start, int b_end) {
  return a_start <= b_end && b_start <= a_end;
}

// The symbols a change falls in. A symbol whose changed lines all lie inside
// symbols nested in it (a class around a changed method) is left out, so the
// pack shows the innermost code that changed.
std::vector<models::Symbol> touched_symbols(const std::vector<models::Symbol>& symbols,
                                            const ChangedFile& file) {
  std::vector<models::Symbol> candidates;
  for (const auto& s : symbols) {
    if (stands_for_file(s, file.path)) continue;
    const bool touched = file.untracked || std::any_of(file.ranges.begin(), file.ranges.end(), [&](const auto& r) {
      return overlaps(s.start_line, s.end_line, r.first, r.second);
    });
    if (touched) candidates.push_back(s);
  }
  if (file.untracked) return candidates;
  std::vector<models::Symbol> kept;
  for (const auto& s : candidates) {
    bool own_change = false;
    for (const auto& [first, last] : file.ranges) {
      if (!overlaps(s.start_line, s.end_line, first, last)) continue;
      // Walk the changed lines of this range inside s, skipping those that a
      // nested candidate covers.
      int line = std::max(first, s.start_line);
      const int end = std::min(last, s.end_line);
      while (line <= end && !own_change) {
        int next = line;
        for (const auto& inner : candidates) {
          const bool nested = (inner.start_line > s.start_line || inner.end_line < s.end_line) &&
                              inner.start_line >= s.start_line && inner.end_line <= s.end_line;
          if (nested && inner.start_line <= line && line <= inner.end_line) {
            next = std::max(next, inner.end_line + 1);
          }
        }
        if (next == line) own_change = true;
        line = next;
      }
      if (own_change) break;
    }
    if (own_change) kept.push_back(s);
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return a.start_line != b.start_line ? a.start_line < b.start_line : a.end_line > b.end_line;
  });
  return kept;
}

// A symbol's name within its file, so that a symbol keeps its identity when
// its file is renamed.
std::string local_name(const models::Symbol& symbol, const std::string& path) {
  std::string module;
  try {
    module = engines::TreeSitterEngine::path_to_fqn(path);
  } catch (const ValueError&) {
    return symbol.fqn;
  }
  if (symbol.fqn.starts_with(module + ".")) return symbol.kind + " " + symbol.fqn.substr(module.size() + 1);
  return symbol.kind + " " + symbol.fqn;
}

// Symbols of `gone` not inside another one of them: a removed class stands
// for its removed methods.
std::vector<models::Symbol> outermost(std::vector<models::Symbol> gone) {
  std::sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) {
    return a.start_line != b.start_line ? a.start_line < b.start_line : a.end_line > b.end_line;
  });
  std::vector<models::Symbol> kept;
  for (auto& s : gone) {
    if (!kept.empty() && kept.back().start_line <= s.start_line && s.end_line <= kept.back().end_line) continue;
    kept.push_back(std::move(s));
  }
  return kept;
}

Json file_list_error(const ChangeSet& changes) {
  Json out = Json::object();
  out["error"] = *changes.error;
  out["symbols"] = Json::array();
  out["affected_files"] = Json::array();
  out["callers"] = Json::array();
  out["base"] = changes.base;
  out["target"] = changes.target;
  return out;
}

struct Candidate {
  models::Symbol symbol;
  std::string file;
  std::string change;  // "added", "modified" or "deleted"
};

// What the pack knows of one changed file.
struct FileState {
  const ChangedFile* file = nullptr;
  std::string base_path;
  bool indexed = false;
  // Its symbols at the target are known, so those gone since the base can
  // be told; a file not indexed yet, or in a language without a grammar, says
  // nothing of what it lost.
  bool known = false;
  std::vector<models::Symbol> now;
  std::vector<models::Symbol> touched;
  const std::vector<models::Symbol>* base = nullptr;  // none when it has no symbols there
};

// The file's symbols for the pack, in change order: those its changes fall
// in, marked against the base, then the outermost of those it lost.
std::vector<Candidate> candidates_of(const FileState& f) {
  std::set<std::string> before;
  if (f.base) {
    for (const auto& s : *f.base) before.insert(local_name(s, f.base_path));
  }
  std::vector<Candidate> out;
  for (const auto& symbol : f.touched) {
    const bool existed = before.count(local_name(symbol, f.file->path)) > 0;
    out.push_back({symbol, f.file->path, existed ? "modified" : "added"});
  }
  if (f.known && f.base) {
    std::set<std::string> after;
    for (const auto& s : f.now) after.insert(local_name(s, f.file->path));
    std::vector<models::Symbol> gone;
    for (const auto& s : *f.base) {
      if (!after.count(local_name(s, f.base_path))) gone.push_back(s);
    }
    for (auto& symbol : outermost(std::move(gone))) out.push_back({std::move(symbol), f.base_path, "deleted"});
  }
  return out;
}

Json file_entry(const ChangedFile& file, bool indexed, std::int64_t changed_symbols) {
  Json entry = Json::object();
  entry["path"] = file.path;
  entry["status"] = file.status;
  if (!file.old_path.empty()) entry["old_path"] = file.old_path;
  entry["indexed"] = indexed;
  entry["changed_symbols"] = changed_symbols;
  if (!file.unreadable.empty()) entry["error"] = file.unreadable;
  return entry;
}

Json symbol_entry(const Candidate& c) {
  Json entry = composite::symbol_entry(c.symbol, c.file);
  entry["change"] = c.change;
  entry["docstring"] = c.symbol.docstring ? Json(*c.symbol.docstring) : Json(nullptr);
  return entry;
}

using SymbolsByPath = std::unordered_map<std::string, std::vector<models::Symbol>>;

// The path of the file's side at the base.
const std::string& base_path_of(const ChangedFile& file) { return file.old_path.empty() ? file.path : file.old_path; }

// Whether the file's side at the base is parsed: it has one, in a language
// with a grammar.
bool base_wanted(const ChangeSet& changes, const ChangedFile& file) {
  return changes.base_commit != git::kEmptyTree && file.status != "added" &&
         engines::detect_language(base_path_of(file)).has_value();
}

// Adds each file's changed line ranges and answers the symbols of the files'
// sides at the base. git's line diff is the longest wait: meanwhile every
// base side is parsed, all in one go (and kept by object id for the next pack).
SymbolsByPath diff_lines_and_parse_base(const std::filesystem::path& repo_root, ChangeSet& changes) {
  SymbolsByPath base_symbols;
  // The diff named most base sides' contents; the others are looked up.
  std::vector<std::pair<std::string, std::string>> base_objects;
  std::vector<std::string> base_paths;
  for (const auto& file : changes.files) {
    if (!base_wanted(changes, file)) continue;
    if (names_object(file.old_id)) base_objects.emplace_back(base_path_of(file), file.old_id);
    else base_paths.push_back(base_path_of(file));
  }
  auto parsing = std::async(std::launch::async, [&] {
    base_symbols = git::symbols_of_objects(repo_root, base_objects);
    if (!base_paths.empty()) base_symbols.merge(git::symbols_at(repo_root, changes.base_commit, base_paths));
  });
  add_line_ranges(repo_root, changes);
  parsing.get();
  return base_symbols;
}

// The target as git has it, when it is a ref (else the index has it).
struct TargetSide {
  SymbolsByPath symbols;
  std::unordered_map<std::string, std::string> contents;  // with snippets only
};

TargetSide read_target(const std::filesystem::path& repo_root, const ChangeSet& changes, bool include_snippets) {
  TargetSide target;
  if (!changes.target_commit) return target;
  std::vector<std::string> target_paths;
  for (const auto& file : changes.files) {
    if (file.status != "deleted") target_paths.push_back(file.path);
  }
  target.symbols = git::symbols_at(repo_root, *changes.target_commit, target_paths);
  if (include_snippets) target.contents = git::read_files_at(repo_root, *changes.target_commit, target_paths);
  return target;
}

std::vector<FileState> file_states(storage::Repository& repository, const ChangeSet& changes,
                                   SymbolsByPath& target_symbols, const SymbolsByPath& base_symbols) {
  std::vector<FileState> states;
  states.reserve(changes.files.size());
  for (const auto& file : changes.files) {
    FileState f;
    f.file = &file;
    f.base_path = base_path_of(file);
    const auto indexed = repository.get_file_by_path(file.path);
    f.indexed = indexed.has_value();
    f.known = file.status == "deleted";
    if (!f.known && changes.target_commit) {
      if (const auto it = target_symbols.find(file.path); it != target_symbols.end()) {
        f.now = std::move(it->second);
        f.known = true;
      }
    } else if (!f.known && indexed && indexed->id()) {
      for (auto& s : repository.get_symbols_by_file(*indexed->id())) {
        if (!stands_for_file(s, file.path)) f.now.push_back(std::move(s));
      }
      f.known = true;
    }
    f.touched = touched_symbols(f.now, file);
    if (base_wanted(changes, file)) {
      if (const auto it = base_symbols.find(f.base_path); it != base_symbols.end()) f.base = &it->second;
    }
    states.push_back(std::move(f));
  }
  return states;
}

// The file list comes first but takes at most a share of the budget, so a
// change touching thousands of files still leaves room for symbols.
Json affected_file_entries(const std::vector<FileState>& states, std::int64_t files_budget, std::int64_t& tokens) {
  Json affected_files = Json::array();
  for (std::size_t i = 0; i < states.size() && static_cast<std::int64_t>(i) < kMaxAffectedFiles; ++i) {
    Json entry = file_entry(*states[i].file, states[i].indexed,
                            static_cast<std::int64_t>(candidates_of(states[i]).size()));
    const std::int64_t cost = element_tokens(entry, kAnswerItemDepth);
    if (tokens + cost > files_budget) break;
    tokens += cost;
    affected_files.push_back(std::move(entry));
  }
  return affected_files;
}

struct PackedSymbols {
  Json entries = Json::array();
  std::vector<Candidate> included;
  std::int64_t omitted = 0;
};

// Symbols in change order, each that fits the budget left; one too large to
// fit does not keep smaller ones after it out. A snippet is read only for an
// entry that fits without it, each file once.
PackedSymbols pack_symbols(const std::vector<FileState>& states, const ChangeSet& changes, const TargetSide& target,
                           const std::filesystem::path& repo_root, bool include_snippets, std::int64_t token_budget,
                           std::int64_t& tokens) {
  std::unordered_map<std::string, std::optional<quarno::files::SnippetSource>> texts;
  const auto snippet_of = [&](const Candidate& c) -> std::optional<std::string> {
    auto [it, fresh] = texts.try_emplace(c.file);
    if (fresh) {
      if (changes.target_commit) {
        if (const auto found = target.contents.find(c.file); found != target.contents.end()) {
          it->second.emplace(found->second);
        }
      } else if (const auto bytes = quarno::files::read_bytes_in_root(repo_root / c.file, repo_root)) {
        it->second.emplace(*bytes);
      }
    }
    if (!it->second) return std::nullopt;
    return it->second->snippet(c.symbol.start_line, c.symbol.end_line, kSnippetLines);
  };
  const auto priced = [&](const Candidate& c) {
    Json entry = symbol_entry(c);
    const bool with_snippet = include_snippets && c.change != "deleted";
    if (with_snippet) entry["snippet"] = "";  // the least a snippet can add
    std::int64_t cost = element_tokens(entry, kAnswerItemDepth);
    if (with_snippet && tokens + cost <= token_budget) {
      const auto snippet = snippet_of(c);
      entry["snippet"] = snippet ? Json(*snippet) : Json(nullptr);
      cost = element_tokens(entry, kAnswerItemDepth);
    }
    return std::pair{std::move(entry), cost};
  };
  PackedSymbols packed;
  for (const auto& state : states) {
    for (auto& c : candidates_of(state)) {
      auto [entry, cost] = priced(c);
      if (tokens + cost > token_budget) {
        ++packed.omitted;
        continue;
      }
      tokens += cost;
      packed.entries.push_back(std::move(entry));
      packed.included.push_back(std::move(c));
    }
  }
  return packed;
}

// Callers of the symbols that made it in, as long as the budget lasts; sets
// callers_cut when it ran out.
Json caller_entries(storage::Repository& repository, const std::vector<Candidate>& included, const ChangeSet& changes,
                    std::int64_t token_budget, std::int64_t& tokens, bool& callers_cut) {
  Json callers = Json::array();
  for (const Candidate& c : included) {
    if (callers_cut) break;
    if (c.change == "deleted") continue;
    // A symbol of another revision is found in the index by name.
    std::optional<std::int64_t> id = c.symbol.id;
    if (!id || changes.target_commit) {
      const auto indexed = repository.get_symbol_by_fqn(c.symbol.fqn);
      id = indexed ? indexed->id : std::nullopt;
    }
    if (!id) continue;
    const auto page = repository.get_callers(*id, 1, kCallersPerSymbol, 0);
    for (const auto& caller : page.items) {
      Json entry = Json::object();
      entry["symbol"] = c.symbol.fqn;
      entry["caller"] = caller.fqn;
      entry["kind"] = caller.kind;
      entry["file"] = text_or_null(caller.file);
      entry["line"] = caller.line;
      const std::int64_t cost = element_tokens(entry, kAnswerItemDepth);
      if (tokens + cost > token_budget) {
        callers_cut = true;
        break;
      }
      tokens += cost;
      callers.push_back(std::move(entry));
    }
  }
  return callers;
}

}  // namespace

Json handle_build_delta_context_pack(storage::Repository& repository,
                                     ContextBuilder& context_builder,
                                     const std::filesystem::path& repo_root,
                                     const std::optional<std::string>& base_branch,
                                     const std::optional<std::string>& target_branch,
                                     std::int64_t token_budget, bool include_call_graph,
                                     bool include_snippets) {
  ChangeSet changes = collect_changes(repo_root, base_branch, target_branch, repository.db_path());
  if (changes.error) return file_list_error(changes);
  const SymbolsByPath base_symbols = diff_lines_and_parse_base(repo_root, changes);
  if (changes.error) return file_list_error(changes);
  TargetSide target = read_target(repo_root, changes, include_snippets);
  const std::vector<FileState> states = file_states(repository, changes, target.symbols, base_symbols);

  const auto files_total = static_cast<std::int64_t>(states.size());
  std::int64_t candidates = 0;
  for (const auto& state : states) candidates += static_cast<std::int64_t>(candidates_of(state).size());
  Json out = Json::object();
  out["base"] = changes.base;
  out["base_commit"] = changes.base_commit;
  out["base_detected"] = changes.base_detected;
  out["target"] = changes.target;
  out["symbols"] = Json::array();
  out["affected_files"] = Json::array();
  out["affected_files_total"] = files_total;
  out["callers"] = Json::array();
  // Counts not known yet stand in by the largest they may come to.
  out["tokens_used"] = token_budget;
  out["token_budget"] = token_budget;
  out["truncated"] = false;
  out["omitted_symbols"] = candidates;
  out["indexing_in_progress"] = context_builder.indexing_in_progress();

  std::int64_t tokens = frame_tokens(out);
  Json affected_files = affected_file_entries(states, tokens + (token_budget - tokens) / kFilesShare, tokens);
  const bool files_cut = static_cast<std::int64_t>(affected_files.size()) < files_total;
  PackedSymbols packed =
      pack_symbols(states, changes, target, repo_root, include_snippets, token_budget, tokens);
  bool callers_cut = false;
  Json callers = include_call_graph
                     ? caller_entries(repository, packed.included, changes, token_budget, tokens, callers_cut)
                     : Json::array();

  out["symbols"] = std::move(packed.entries);
  out["affected_files"] = std::move(affected_files);
  out["callers"] = std::move(callers);
  out["truncated"] = packed.omitted > 0 || files_cut || callers_cut;
  out["omitted_symbols"] = packed.omitted;
  count_answer_tokens(out);
  return out;
}

}  // namespace quarno::tools
