#include "quarno/tools/context_evidence.h"

#include <algorithm>
#include <cctype>

#include "quarno/common/utf8.h"

namespace quarno::tools {

namespace {

// Where a word is found, and how much that says next to its being in the name.
constexpr double kInName = 1.0;
constexpr double kInOwner = 0.6;
constexpr double kInFileName = 0.5;
constexpr double kInDirectory = 0.3;
constexpr double kInSignature = 0.35;
constexpr double kInDoc = 0.3;
// Of the places a word is found in, the second best adds this share.
constexpr double kNextPlace = 0.2;
// A match weaker than this does not count as meeting the word.
constexpr double kMet = 0.3;
// Each further word met raises the score by this share.
constexpr double kPerFurtherWord = 0.35;
// A name none of whose words the task has keeps this share of its score;
// one made up of the task's words keeps it whole.
constexpr double kUncoveredName = 0.75;
constexpr double kCovers = 0.75;
// Doc comments are read this far: their opening says what the symbol is for.
constexpr std::size_t kDocBytes = 1500;

// Identifier evidence: the name as written, in another case, in other words.
constexpr double kExactName = 3.0;
constexpr double kMarkedExtra = 1.0;
constexpr double kCaselessName = 2.0;
constexpr double kSameWords = 1.5;
constexpr double kPerQualifier = 0.5;

std::vector<std::string> stems_of(std::string_view identifier) {
  std::vector<std::string> stems;
  for (const auto& word : identifier_words(identifier)) stems.push_back(word_stem(word));
  return stems;
}

// The names a symbol is nested in, from its fqn past its file's module.
std::vector<std::string> owner_stems(const models::Symbol& symbol, const std::string& module) {
  std::string_view rest = symbol.fqn;
  if (rest.starts_with(module) && rest.size() > module.size() && rest[module.size()] == '.') {
    rest.remove_prefix(module.size() + 1);
  }
  const auto last = rest.rfind('.');
  if (last == std::string_view::npos) return {};
  return stems_of(rest.substr(0, last));
}

// A word found in several places of a symbol (its name and its file's name)
// says more than in one: the best place counts, the next one a little.
double fields(std::initializer_list<double> found) {
  double best = 0;
  double next = 0;
  for (const double f : found) {
    if (f > best) {
      next = best;
      best = f;
    } else {
      next = std::max(next, f);
    }
  }
  return best + kNextPlace * next;
}

double best_in(const TaskWord& word, const std::vector<std::string>& stems) {
  return stems.empty() ? 0 : best_word_match(word, stems);
}

}  // namespace

double identifier_match(const TaskIdentifier& identifier, std::string_view name) {
  if (name == identifier.name) return kExactName + (identifier.marked ? kMarkedExtra : 0);
  if (utf8::lower(name) == utf8::lower(identifier.name)) return kCaselessName;
  if (stems_of(name) == stems_of(identifier.name)) return kSameWords;
  return 0;
}

PathWords path_words(std::string_view path) {
  PathWords words;
  const auto slash = path.rfind('/');
  const std::string_view dirs = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = base.rfind('.');
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? base : base.substr(0, dot);
  words.name_stems = stems_of(stem);
  words.dir_stems = stems_of(dirs);
  words.module = std::string(path.substr(0, path.size() - (base.size() - stem.size())));
  std::replace(words.module.begin(), words.module.end(), '/', '.');
  return words;
}

std::vector<std::string> text_stems(std::string_view text) {
  std::vector<std::string> stems;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!(std::isalnum(c) || c == '_')) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
    for (const auto& word : identifier_words(text.substr(begin, i - begin))) {
      if (word.size() >= 2) stems.push_back(word_stem(word));
    }
  }
  std::sort(stems.begin(), stems.end());
  stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
  return stems;
}

EvidenceScorer::EvidenceScorer(const TaskTerms& terms, std::vector<double> word_weights)
    : terms_(terms), weights_(std::move(word_weights)) {}

Evidence EvidenceScorer::of_head(const models::Symbol& symbol, const PathWords& path) const {
  Evidence evidence;
  const auto name = stems_of(symbol.name);
  const auto owner = owner_stems(symbol, path.module);
  evidence.words.reserve(terms_.words.size());
  for (const auto& word : terms_.words) {
    evidence.words.push_back(fields({kInName * best_in(word, name), kInOwner * best_in(word, owner),
                                     kInFileName * best_in(word, path.name_stems),
                                     kInDirectory * best_in(word, path.dir_stems)}));
  }
  if (!name.empty()) {
    const auto met = std::count_if(name.begin(), name.end(), [&](const std::string& stem) {
      return std::any_of(terms_.words.begin(), terms_.words.end(),
                         [&](const TaskWord& word) { return word_match(word, stem) >= kCovers; });
    });
    evidence.name_covered = static_cast<double>(met) / static_cast<double>(name.size());
  }
  for (const auto& identifier : terms_.identifiers) {
    double found = identifier_match(identifier, symbol.name);
    if (found == 0) continue;
    for (const auto& qualifier : identifier.qualifiers) {
      const TaskWord word{word_stem(qualifier), {}, 1};
      if (std::max({best_in(word, owner), best_in(word, path.name_stems), best_in(word, path.dir_stems)}) >= 0.75) {
        found += kPerQualifier;
      }
    }
    evidence.identifiers += found * identifier.weight;
  }
  return evidence;
}

void EvidenceScorer::add_text(Evidence& evidence, const models::Symbol& symbol) const {
  const auto signature = symbol.signature ? text_stems(*symbol.signature) : std::vector<std::string>();
  const auto doc = symbol.docstring ? text_stems(utf8::cut(*symbol.docstring, kDocBytes))
                                    : std::vector<std::string>();
  if (signature.empty() && doc.empty()) return;
  for (std::size_t i = 0; i < terms_.words.size(); ++i) {
    const auto& word = terms_.words[i];
    evidence.words[i] = std::max(evidence.words[i], fields({kInSignature * best_in(word, signature),
                                                            kInDoc * best_in(word, doc)}));
  }
}

void EvidenceScorer::add_references(Evidence& evidence, std::span<const double> matches) const {
  for (std::size_t i = 0; i < evidence.words.size() && i < matches.size(); ++i) {
    evidence.words[i] = fields({evidence.words[i], kInReferences * matches[i]});
  }
}

double EvidenceScorer::score(const Evidence& evidence) const {
  double sum = 0;
  int met = 0;
  for (std::size_t i = 0; i < evidence.words.size(); ++i) {
    sum += weights_[i] * evidence.words[i];
    if (evidence.words[i] >= kMet) ++met;
  }
  if (met > 1) sum *= 1 + kPerFurtherWord * (met - 1);
  sum *= kUncoveredName + (1 - kUncoveredName) * evidence.name_covered;
  return sum + evidence.identifiers + evidence.uses;
}

double EvidenceScorer::path_score(const PathWords& path) const {
  double sum = 0;
  int met = 0;
  for (std::size_t i = 0; i < terms_.words.size(); ++i) {
    const double found = std::max(best_in(terms_.words[i], path.name_stems),
                                  0.6 * best_in(terms_.words[i], path.dir_stems));
    sum += weights_[i] * found;
    if (found >= kMet) ++met;
  }
  if (met > 1) sum *= 1 + kPerFurtherWord * (met - 1);
  return sum;
}

}  // namespace quarno::tools
