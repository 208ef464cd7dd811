#include "quarno/tools/context_ranking.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "quarno/storage/repository.h"
#include "quarno/tools/context_evidence.h"

namespace quarno::tools {

namespace {

// Of the names that hold task words, those holding the most weight of words
// are read: enough that the holders of a rarer word are not all crowded out
// by the many names holding a common one, for a few milliseconds more on a
// large tree.
constexpr std::size_t kNameCandidates = 1200;
// Files whose paths match best, at least this share of the best one's
// score, lend all their symbols as candidates.
constexpr std::size_t kTopFiles = 4;
constexpr double kTopFileShare = 0.5;
// Candidates read whole and scored on signature and doc comment too.
constexpr std::size_t kWholeRows = 80;
// This many of the best lend score one link away, best first.
constexpr std::size_t kExpansions = 8;
constexpr std::int64_t kLinksEachWay = 200;
constexpr std::size_t kNeighboursPerSeed = 4;
// The share of its score a symbol lends to what it calls, what calls it, its
// class, its bases and overrides, and other links (types, imports, uses).
constexpr double kToCallee = 0.6;
constexpr double kToCaller = 0.5;
constexpr double kToOwner = 0.6;
constexpr double kToBase = 0.45;
constexpr double kToOverride = 0.6;
constexpr double kToOtherLink = 0.35;
// What a neighbour gets of that share: this part in any case, the rest as
// its own evidence nears the seed's.
constexpr double kLentAnyway = 0.7;
// Of many namesakes, the ones after the best keep this share of their
// score; the second of two keeps more.
constexpr double kNamesakeShare = 0.3;
constexpr double kSecondNamesakeShare = 0.7;
// Links into a symbol raise its score by this much per doubling, up to a cap.
constexpr double kPerLinkDoubling = 0.08;
constexpr double kMaxLinkFactor = 1.6;
// A change lands in a long symbol more often than in a short one: its lines
// past a short body's raise its score by this much per doubling, up to a cap.
constexpr double kShortLines = 10;
constexpr double kPerSizeDoubling = 0.1;
constexpr double kMaxSizeFactor = 1.5;
// The code using an identifier the task writes (one in backticks or written
// as a call; others count less) shares this evidence, up to this many users.
constexpr double kUsedIdentifier = 2.0;
constexpr double kUnmarkedUse = 0.5;
constexpr std::int64_t kUsersPerIdentifier = 200;
// A word held by every name still weighs this much.
constexpr double kMinWordWeight = 0.1;
// A file the task names by name counts as much as a name written in it.
constexpr double kNamedFile = 2.0;
// The class (or function) holding one of the best functions is read with
// it: it ranks with its best member, its header first.
constexpr std::size_t kOwnersOfBest = 12;
// In the first places (about what the default budget holds), each symbol
// already taken from a file lowers the next one's place by this factor: a
// pack that shows more files more often holds the one to change.
constexpr double kSameFile = 0.6;
constexpr std::size_t kSpreadPlaces = 12;
constexpr std::size_t kSpreadPool = 2;
constexpr double kToOwnerOfBest = 1.0;
// A word a body writes in a literal, a comment or a member it sets says more
// of what it does than a name it calls: its match counts this much more.
constexpr double kWrittenShare = 1.5;
// Work goes on where it went on just before: a symbol of a file the latest
// commits changed (recency near 1) ranks up to this share higher than one of
// a file they left alone. Among symbols the words match about as well, it
// tells which one the next change is likelier to land in.
constexpr double kLatelyChanged = 0.3;
// The subjects of past commits tell which files a task in their words is
// likely to change: the file they tell of most ranks this share higher, the
// others by their share of its score (see weigh_past_subjects).
constexpr double kPastSubjects = 0.3;

double role_factor(FileRole role, const TaskTerms& terms) {
  switch (role) {
    case FileRole::source:
      return 1.0;
    case FileRole::test:
      return terms.asks_for_tests ? 1.0 : 0.25;
    case FileRole::docs:
      return terms.asks_for_docs ? 1.0 : 0.25;
    case FileRole::config:
      return terms.asks_for_config ? 1.0 : 0.2;
  }
  return 1.0;
}

// Definitions say more than the values and headings around them.
double kind_factor(const std::string& kind) {
  if (kind == "class" || kind == "interface" || kind == "function" || kind == "method") return 1.0;
  if (kind == "type" || kind == "enum" || kind == "struct" || kind == "trait") return 0.7;
  if (kind == "module" || kind == "file") return 0.4;
  return 0.6;
}

struct FileFacts {
  const IndexedFile* file;
  double role_factor = 1;
  bool named = false;     // the task gives its file name
  bool in_scope = true;   // inside the component asked for
  // More for a file changed lately (kLatelyChanged) and for one that past
  // commits with the task's words in their subjects changed (kPastSubjects).
  double history = 1;
};

struct Candidate {
  models::Symbol symbol;
  Evidence evidence;
  double lexical = 0;  // evidence scaled by file role and kind
  double score = 0;
  bool whole = false;
};

bool names_file(const std::string& path, const std::string& file_name) {
  if (path.size() < file_name.size()) return false;
  const std::string tail = path.substr(path.size() - file_name.size());
  std::string lower_tail = tail;
  std::transform(lower_tail.begin(), lower_tail.end(), lower_tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower_tail == file_name && (path.size() == file_name.size() || path[path.size() - file_name.size() - 1] == '/');
}

// A module is named by its identifier too: `install` names install.py.
bool names_module(const std::string& path, const TaskIdentifier& identifier) {
  if (!identifier.marked) return false;
  const auto slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return base.substr(0, base.find('.')) == identifier.name;
}

std::string last_dotted_part(const std::string& text) {
  const auto dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(dot + 1);
}

// The fqn of the symbol a symbol is nested in, when it is nested past its
// file's module.
std::optional<std::string> owner_fqn(const models::Symbol& symbol, const FileFacts& file) {
  const auto dot = symbol.fqn.rfind('.');
  if (dot == std::string::npos || dot <= file.file->words.module.size()) return std::nullopt;
  return symbol.fqn.substr(0, dot);
}

class Ranker {
 public:
  Ranker(storage::Repository& repository, const ContextIndex& index, const TaskTerms& terms,
         std::optional<std::int64_t> component_id)
      : repository_(repository), index_(index), terms_(terms) {
    for (const auto& [id, file] : index.files()) {
      FileFacts facts{&file, role_factor(file.role, terms)};
      facts.history = 1 + kLatelyChanged * file.recency;
      facts.in_scope = !component_id || file.component_id == component_id;
      facts.named = std::any_of(terms.file_names.begin(), terms.file_names.end(),
                                [&](const std::string& name) { return names_file(file.path, name); });
      // A test or doc file asked for by name is what the task is about.
      if (facts.named) facts.role_factor = 1.0;
      facts.named = facts.named || std::any_of(terms.identifiers.begin(), terms.identifiers.end(),
                                               [&](const TaskIdentifier& identifier) {
                                                 return names_module(file.path, identifier);
                                               });
      files_.emplace(id, facts);
    }
    weigh_past_subjects();
  }

  Ranking rank(std::size_t limit) {
    std::vector<models::Symbol> heads;
    const EvidenceScorer scorer(terms_, word_weights(heads));
    for (const auto& identifier : terms_.identifiers) identifier_names_.push_back(identifier.name);
    for (auto& head : repository_.symbol_heads_named(identifier_names_)) heads.push_back(std::move(head));
    for (auto& head : repository_.symbol_heads_in_files(best_files(scorer))) heads.push_back(std::move(head));
    lend_members_words(heads);
    for (auto& head : heads) candidate_for(scorer, std::move(head));
    add_identifier_uses(scorer);

    std::vector<Candidate*> ranked = best(kWholeRows);
    read_whole(ranked);
    for (Candidate* c : ranked) {
      scorer.add_text(c->evidence, c->symbol);
      c->lexical = scaled(scorer.score(c->evidence), c->symbol);
    }
    score_by_links_and_length(ranked);
    step_along_links(scorer);
    share_among_namesakes();
    lift_owners(scorer);

    Ranking ranking;
    ranking.matched = candidates_.size();
    ranked = spread_over_files(best(limit * kSpreadPool), limit);
    read_whole(ranked);
    for (const Candidate* c : ranked) {
      ranking.symbols.push_back({c->symbol, files_.at(c->symbol.file_id).file->path, c->score});
    }
    return ranking;
  }

 private:
  // How much a match of each task word says: rarer among names, more. The
  // symbols whose names (or, less, the names their code uses) hold the most
  // weight of words are candidates.
  std::vector<double> word_weights(std::vector<models::Symbol>& heads) {
    const double symbols = static_cast<double>(std::max<std::size_t>(1, index_.symbol_count()));
    const std::size_t count = terms_.words.size();
    std::vector<double> weights;
    std::unordered_map<std::int64_t, std::uint32_t> words_held;  // id -> bit per task word
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t bit = 1u << i;
      std::size_t holders = 0;
      index_.names().find(terms_.words[i], [&](std::int64_t id, double) {
        std::uint32_t& held = words_held[id];
        if (held & bit) return;
        held |= bit;
        ++holders;
      });
      const double rarity = std::log((symbols + 1) / (static_cast<double>(holders) + 1)) / std::log(symbols + 1);
      weights.push_back(terms_.words[i].weight * std::max(kMinWordWeight, rarity));
      auto referenced = [&](double share) {
        return [&, share](std::int64_t id, double match) {
          double& best = reference_matches_[reference_row(id) + i];
          best = std::max(best, match * share);
          words_held.try_emplace(id, 0);
        };
      };
      index_.references().find(terms_.words[i], referenced(1.0));
      index_.written().find(terms_.words[i], referenced(kWrittenShare));
    }
    std::vector<std::pair<double, std::int64_t>> held;
    held.reserve(words_held.size());
    for (const auto& [id, bits] : words_held) {
      const auto referenced = referenced_.find(id);
      double weight = 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (bits & (1u << i)) {
          weight += weights[i];
        } else if (referenced != referenced_.end()) {
          weight += weights[i] * kInReferences * reference_matches_[referenced->second + i];
        }
      }
      held.emplace_back(weight, id);
    }
    const std::size_t keep = std::min(kNameCandidates, held.size());
    std::vector<std::int64_t> ids;
    if (keep > 0) {
      auto cut = held.begin() + static_cast<std::ptrdiff_t>(keep - 1);
      std::nth_element(held.begin(), cut, held.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      // Those holding more than the last kept all stay; of those holding as
      // much, the first by place in the tree.
      const double last = cut->first;
      std::vector<std::pair<std::uint64_t, std::int64_t>> tied;
      for (const auto& [weight, id] : held) {
        if (weight > last) {
          ids.push_back(id);
        } else if (weight == last) {
          tied.emplace_back(index_.place_of(id), id);
        }
      }
      const std::size_t more = keep - ids.size();
      std::partial_sort(tied.begin(), tied.begin() + static_cast<std::ptrdiff_t>(more), tied.end());
      for (std::size_t i = 0; i < more; ++i) ids.push_back(tied[i].second);
    }
    for (auto& head : repository_.symbol_heads_by_ids(ids)) heads.push_back(std::move(head));
    return weights;
  }

  // A class is changed where its methods are: the words its methods' code
  // uses or writes are its own too (each word as its best method has it), so
  // words spread over the methods of one class meet in it.
  void lend_members_words(std::vector<models::Symbol>& heads) {
    const std::size_t count = terms_.words.size();
    std::unordered_map<std::string, std::vector<double>> by_owner;
    for (const auto& head : heads) {
      const auto referenced = head.id ? referenced_.find(*head.id) : referenced_.end();
      if (referenced == referenced_.end() || (head.kind != "method" && head.kind != "function")) continue;
      const auto file = files_.find(head.file_id);
      if (file == files_.end()) continue;
      const auto owner = owner_fqn(head, file->second);
      if (!owner) continue;
      auto& matches = by_owner[*owner];
      matches.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        matches[i] = std::max(matches[i], reference_matches_[referenced->second + i]);
      }
    }
    std::vector<std::string> fqns;
    for (const auto& [fqn, matches] : by_owner) fqns.push_back(fqn);
    for (auto& owner : repository_.symbol_heads_by_fqns(fqns)) {
      if (!owner.id) continue;
      const std::size_t row = reference_row(*owner.id);
      const auto& matches = by_owner.at(owner.fqn);
      for (std::size_t i = 0; i < count; ++i) {
        double& best = reference_matches_[row + i];
        best = std::max(best, matches[i]);
      }
      heads.push_back(std::move(owner));
    }
  }

