/*
 * Answers the similar-symbols tool. find_symbol turns the requested name into a stored symbol, and
 * the repository's find_similar lists matches at or above the threshold, up to the limit. Each
 * match becomes its symbol at its line, with its signature and similarity rounded to three places.
 * A name that resolves to no single symbol, or a failed search, answers only with an error that
 * lists any candidates.
 */
#include "quarno/tools/similar_symbols.h"

#include "quarno/storage/repository.h"
#include "quarno/tools/answer_parts.h"
#include "quarno/tools/symbol_names.h"

namespace quarno::tools {

Json handle_find_similar(storage::Repository& repository, const std::string& fqn, double similarity_threshold,
                         std::int64_t limit) {
  Json result{{"fqn", fqn}, {"similar", Json::array()}, {"total_count", 0}, {"truncated", false}};
  const SymbolLookup lookup = find_symbol(repository, fqn);
  const auto found =
      lookup.symbol ? repository.find_similar(lookup.symbol->fqn, similarity_threshold, limit) : std::nullopt;
  if (!found) {
    result["error"] = symbol_not_found(fqn, lookup);
    return result;
  }
  // The answer carries the stored qualified name, which can differ from the name asked for.
  result["fqn"] = found->target.fqn;
  Json similar = Json::array();
  for (const auto& [match, score] : found->similar) {
    Json entry = symbol_at_line(match.symbol, match.file_path);
    entry["signature"] = text_or_null(match.symbol.signature);
    entry["similarity"] = round3(score);
    similar.push_back(std::move(entry));
  }
  result["name"] = found->target.name;
  result["kind"] = found->target.kind;
  result["similar"] = std::move(similar);
  result["total_count"] = found->total_count;
  // total_count counts every match, so it exceeds limit exactly when entries were cut.
  result["truncated"] = found->total_count > limit;
  return result;
}

}  // namespace quarno::tools
