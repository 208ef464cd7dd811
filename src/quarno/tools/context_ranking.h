#pragma once
// Ranks the indexed symbols for a task. Candidates come from the names that
// hold the task's words (or, weaker, whose code uses names that do or writes
// them in literals and comments; a class's code is its methods' too), the
// names it writes out, and the files whose paths match it best; each is
// scored by its evidence (context_evidence.h), by its file's role (source
// before tests, docs and configuration unless the task asks for them), by
// its kind, by how much links into it, by its length, and by its file's
// history: how lately git saw it change and how well the subjects of the
// commits that changed it match the task. Of many namesakes the best
// connected one stands for the rest, and the best few lend part of their
// score to the symbols one link away (callees, callers, their class, bases
// and overrides), where a change often lands.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarno/models/symbol.h"
#include "quarno/tools/context_index.h"
#include "quarno/tools/context_terms.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

struct RankedSymbol {
  models::Symbol symbol;  // the whole row
  std::string file;
  double score = 0;
};

struct Ranking {
  std::vector<RankedSymbol> symbols;  // best first, at most the limit
  std::size_t matched = 0;            // symbols with any evidence, before the limit
};

Ranking rank_context_symbols(storage::Repository& repository, const ContextIndex& index,
                             const TaskTerms& terms, std::optional<std::int64_t> component_id,
                             std::size_t limit);

}  // namespace quarno::tools