  // Where a symbol's reference matches begin, made (all 0) when it has none.
  std::size_t reference_row(std::int64_t id) {
    const auto [at, added] = referenced_.try_emplace(id, reference_matches_.size());
    if (added) reference_matches_.resize(reference_matches_.size() + terms_.words.size());
    return at->second;
  }

  // The files the latest commits changed whose subjects share the task's
  // words rank higher: a commit scores its subject's match of each word,
  // more for a word fewer subjects hold, split among its files.
  void weigh_past_subjects() {
    const auto& commits = index_.commit_files();
    if (commits.empty()) return;
    const double count = static_cast<double>(commits.size());
    std::vector<double> commit_scores(commits.size());
    std::unordered_map<std::int64_t, double> best;
    for (const auto& word : terms_.words) {
      best.clear();
      index_.subjects().find(word, [&](std::int64_t commit, double match) {
        double& b = best[commit];
        b = std::max(b, match);
      });
      const double rarity =
          std::log((count + 1) / (static_cast<double>(best.size()) + 1)) / std::log(count + 1);
      for (const auto& [commit, match] : best) commit_scores[static_cast<std::size_t>(commit)] += word.weight * rarity * match;
    }
    std::unordered_map<std::int64_t, double> told;
    double most = 0;
    for (std::size_t c = 0; c < commits.size(); ++c) {
      if (commit_scores[c] <= 0) continue;
      for (const std::int64_t id : commits[c]) {
        double& t = told[id];
        t += commit_scores[c] / static_cast<double>(commits[c].size());
        most = std::max(most, t);
      }
    }
    for (const auto& [id, t] : told) {
      if (const auto it = files_.find(id); it != files_.end()) {
        it->second.history *= 1 + kPastSubjects * t / most;
      }
    }
  }

