// The delta context pack: what an agent needs to review or continue a change
// set, namely the indexed symbols the changed lines fall in, the changed
// files and who calls those symbols, packed into a token budget.

#include <algorithm>

#include "quarno/host/composite_changes.h"
#include "quarno/host/composite_handlers.h"
#include "quarno/host/composite_support.h"
#include "quarno/host/context_builder.h"
#include "quarno/host/snippet.h"
#include "quarno/storage/repository.h"

namespace quarno::host {

namespace {

// The page size of callers requested for each included symbol.
constexpr std::int64_t kCallersPerSymbol = 5;
// The line cap passed to read_snippet.
constexpr int kSnippetLines = 30;

// Inclusive ranges overlap when each starts no later than the other ends. For example, 10–20 and
// 20–25 overlap, while 10–20 and 21–25 do not.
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
    // Symbols of kind "file" are never reported. Every other symbol in an untracked file counts as
    // touched.
    if (s.kind == "file") continue;
    const bool touched = file.untracked || std::any_of(file.ranges.begin(), file.ranges.end(), [&](const auto& r) {
      return overlaps(s.start_line, s.end_line, r.first, r.second);
    });
    if (touched) candidates.push_back(s);
  }
  // Untracked files skip the nesting filter and the sort, and keep every candidate in index order.
  if (file.untracked) return candidates;
  std::vector<models::Symbol> kept;
  for (const auto& s : candidates) {
    bool own_change = false;
    for (const auto& [first, last] : file.ranges) {
      if (!overlaps(s.start_line, s.end_line, first, last)) continue;
      // Walk the changed lines of this range inside s, skipping those that a
      // nested candidate covers.
      int line = std::max(first, s.start_line);
      // The walk is clamped to the part of the range inside s.
      const int end = std::min(last, s.end_line);
      while (line <= end && !own_change) {
        int next = line;
        for (const auto& inner : candidates) {
          // Nested means within s and strictly smaller on at least one side. So s itself, or
          // another symbol with the same span, never hides s's lines.
          const bool nested = (inner.start_line > s.start_line || inner.end_line < s.end_line) &&
                              inner.start_line >= s.start_line && inner.end_line <= s.end_line;
          if (nested && inner.start_line <= line && line <= inner.end_line) {
            // The walk jumps past the furthest-ending nested symbol that covers this line. For
            // example, with s at 10–50 and an inner symbol at 20–30, the range 22–28 jumps to 31
            // and ends with no own change, while the range 18–25 stops at 18.
            next = std::max(next, inner.end_line + 1);
          }
        }
        // A line that no nested candidate covers is a change of s itself.
        if (next == line) own_change = true;
        line = next;
      }
      if (own_change) break;
    }
    if (own_change) kept.push_back(s);
  }
  // Symbols are ordered by start line, and at the same start the outer one comes first.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return a.start_line != b.start_line ? a.start_line < b.start_line : a.end_line > b.end_line;
  });
  return kept;
}

}  // namespace

Json handle_build_delta_context_pack(storage::Repository& repository,
                                     ContextBuilder& context_builder,
                                     const std::filesystem::path& repo_root,
                                     const std::optional<std::string>& base_branch,
                                     const std::optional<std::string>& target_branch,
                                     std::int64_t token_budget, bool include_call_graph,
                                     bool include_snippets) {
  const ChangeSet changes = collect_changes(repo_root, base_branch, target_branch);
  if (changes.error) {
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
    std::string change;
  };
  std::vector<Candidate> candidates;
  Json affected_files = Json::array();
  std::int64_t tokens = 0;
  for (const auto& file : changes.files) {
    std::int64_t count = 0;
    const auto indexed = repository.get_file_by_path(file.path);
    // A deleted file's indexed symbols are not looked up, and a file not in the index still gets
    // an entry with zero symbols.
    if (indexed && indexed->id() && file.status != "deleted") {
      const std::string change = file.status == "added" ? "added" : "modified";
      for (auto& symbol : touched_symbols(repository.get_symbols_by_file(*indexed->id()), file)) {
        candidates.push_back({std::move(symbol), file.path, change});
        ++count;
      }
    }
    Json entry = Json::object();
    entry["path"] = file.path;
    entry["status"] = file.status;
    entry["indexed"] = indexed.has_value();
    entry["changed_symbols"] = count;
    // File entries are counted first and are never dropped, so `tokens` can pass the budget before
    // any symbol is considered.
    tokens += composite::entry_tokens(entry);
    affected_files.push_back(std::move(entry));
  }

  // Symbols first, in change order, then callers of the symbols that made it
  // in, as long as the budget lasts.
  Json symbols = Json::array();
  std::vector<const Candidate*> included;
  bool truncated = false;
  std::int64_t omitted = 0;
  for (const auto& c : candidates) {
    Json entry = composite::symbol_entry(c.symbol, c.file);
    entry["change"] = c.change;
    entry["docstring"] = c.symbol.docstring ? Json(*c.symbol.docstring) : Json(nullptr);
    if (include_snippets) {
      const auto snippet = read_snippet(repo_root / c.file, repo_root, c.symbol.start_line,
                                        c.symbol.end_line, kSnippetLines);
      entry["snippet"] = snippet ? Json(*snippet) : Json(nullptr);
    }
    const std::int64_t cost = composite::entry_tokens(entry);
    // Once one symbol does not fit, every later one is omitted even if it is smaller, so the
    // included symbols are a prefix of the change order.
    if (truncated || tokens + cost > token_budget) {
      truncated = true;
      ++omitted;
      continue;
    }
    tokens += cost;
    symbols.push_back(std::move(entry));
    included.push_back(&c);
  }

  Json callers = Json::array();
  if (include_call_graph) {
    bool full = false;
    for (const Candidate* c : included) {
      // The caller pass ends at the first symbol without an id, or once the budget is full.
      if (full || !c->symbol.id) break;
      const auto page = repository.get_callers(*c->symbol.id, 1, kCallersPerSymbol, 0);
      for (const auto& caller : page.items) {
        Json entry = Json::object();
        entry["symbol"] = c->symbol.fqn;
        // A caller field that is missing becomes null.
        entry["caller"] = caller.value("fqn", Json(nullptr));
        entry["kind"] = caller.value("kind", Json(nullptr));
        entry["file"] = caller.value("file", Json(nullptr));
        entry["line"] = caller.value("line", Json(nullptr));
        const std::int64_t cost = composite::entry_tokens(entry);
        // The first caller that does not fit ends the whole caller pass, not just this symbol's
        // callers.
        if (tokens + cost > token_budget) {
          full = truncated = true;
          break;
        }
        tokens += cost;
        callers.push_back(std::move(entry));
      }
    }
  }

  Json out = Json::object();
  out["base"] = changes.base;
  out["target"] = changes.target;
  out["symbols"] = std::move(symbols);
  out["affected_files"] = std::move(affected_files);
  out["callers"] = std::move(callers);
  out["tokens_used"] = tokens;
  out["token_budget"] = token_budget;
  out["truncated"] = truncated;
  out["omitted_symbols"] = omitted;
  out["indexing_in_progress"] = context_builder.indexing_in_progress();
  return out;
}

}  // namespace quarno::host
