#pragma once
// How strongly a symbol answers a task, from what can be read off it: its
// name, the names it is nested in, its file's path, its signature, its doc
// comment and the names its code uses, each matched against the task's words and identifiers. A
// word counts where it matches best: in the name fully, in the places
// around the name less.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/models/symbol.h"
#include "quarno/tools/context_terms.h"

namespace quarno::tools {

// The stems of one file's path, worked out once per file.
struct PathWords {
  std::vector<std::string> name_stems;  // of its base name without extension
  std::vector<std::string> dir_stems;   // of its directories
  std::string module;                   // the fqn prefix of its symbols: "src.app.models"
};
PathWords path_words(std::string_view path);

// How surely a name is the identifier a task writes: the same (more when the
// task marks it), in another case, or in other words ("ParseErrors",
// "parse_error" for "ParseError"); 0 when it is not.
double identifier_match(const TaskIdentifier& identifier, std::string_view name);

// The stems of the identifiers and words of a text (a signature, a doc comment).
std::vector<std::string> text_stems(std::string_view text);

// What a word met in the names a symbol's code calls or refers to says,
// next to its being in the symbol's own name: too little to count as a word
// the symbol meets (a long body uses many names).
constexpr double kInReferences = 0.2;

struct Evidence {
  std::vector<double> words;  // per task word: its best match, weighted by where
  double identifiers = 0;     // exact names written in the task
  double name_covered = 0;    // the share of the name's words the task meets
  double uses = 0;            // of identifiers written in the task, in its code
};

class EvidenceScorer {
 public:
  // `word_weights`: per task word, how much a match of it says (rarer words
  // say more; see context_ranking.cpp).
  EvidenceScorer(const TaskTerms& terms, std::vector<double> word_weights);

  // What a symbol's name, enclosing names and path say.
  Evidence of_head(const models::Symbol& symbol, const PathWords& path) const;
  // Adds what its signature and doc comment say.
  void add_text(Evidence& evidence, const models::Symbol& symbol) const;
  // Adds what the names its code uses say: per task word, how well one
  // meets it.
  void add_references(Evidence& evidence, std::span<const double> matches) const;
  // Weighted words, more for a symbol that meets several of them and for a
  // name the task's words make up whole, plus the identifiers.
  double score(const Evidence& evidence) const;
  // How much one file's path alone says.
  double path_score(const PathWords& path) const;

 private:
  const TaskTerms& terms_;
  std::vector<double> weights_;
};

}  // namespace quarno::tools