  // The files whose paths match the task best (or that it names).
  std::vector<std::int64_t> best_files(const EvidenceScorer& scorer) {
    std::vector<std::pair<double, std::int64_t>> scored;
    for (const auto& [id, file] : files_) {
      if (!file.in_scope) continue;
      const double score = (scorer.path_score(file.file->words) + (file.named ? kNamedFile : 0)) * file.role_factor;
      if (score > 0) scored.emplace_back(score, id);
    }
    std::sort(scored.begin(), scored.end(), [this](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : files_.at(a.second).file->path < files_.at(b.second).file->path;
    });
    std::vector<std::int64_t> ids;
    for (const auto& [score, id] : scored) {
      if (ids.size() >= kTopFiles || score < kTopFileShare * scored.front().first) break;
      ids.push_back(id);
    }
    return ids;
  }

  // Evidence scaled by the file's role and history (a factor all files
  // share changes no order) and the symbol's kind; the symbols of a file
  // the task names have that much evidence more, and its keys and
  // headings count as definitions: they are what the task asks about.
  double scaled(double evidence, const models::Symbol& symbol) const {
    const FileFacts& file = files_.at(symbol.file_id);
    if (file.named) return (evidence + kNamedFile) * file.role_factor * file.history;
    return evidence * file.role_factor * kind_factor(symbol.kind) * file.history;
  }

