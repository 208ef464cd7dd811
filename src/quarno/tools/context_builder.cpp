#include "quarno/tools/context_builder.h"

#include <algorithm>
#include <iterator>
#include <cctype>
#include <unordered_set>

#include "quarno/common/utf8.h"
#include "quarno/files/snippet.h"
#include "quarno/storage/repository.h"

namespace quarno::tools {

namespace {

constexpr std::size_t kMaxKeywords = 10;
constexpr std::int64_t kCandidateLimit = 600;
constexpr std::size_t kMaxSymbols = 40;
// Field names, quotes and separators of one symbol entry in the answer.
constexpr std::int64_t kEntryOverheadTokens = 12;

// Words of a task that say nothing about where in the code to look.
constexpr std::string_view kFillerWords[] = {
    "the",     "and",      "for",       "with",      "from",     "into",      "that",
    "this",    "these",    "those",     "what",      "when",     "where",     "which",
    "how",     "why",      "who",       "does",      "not",      "are",       "was",
    "were",    "will",     "can",       "should",    "would",    "could",     "add",
    "fix",     "bug",      "bugs",      "make",      "use",      "using",     "get",
    "set",     "all",      "any",       "some",      "its",      "has",       "have",
    "had",     "been",     "about",     "after",     "before",   "there",     "then",
    "than",    "also",     "just",      "only",      "more",     "new",       "code",
    "work",    "works",    "implement", "understand", "change",  "update",    "improve",
    "need",    "want",     "like",      "file",      "files",    "way",       "issue",
    "problem", "our",
};

bool is_filler(std::string_view word) {
  const auto* end = std::end(kFillerWords);
  return std::find(std::begin(kFillerWords), end, word) != end;
}

bool is_word_byte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }

// "parseHTTPRequest_v2" -> parse, HTTP, Request, v2
std::vector<std::string> identifier_parts(std::string_view token) {
  std::vector<std::string> parts;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) parts.push_back(std::move(current));
    current.clear();
  };
  for (std::size_t i = 0; i < token.size(); ++i) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (c == '_') {
      flush();
      continue;
    }
    if (!current.empty() && is_upper(c)) {
      const auto prev = static_cast<unsigned char>(token[i - 1]);
      const bool next_lower = i + 1 < token.size() && is_lower(static_cast<unsigned char>(token[i + 1]));
      if (is_lower(prev) || std::isdigit(prev) || (is_upper(prev) && next_lower)) flush();
    }
    current.push_back(static_cast<char>(c));
  }
  flush();
  return parts;
}

bool worth_searching(std::string_view word) {
  if (utf8::length(word) < 3 || is_filler(word)) return false;
  return !std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); });
}

// How well a symbol fits the keywords; 0 when it matches none.
struct Scored {
  storage::Repository::SymbolWithPath candidate;
  double score = 0;
  bool preferred = false;
};

double score_symbol(const models::Symbol& symbol, const std::string& path_lower,
                    const std::vector<std::string>& keywords, bool task_mentions_tests) {
  const std::string name = utf8::lower(symbol.name);
  const std::string doc = symbol.docstring ? utf8::lower(*symbol.docstring) : std::string();
  double score = 0;
  int matched = 0;
  for (const auto& kw : keywords) {
    double best = 0;
    if (name == kw) best = 10;
    else if (name.starts_with(kw)) best = 6;
    else if (name.find(kw) != std::string::npos) best = 4;
    else if (path_lower.find(kw) != std::string::npos) best = 2;
    if (!doc.empty() && doc.find(kw) != std::string::npos) best += 1;
    if (best > 0) ++matched;
    score += best;
  }
  if (matched == 0) return 0;
  score += 3.0 * (matched - 1);
  if (symbol.is_export) score += 2;
  if (symbol.kind == "class" || symbol.kind == "interface") score += 1.5;
  else if (symbol.kind == "function" || symbol.kind == "method") score += 1;
  else if (symbol.kind == "variable" || symbol.kind == "constant") score -= 1;
  const bool in_tests = path_lower.find("test") != std::string::npos;
  if (in_tests && !task_mentions_tests) score -= 3;
  return score;
}

}  // namespace

std::vector<std::string> task_keywords(std::string_view task) {
  std::vector<std::string> keywords;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string word) {
    if (keywords.size() >= kMaxKeywords || !worth_searching(word)) return;
    if (seen.insert(word).second) keywords.push_back(std::move(word));
  };
  std::size_t i = 0;
  while (i < task.size()) {
    while (i < task.size() && !is_word_byte(static_cast<unsigned char>(task[i]))) ++i;
    const std::size_t begin = i;
    while (i < task.size() && is_word_byte(static_cast<unsigned char>(task[i]))) ++i;
    if (begin == i) break;
    const std::string_view token = task.substr(begin, i - begin);
    const auto parts = identifier_parts(token);
    if (parts.size() > 1) add(utf8::lower(token));
    for (const auto& part : parts) add(utf8::lower(part));
  }
  return keywords;
}

