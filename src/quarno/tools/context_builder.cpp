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

}  // namespace

std::int64_t estimate_tokens(std::string_view text) {
  const auto chars = static_cast<std::int64_t>(utf8::length(text));
  return std::max<std::int64_t>(1, (chars + 3) / 4);
}

ContextBuilder::ContextBuilder(storage::Repository& repository, std::optional<std::filesystem::path> repo_root)
    : repository_(repository), repo_root_(std::move(repo_root)) {}

void ContextBuilder::prepare_soon() {
  const std::lock_guard lock(wanted_mutex_);
  read_wanted_ = true;
  if (preparing_.joinable()) {
    wanted_changed_.notify_one();
    return;
  }
  preparing_ = std::jthread([this](std::stop_token stop) {
    while (true) {
      {
        std::unique_lock lock(wanted_mutex_);
        if (!wanted_changed_.wait(lock, stop, [this] { return read_wanted_; })) break;
        read_wanted_ = false;
      }
      try {
        index_.current(repository_, repo_root_);
      } catch (const std::exception& error) {
        // The next pack reads them again and reports what fails.
        get_logger("context_builder")->warn("Reading the store's words for context packs failed: {}", error.what());
      }
    }
    repository_.db().release_thread_connection();
  });
}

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
      return pack;
    }
    component_id = component->id;
  }

  const TaskTerms terms = read_task(task);
  if (terms.empty()) {
    pack.recommendations.push_back(
        "The task names nothing to search for; describe the feature, class or function, or use "
        "search_symbols with a name.");
    return pack;
  }

  Ranking ranking =
      rank_context_symbols(repository_, *index_.current(repository_, repo_root_), terms, component_id, kRanked);
  if (prefer_kinds) {
    std::stable_partition(ranking.symbols.begin(), ranking.symbols.end(), [&](const RankedSymbol& r) {
      return std::find(prefer_kinds->begin(), prefer_kinds->end(), r.symbol.kind) != prefer_kinds->end();
    });
  }

  const bool snippets = include_snippets && repo_root && !repo_root->empty();
  std::unordered_set<std::string> listed_files;
  for (const auto& ranked : ranking.symbols) {
    Json entry = symbol_entry(ranked, std::nullopt);
    std::int64_t cost = composite::entry_tokens(entry);
    if (pack.tokens_used + cost > token_budget) continue;
    if (snippets) {
      const auto& symbol = ranked.symbol;
      auto snippet =
          files::read_snippet(*repo_root / ranked.file, *repo_root, symbol.start_line, symbol.end_line);
      // A snippet that would not fit is left out rather than the symbol.
      if (snippet && pack.tokens_used + cost + estimate_tokens(*snippet) <= token_budget) {
        cost += estimate_tokens(*snippet);
        entry["snippet"] = std::move(*snippet);
      }
    }
    pack.tokens_used += cost;
    pack.symbols.push_back(std::move(entry));
    if (listed_files.insert(ranked.file).second) pack.files.push_back(ranked.file);
  }

  if (pack.symbols.empty()) {
    pack.recommendations.push_back("No indexed symbol matched the task; try search_symbols with a "
                                   "class or function name, or list_files to browse.");
    return pack;
  }
  const auto& top = pack.symbols.front();
  pack.recommendations.push_back("Use get_callers with fqn \"" + top["fqn"].get<std::string>() +
                                 "\" to see who calls it.");
  pack.recommendations.push_back("Use get_file_symbols with path \"" + pack.files.front() +
                                 "\" for the outline of its file.");
  if (ranking.matched > pack.symbols.size()) {
    pack.recommendations.push_back(
        "More symbols matched than fit the budget of " + std::to_string(token_budget) +
        " tokens; raise token_budget or narrow the task.");
  }
  if (!include_snippets) {
    pack.recommendations.push_back("Set include_snippets to see the code of the chosen symbols.");
  }
  return pack;
}

}  // namespace quarno::tools