  // The candidate of a symbol, made from its head when it is new; none for
  // a symbol outside the scope, or one without evidence unless `any` is set.
  Candidate* candidate_for(const EvidenceScorer& scorer, models::Symbol head, bool any = false) {
    if (!head.id) return nullptr;
    if (auto it = candidates_.find(*head.id); it != candidates_.end()) return &it->second;
    const auto file = files_.find(head.file_id);
    if (file == files_.end() || !file->second.in_scope) return nullptr;
    Evidence evidence = scorer.of_head(head, file->second.file->words);
    if (const auto it = referenced_.find(*head.id); it != referenced_.end()) {
      scorer.add_references(evidence, std::span(reference_matches_).subspan(it->second, terms_.words.size()));
    }
    const double lexical = scaled(scorer.score(evidence), head);
    if (lexical <= 0 && !any) return nullptr;
    const std::int64_t id = *head.id;
    const bool whole = head.signature.has_value() || head.docstring.has_value();
    Candidate candidate{std::move(head), std::move(evidence), lexical, lexical, whole};
    return &candidates_.emplace(id, std::move(candidate)).first->second;
  }

  // Code that uses an identifier the task writes is where one looks next to
  // its definition: each user gets a share, less when many use it.
  void add_identifier_uses(const EvidenceScorer& scorer) {
    for (const auto& identifier : terms_.identifiers) {
      // The name as written and as the symbols it names are called.
      std::unordered_set<std::string> names{identifier.name};
      for (const auto& [id, c] : candidates_) {
        if (identifier_match(identifier, c.symbol.name) > 0) names.insert(c.symbol.name);
      }
      std::unordered_set<std::int64_t> user_ids;
      for (const auto& name : names) {
        for (const std::int64_t id : repository_.symbols_using_name(name, kUsersPerIdentifier)) user_ids.insert(id);
      }
      if (user_ids.empty()) continue;
      const std::vector<std::int64_t> users(user_ids.begin(), user_ids.end());
      const double each = kUsedIdentifier * identifier.weight * (identifier.marked ? 1.0 : kUnmarkedUse) /
                          std::sqrt(static_cast<double>(users.size()));
      for (auto& head : repository_.symbol_heads_by_ids(users)) {
        Candidate* c = candidate_for(scorer, std::move(head), true);
        if (!c) continue;
        c->evidence.uses += each;
        c->lexical = scaled(scorer.score(c->evidence), c->symbol);
        c->score = c->lexical;
      }
    }
  }