std::int64_t estimate_tokens(std::string_view text) {
  const auto chars = static_cast<std::int64_t>(utf8::length(text));
  return std::max<std::int64_t>(1, (chars + 3) / 4);
}

ContextBuilder::ContextBuilder(storage::Repository& repository) : repository_(repository) {}

void ContextBuilder::set_indexing_status(bool in_progress, int progress) {
  in_progress_ = in_progress;
  progress_ = progress;
}

ContextPack ContextBuilder::build_context_pack(
    const std::string& task, std::int64_t token_budget,
    const std::optional<std::string>& component_filter, bool include_snippets,
    const std::optional<std::filesystem::path>& repo_root,
    const std::optional<std::vector<std::string>>& prefer_kinds) {
  ContextPack pack;
  pack.indexing_in_progress = in_progress_;
  if (in_progress_) {
    pack.recommendations.push_back("Indexing is in progress (" + std::to_string(progress_) +
                                   "%); results may be incomplete. Check index_status.");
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

  const auto keywords = task_keywords(task);
  if (keywords.empty()) {
    pack.recommendations.push_back(
        "The task names nothing to search for; describe the feature, class or function, or use "
        "search_symbols with a name.");
    return pack;
  }
  const bool task_mentions_tests =
      std::any_of(keywords.begin(), keywords.end(),
                  [](const std::string& kw) { return kw.find("test") != std::string::npos; });

  std::vector<Scored> scored;
  for (auto& candidate : repository_.find_context_candidates(keywords, component_id, kCandidateLimit)) {
    const std::string path_lower = utf8::lower(candidate.file_path);
    const double score = score_symbol(candidate.symbol, path_lower, keywords, task_mentions_tests);
    if (score <= 0) continue;
    const bool preferred =
        prefer_kinds && std::find(prefer_kinds->begin(), prefer_kinds->end(),
                                  candidate.symbol.kind) != prefer_kinds->end();
    scored.push_back({std::move(candidate), score, preferred});
  }
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.preferred != b.preferred) return a.preferred;
    if (a.score != b.score) return a.score > b.score;
    if (a.candidate.symbol.is_export != b.candidate.symbol.is_export)
      return a.candidate.symbol.is_export;
    return a.candidate.symbol.fqn.size() < b.candidate.symbol.fqn.size();
  });

  const bool snippets = include_snippets && repo_root && !repo_root->empty();
  std::unordered_set<std::string> listed_files;
  for (const auto& item : scored) {
    if (pack.symbols.size() >= kMaxSymbols || token_budget - pack.tokens_used < kEntryOverheadTokens)
      break;
    const auto& symbol = item.candidate.symbol;
    const std::string& file = item.candidate.file_path;
    std::int64_t cost = kEntryOverheadTokens + estimate_tokens(symbol.fqn) +
                        estimate_tokens(symbol.name) + estimate_tokens(file);
    if (symbol.signature) cost += estimate_tokens(*symbol.signature);
    if (symbol.docstring) cost += estimate_tokens(*symbol.docstring);
    if (pack.tokens_used + cost > token_budget) continue;

    std::optional<std::string> snippet;
    if (snippets) {
      snippet = quarno::files::read_snippet(*repo_root / file, *repo_root, symbol.start_line, symbol.end_line);
      // A snippet that would not fit is left out rather than the symbol.
      if (snippet && pack.tokens_used + cost + estimate_tokens(*snippet) <= token_budget) {
        cost += estimate_tokens(*snippet);
      } else {
        snippet.reset();
      }
    }
    pack.tokens_used += cost;
    pack.symbols.push_back(Json{{"fqn", symbol.fqn},
                                {"name", symbol.name},
                                {"kind", symbol.kind},
                                {"file", file},
                                {"line", symbol.start_line},
                                {"signature", symbol.signature ? Json(*symbol.signature) : Json()},
                                {"docstring", symbol.docstring ? Json(*symbol.docstring) : Json()},
                                {"docstring_truncated", symbol.docstring_truncated},
                                {"snippet", snippet ? Json(*snippet) : Json()}});
    if (listed_files.insert(file).second) pack.files.push_back(file);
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
  if (scored.size() > pack.symbols.size()) {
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
