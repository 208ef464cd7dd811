#include "quarno/tools/context_builder.h"

#include <algorithm>
#include <unordered_set>

#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/files/snippet.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/composite_support.h"
#include "quarno/tools/context_ranking.h"
#include "quarno/tools/context_terms.h"
#include "quarno/tools/token_estimate.h"

namespace quarno::tools {

namespace {

// Symbols ranked for a pack; a budget of 4000 tokens holds about this many.
constexpr std::size_t kRanked = 60;
// A doc comment is given by its first paragraph, up to this many characters:
// it says what the symbol is for, the rest is read with the code.
constexpr std::size_t kDocChars = 120;

Json symbol_entry(const RankedSymbol& ranked, const std::optional<std::string>& snippet) {
  const models::Symbol& symbol = ranked.symbol;
  Json docstring = nullptr;
  bool truncated = symbol.docstring_truncated;
  if (symbol.docstring) {
    const std::string& doc = *symbol.docstring;
    const std::string paragraph = doc.substr(0, doc.find("\n\n"));
    std::string shown = composite::clip_text(paragraph, kDocChars);
    truncated = truncated || shown != doc;
    docstring = std::move(shown);
  }
  return Json{{"fqn", symbol.fqn},
              {"name", symbol.name},
              {"kind", symbol.kind},
              {"file", ranked.file},
              {"line", symbol.start_line},
              {"signature", symbol.signature ? Json(*symbol.signature) : Json()},
              {"docstring", std::move(docstring)},
              {"docstring_truncated", truncated},
              {"snippet", snippet ? Json(*snippet) : Json()}};
}

struct Filling {
  std::vector<Json> symbols;
  std::vector<std::string> files;
};

// The ranked symbols in order, each that fits what is left of `room` with
// its file (when the pack does not list it yet); one too large does not keep
// smaller ones after it out. A snippet that would not fit is left out rather
// than the symbol.
Filling fill(const Ranking& ranking, std::int64_t room, const std::optional<std::filesystem::path>& snippet_root) {
  Filling out;
  std::unordered_set<std::string> listed_files;
  for (const auto& ranked : ranking.symbols) {
    Json entry = symbol_entry(ranked, std::nullopt);
    const bool new_file = !listed_files.contains(ranked.file);
    const std::int64_t file_cost = new_file ? element_tokens(ranked.file, kAnswerItemDepth) : 0;
    const std::int64_t cost = element_tokens(entry, kAnswerItemDepth) + file_cost;
    if (cost > room) continue;
    std::int64_t taken = cost;
    if (snippet_root) {
      const auto& symbol = ranked.symbol;
      if (auto snippet = files::read_snippet(*snippet_root / ranked.file, *snippet_root, symbol.start_line,
                                             symbol.end_line)) {
        Json with_snippet = entry;
        with_snippet["snippet"] = std::move(*snippet);
        const std::int64_t with_cost = element_tokens(with_snippet, kAnswerItemDepth) + file_cost;
        if (with_cost <= room) {
          entry = std::move(with_snippet);
          taken = with_cost;
        }
      }
    }
    room -= taken;
    out.symbols.push_back(std::move(entry));
    if (new_file) {
      listed_files.insert(ranked.file);
      out.files.push_back(ranked.file);
    }
  }
  return out;
}

// What to do next with a pack whose first symbol and file are these.
std::vector<std::string> next_steps(const std::string& top_fqn, const std::string& top_file, bool more_matched,
                                    std::int64_t token_budget, bool include_snippets) {
  std::vector<std::string> steps;
  steps.push_back("Use get_callers with fqn \"" + top_fqn + "\" to see who calls it.");
  steps.push_back("Use get_file_symbols with path \"" + top_file + "\" for the outline of its file.");
  if (more_matched) {
    steps.push_back("More symbols matched than fit the budget of " + std::to_string(token_budget) +
                    " tokens; raise token_budget or narrow the task.");
  }
  if (!include_snippets) steps.push_back("Set include_snippets to see the code of the chosen symbols.");
  return steps;
}

std::int64_t list_tokens(const std::vector<std::string>& items) {
  std::int64_t tokens = 0;
  for (const auto& item : items) tokens += element_tokens(item, kAnswerItemDepth);
  return tokens;
}

// The answer's tokens with its own count written in it.
std::int64_t count_answer(ContextPack& pack) {
  Json answer = pack_answer(pack);
  pack.tokens_used = count_answer_tokens(answer);
  return pack.tokens_used;
}

}  // namespace

Json pack_answer(const ContextPack& pack) {
  return Json{{"symbols", Json(pack.symbols)},
              {"files", Json(pack.files)},
              {"recommendations", Json(pack.recommendations)},
              {"tokens_used", pack.tokens_used},
              {"indexing_in_progress", pack.indexing_in_progress}};
}

ContextBuilder::ContextBuilder(storage::Repository& repository, std::optional<std::filesystem::path> repo_root)
    : repository_(repository), repo_root_(std::move(repo_root)), preparing_([this](std::stop_token) {
        try {
          index_.current(repository_, repo_root_);
        } catch (const std::exception& error) {
          // The next pack reads them again and reports what fails.
          get_logger("context_builder")->warn("Reading the store's words for context packs failed: {}", error.what());
        }
        // Reads come once per run: between them the connection would only
        // keep the store's pages it read mapped into the server's memory.
        repository_.db().release_thread_connection();
      }) {}

void ContextBuilder::prepare_soon() { preparing_.ask(); }

void ContextBuilder::set_indexing_status(bool in_progress, int progress) {
  in_progress_ = in_progress;
  progress_ = progress;
}

bool ContextBuilder::indexing_in_progress() const { return in_progress_ && !repository_.index_complete(); }

ContextPack ContextBuilder::build_context_pack(
    const std::string& task, std::int64_t token_budget,
    const std::optional<std::string>& component_filter, bool include_snippets,
    const std::optional<std::filesystem::path>& repo_root,
    const std::optional<std::vector<std::string>>& prefer_kinds) {
  ContextPack pack;
  pack.indexing_in_progress = indexing_in_progress();
  if (pack.indexing_in_progress) {
    pack.recommendations.push_back("Indexing is in progress (" + std::to_string(repository_.count_files()) +
                                   " files indexed so far); results may be incomplete. Check "
                                   "index_status.");
  }

  std::optional<std::int64_t> component_id;
  if (component_filter) {
    const auto component = repository_.get_component_by_name(*component_filter);
    if (!component || !component->id) {
      pack.recommendations.push_back("Component not found: " + *component_filter +
                                     ". Use get_components to see available component names.");
      count_answer(pack);
      return pack;
    }
    component_id = component->id;
  }

  const TaskTerms terms = read_task(task);
  if (terms.empty()) {
    pack.recommendations.push_back(
        "The task names nothing to search for; describe the feature, class or function, or use "
        "search_symbols with a name.");
    count_answer(pack);
    return pack;
  }

  Ranking ranking =
      rank_context_symbols(repository_, *index_.current(repository_, repo_root_), terms, component_id, kRanked);
  if (prefer_kinds) {
    std::stable_partition(ranking.symbols.begin(), ranking.symbols.end(), [&](const RankedSymbol& r) {
      return std::find(prefer_kinds->begin(), prefer_kinds->end(), r.symbol.kind) != prefer_kinds->end();
    });
  }

  // The recommendations take their room first, as the top ranked symbol
  // would give them, unless that leaves no room for any symbol.
  const std::optional<std::filesystem::path> snippet_root =
      include_snippets && repo_root && !repo_root->empty() ? repo_root : std::nullopt;
  ContextPack stand_in = pack;
  stand_in.tokens_used = token_budget;
  const std::int64_t frame = frame_tokens(pack_answer(stand_in));
  Filling filling;
  if (!ranking.symbols.empty()) {
    const RankedSymbol& first = ranking.symbols.front();
    const std::int64_t foreseen =
        list_tokens(next_steps(first.symbol.fqn, first.file, ranking.matched > 1, token_budget, include_snippets));
    filling = fill(ranking, token_budget - frame - foreseen, snippet_root);
    if (filling.symbols.empty()) filling = fill(ranking, token_budget - frame, snippet_root);
  }
  if (filling.symbols.empty()) {
    pack.recommendations.push_back(
        ranking.symbols.empty()
            ? "No indexed symbol matched the task; try search_symbols with a class or function name, or "
              "list_files to browse."
            : "No symbol that matched fits in a budget of " + std::to_string(token_budget) +
                  " tokens with the answer around it; raise token_budget.");
    count_answer(pack);
    return pack;
  }
  pack.symbols = std::move(filling.symbols);
  pack.files = std::move(filling.files);
  for (auto& step : next_steps(pack.symbols.front()["fqn"].get<std::string>(), pack.files.front(),
                               ranking.matched > pack.symbols.size(), token_budget, include_snippets)) {
    pack.recommendations.push_back(std::move(step));
  }
  // The estimate of the parts and of the whole may differ by a token where
  // the first symbol changed the steps: the whole decides.
  while (count_answer(pack) > token_budget && !pack.recommendations.empty()) pack.recommendations.pop_back();
  while (count_answer(pack) > token_budget && pack.symbols.size() > 1) {
    const std::string file = pack.symbols.back()["file"].get<std::string>();
    pack.symbols.pop_back();
    const bool still_listed = std::any_of(pack.symbols.begin(), pack.symbols.end(),
                                          [&](const Json& symbol) { return symbol["file"] == file; });
    if (!still_listed) std::erase(pack.files, file);
  }
  return pack;
}

}  // namespace quarno::tools