  std::vector<Candidate*> best(std::size_t count) {
    std::vector<Candidate*> all;
    all.reserve(candidates_.size());
    for (auto& [id, c] : candidates_) all.push_back(&c);
    const std::size_t keep = std::min(count, all.size());
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(),
                      [this](const Candidate* a, const Candidate* b) { return ranks_before(*a, *b); });
    all.resize(keep);
    return all;
  }

  // Best first, a file's later symbols behind the next files' best.
  std::vector<Candidate*> spread_over_files(std::vector<Candidate*> pool, std::size_t limit) const {
    std::unordered_map<std::int64_t, int> taken;
    std::unordered_set<std::string> taken_fqns;
    std::vector<Candidate*> order;
    while (order.size() < limit && !pool.empty()) {
      const bool spread = order.size() < kSpreadPlaces;
      auto place = [&](const Candidate* c) {
        if (!spread) return c->score;
        // A member is read with its class: the class taken does not count.
        const auto owner = owner_fqn(c->symbol, files_.at(c->symbol.file_id));
        const int before = taken[c->symbol.file_id] - (owner && taken_fqns.contains(*owner) ? 1 : 0);
        return c->score * std::pow(kSameFile, before);
      };
      auto next = pool.begin();
      double best_place = place(*next);
      for (auto it = std::next(pool.begin()); it != pool.end(); ++it) {
        if (const double p = place(*it); p > best_place) {
          next = it;
          best_place = p;
        }
      }
      ++taken[(*next)->symbol.file_id];
      taken_fqns.insert((*next)->symbol.fqn);
      order.push_back(*next);
      pool.erase(next);
    }
    return order;
  }

  void read_whole(const std::vector<Candidate*>& ranked) {
    std::vector<std::int64_t> ids;
    for (const Candidate* c : ranked) {
      if (!c->whole) ids.push_back(*c->symbol.id);
    }
    for (auto& row : repository_.symbols_by_ids(ids)) {
      Candidate& c = candidates_.at(*row.id);
      c.symbol = std::move(row);
      c.whole = true;
    }
  }

  // Links into a symbol and its length say how likely the change is in it.
  void score_by_links_and_length(const std::vector<Candidate*>& ranked) {
    std::vector<std::int64_t> ids;
    for (const Candidate* c : ranked) ids.push_back(*c->symbol.id);
    const auto links = repository_.incoming_link_counts(ids);
    for (Candidate* c : ranked) {
      const auto it = links.find(*c->symbol.id);
      const double in = it == links.end() ? 0 : static_cast<double>(it->second);
      const double lines = static_cast<double>(c->symbol.end_line - c->symbol.start_line + 1);
      const double size = std::min(kMaxSizeFactor, 1 + kPerSizeDoubling * std::log2(1 + lines / kShortLines));
      c->score = c->lexical * size * std::min(kMaxLinkFactor, 1 + kPerLinkDoubling * std::log2(1 + in));
    }
  }

  // One of many namesakes stands for them: the best scored, links counted.
  // Of two (an override and what it overrides) both stay, the second less.
  void share_among_namesakes() {
    std::unordered_map<std::string, std::vector<Candidate*>> by_name;
    for (auto& [id, c] : candidates_) by_name[c.symbol.name].push_back(&c);
    for (auto& [name, group] : by_name) {
      if (group.size() < 2) continue;
      std::sort(group.begin(), group.end(),
                [this](const Candidate* a, const Candidate* b) { return ranks_before(*a, *b); });
      const double share = group.size() == 2 ? kSecondNamesakeShare : kNamesakeShare;
      for (std::size_t i = 1; i < group.size(); ++i) group[i]->score *= share;
    }
  }

  // A method is changed in its class: the classes of the best few rank
  // with them. Keys and headings are not lifted into their sections.
  void lift_owners(const EvidenceScorer& scorer) {
    std::unordered_map<std::string, double> best_member;
    for (const Candidate* c : best(kOwnersOfBest)) {
      if (c->symbol.kind != "method" && c->symbol.kind != "function") continue;
      if (auto owner = owner_fqn(c->symbol, files_.at(c->symbol.file_id))) {
        double& member = best_member[*owner];
        member = std::max(member, c->score);
      }
    }
    std::vector<std::string> fqns;
    for (const auto& [fqn, score] : best_member) fqns.push_back(fqn);
    for (auto& head : repository_.symbol_heads_by_fqns(fqns)) {
      const double offer = best_member.at(head.fqn) * kToOwnerOfBest;
      if (Candidate* c = candidate_for(scorer, std::move(head), true)) c->score = std::max(c->score, offer);
    }
  }

  // Best first: the highest scored symbol not yet looked around lends to its
  // neighbours, which may then be looked around in turn (a callee's
  // override), until a few have been.
  void step_along_links(const EvidenceScorer& scorer) {
    // Namesakes are looked around once: the first stands for the rest.
    std::unordered_set<std::string> expanded;
    for (std::size_t round = 0; round < kExpansions; ++round) {
      Candidate* seed = nullptr;
      for (auto& [id, c] : candidates_) {
        if (expanded.contains(c.symbol.name)) continue;
        if (!seed || ranks_before(c, *seed)) seed = &c;
      }
      if (!seed) return;
      expanded.insert(seed->symbol.name);
      auto heads = neighbours(*seed);
      lend(scorer, *seed, heads);
    }
  }

  // The symbols one link away, each with the share of the seed's score it may get.
  std::vector<std::pair<models::Symbol, double>> neighbours(const Candidate& seed) {
    std::unordered_map<std::int64_t, double> linked;
    for (const auto& edge : repository_.links_around(*seed.symbol.id, kLinksEachWay)) {
      const bool out = edge.source_id == *seed.symbol.id;
      const double share = edge.kind == "call" ? (out ? kToCallee : kToCaller) : kToOtherLink;
      double& best = linked[out ? edge.target_id : edge.source_id];
      best = std::max(best, share);
    }
    std::vector<std::pair<models::Symbol, double>> heads;
    std::vector<std::int64_t> ids;
    for (const auto& [id, share] : linked) ids.push_back(id);
    for (auto& head : repository_.symbols_by_ids(ids)) {
      const double share = linked.at(*head.id);
      heads.emplace_back(std::move(head), share);
    }
    if (const auto owner_name = owner_fqn(seed.symbol, files_.at(seed.symbol.file_id))) {
      auto owners = repository_.symbol_heads_by_fqns({*owner_name});
      if (!owners.empty()) {
        add_overrides(seed, owners.front(), heads);
        heads.emplace_back(std::move(owners.front()), kToOwner);
      }
    }
    std::vector<std::string> base_names;
    for (const auto& base : seed.symbol.bases) base_names.push_back(last_dotted_part(base));
    for (auto& head : repository_.symbol_heads_named(base_names)) heads.emplace_back(std::move(head), kToBase);
    return heads;
  }

  // Methods of the same name in classes that derive from the seed's class,
  // or that it derives from.
  void add_overrides(const Candidate& seed, const models::Symbol& owner,
                     std::vector<std::pair<models::Symbol, double>>& heads) {
    std::vector<models::Symbol> namesakes;
    std::vector<std::string> their_owners;
    for (auto& head : repository_.symbol_heads_named({seed.symbol.name})) {
      if (head.id == seed.symbol.id || head.name != seed.symbol.name) continue;
      const auto file = files_.find(head.file_id);
      if (file == files_.end()) continue;
      if (auto owner_name = owner_fqn(head, file->second)) {
        their_owners.push_back(*owner_name);
        namesakes.push_back(std::move(head));
      }
    }
    if (namesakes.empty()) return;
    std::unordered_map<std::string, models::Symbol> classes;
    for (auto& head : repository_.symbol_heads_by_fqns(their_owners)) classes.emplace(head.fqn, head);
    auto names_base = [](const models::Symbol& cls, const std::string& name) {
      return std::any_of(cls.bases.begin(), cls.bases.end(),
                         [&](const std::string& base) { return last_dotted_part(base) == name; });
    };
    for (auto& head : namesakes) {
      const auto it = classes.find(*owner_fqn(head, files_.at(head.file_id)));
      if (it == classes.end()) continue;
      if (names_base(it->second, owner.name) || names_base(owner, it->second.name)) {
        heads.emplace_back(std::move(head), kToOverride);
      }
    }
  }

  // A neighbour gets a share of the seed's score, more when its own
  // evidence is near the seed's; the few best neighbours of each seed.
  void lend(const EvidenceScorer& scorer, const Candidate& seed,
            std::vector<std::pair<models::Symbol, double>>& heads) {
    std::vector<std::pair<double, Candidate*>> offers;
    for (auto& [head, share] : heads) {
      if (head.id == seed.symbol.id) continue;
      Candidate* c = candidate_for(scorer, std::move(head), true);
      if (!c) continue;
      const double closeness = seed.lexical > 0 ? std::min(1.0, c->lexical / seed.lexical) : 0;
      const double offer = seed.score * share * (kLentAnyway + (1 - kLentAnyway) * closeness) *
                           files_.at(c->symbol.file_id).role_factor * kind_factor(c->symbol.kind);
      offers.emplace_back(offer, c);
    }
    std::sort(offers.begin(), offers.end(), [this](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : ranks_before(*a.second, *b.second);
    });
    for (std::size_t i = 0; i < offers.size() && i < kNeighboursPerSeed; ++i) {
      offers[i].second->score = std::max(offers[i].second->score, offers[i].first);
    }
  }

  // Higher scores first; equal ones by file path and line, which every index
  // of the same tree gives alike (ids follow the order in which parsing
  // happens to finish).
  bool ranks_before(const Candidate& a, const Candidate& b) const {
    if (a.score != b.score) return a.score > b.score;
    if (a.symbol.file_id != b.symbol.file_id) {
      return files_.at(a.symbol.file_id).file->path < files_.at(b.symbol.file_id).file->path;
    }
    if (a.symbol.start_line != b.symbol.start_line) return a.symbol.start_line < b.symbol.start_line;
    return a.symbol.fqn != b.symbol.fqn ? a.symbol.fqn < b.symbol.fqn : *a.symbol.id < *b.symbol.id;
  }

  storage::Repository& repository_;
  const ContextIndex& index_;
  const TaskTerms& terms_;
  std::unordered_map<std::int64_t, FileFacts> files_;
  std::unordered_map<std::int64_t, Candidate> candidates_;
  std::vector<std::string> identifier_names_;
  // Per symbol whose code uses a name meeting a task word (or writes the
  // word, see kWrittenShare): where its matches
  // (one per task word, how well) begin in reference_matches_.
  std::unordered_map<std::int64_t, std::size_t> referenced_;
  std::vector<double> reference_matches_;
};

}  // namespace

Ranking rank_context_symbols(storage::Repository& repository, const ContextIndex& index,
                             const TaskTerms& terms, std::optional<std::int64_t> component_id,
                             std::size_t limit) {
  return Ranker(repository, index, terms, component_id).rank(limit);
}

}  // namespace quarno::tools
