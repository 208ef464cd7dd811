// Type hierarchies: the bases a declaration names, resolved to stored types,
// and the subtypes that name a type, walked to a depth.

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

namespace {

// The base type names a type's declaration line names after its own name:
// "class B(A, metaclass=M):" -> A; "class B<T> extends A<T> implements I, J {"
// -> A, I, J; "struct S : public Base {" -> Base. The last part of a dotted
// name is kept ("models.Base" -> Base).
std::vector<std::string> base_names(const models::Symbol& type) {
  // Without a declaration line there is nothing to read bases from.
  if (!type.signature) return {};
  const std::string& sig = *type.signature;
  std::size_t at = std::string::npos;
  // Takes the first place where the type's name stands as a whole word, with no letter, digit, "_"
  // or "$" on either side; only the text after it is scanned, and if there is none the type gets
  // no bases.
  for (auto pos = sig.find(type.name); pos != std::string::npos; pos = sig.find(type.name, pos + 1)) {
    const bool left_ok = pos == 0 || !(std::isalnum(static_cast<unsigned char>(sig[pos - 1])) ||
                                       sig[pos - 1] == '_' || sig[pos - 1] == '$');
    const auto end = pos + type.name.size();
    const bool right_ok = end >= sig.size() || !(std::isalnum(static_cast<unsigned char>(sig[end])) ||
                                                 sig[end] == '_' || sig[end] == '$');
    if (left_ok && right_ok) {
      at = end;
      break;
    }
  }
  if (at == std::string::npos) return {};
  std::string rest = sig.substr(at);
  // Text from the first "{" on is a body, not part of the heritage list.
  const auto brace = rest.find('{');
  if (brace != std::string::npos) rest.resize(brace);

  static const std::unordered_set<std::string> skip{
      "extends", "implements", "public", "private", "protected", "internal", "virtual", "with",
      "where",   "class",      "struct", "interface", "object",  "final",    "sealed",  "abstract",
      "open",    "override",   "static", "new",       "const",   "readonly", "in",      "out"};
  std::vector<std::string> names;
  std::set<std::string> seen;
  int angle = 0;
  int square = 0;
  bool keyword_arg = false;  // Python "metaclass=..." and friends
  std::string word;
  // A finished word is kept only outside <...> and [...], when it is no keyword, does not start
  // with a digit and is new. Trace "<T> extends A<T> implements I, J ": T and T lie inside angles,
  // extends and implements are skipped, so A, I, J remain.
  auto take_word = [&] {
    if (word.empty()) return;
    std::string last = word;
    const auto dot = last.find_last_of('.');
    if (dot != std::string::npos) last = last.substr(dot + 1);
    if (!keyword_arg && angle == 0 && square == 0 && !skip.count(last) && !last.empty() &&
        !std::isdigit(static_cast<unsigned char>(last[0])) && seen.insert(last).second) {
      names.push_back(last);
    }
    word.clear();
  };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // Dots stay inside a word so that take_word sees "models.Base" whole and keeps "Base"; bytes
    // of 0x80 and above keep non-ASCII identifiers together.
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.' ||
        static_cast<unsigned char>(c) >= 0x80) {
      word += c;
      continue;
    }
    // "metaclass=M" drops "metaclass" here and M in take_word; the flag holds until a comma at
    // bracket depth zero.
    if (c == '=') {
      word.clear();  // the name before "=" is a keyword, the value after it is no base
      keyword_arg = true;
      continue;
    }
    take_word();
    if (c == '<') ++angle;
    else if (c == '>' && angle > 0) --angle;
    else if (c == '[') ++square;
    else if (c == ']' && square > 0) --square;
    else if (c == ',' && angle == 0 && square == 0) keyword_arg = false;
  }
  take_word();
  return names;
}

// The last part of each stored base ("flask.Flask" -> Flask, "A::B" -> B).
std::vector<std::string> stored_base_names(const std::string& bases) {
  std::vector<std::string> names;
  // Cutting at the last ".", ":" or backslash gives "A::B" -> "B" and "a\\B" -> "B"; repeated last
  // parts are kept once, in their first place.
  for (const std::string& base : query::stored_lines(bases)) {
    const auto cut = base.find_last_of(".:\\");
    std::string last = cut == std::string::npos ? base : base.substr(cut + 1);
    if (!last.empty() && std::find(names.begin(), names.end(), last) == names.end()) names.push_back(last);
  }
  return names;
}


using TypeNode = Repository::SymbolWithPath;

// For each given type, its base names resolved to stored types where one can
// be found: a type edge from the subtype decides first, then a type in the
// same file, then in the same directory, then the first stored.
std::vector<std::vector<std::pair<std::string, std::optional<TypeNode>>>> resolve_bases(
    Database& db, const std::vector<TypeNode>& types) {
  std::vector<std::vector<std::string>> names_of(types.size());
  std::vector<std::string> all_names;
  std::set<std::string> name_set;
  std::vector<std::int64_t> ids;
  // Every type passed in must carry an id; it is dereferenced here and below.
  for (const auto& type : types) ids.push_back(*type.symbol.id);
  // The bases the engine read from the declaration's heritage nodes; types
  // stored without them fall back to their declaration line.
  std::unordered_map<std::int64_t, std::string> stored_bases;
  query::for_each_in_chunks(db, "SELECT id, bases FROM symbols WHERE bases IS NOT NULL AND id IN (%s)", ids,
                            [&](const Statement& st) { stored_bases[st.int64(0)] = st.text(1); });
  for (std::size_t i = 0; i < types.size(); ++i) {
    const auto stored = stored_bases.find(*types[i].symbol.id);
    // Bases stored in the symbol row are preferred, and the declaration line is parsed only for
    // rows without them.
    names_of[i] = stored == stored_bases.end() ? base_names(types[i].symbol) : stored_base_names(stored->second);
    for (const auto& n : names_of[i]) {
      // Names are gathered once across all types, so each one is looked up in a single set of
      // chunked queries.
      if (name_set.insert(n).second) all_names.push_back(n);
    }
  }
  std::unordered_map<std::string, std::vector<TypeNode>> by_name;
  std::string kinds_sql;
  for (const auto& k : query::type_kinds()) kinds_sql += (kinds_sql.empty() ? "'" : ",'") + k + "'";
  // Ordered by id: since a candidate replaces the best only at a strictly lower rank, the lowest
  // id wins within a rank.
  query::for_each_in_chunks(db,
                            "SELECT " + std::string(query::kSymbolColumns) +
                                ", f.path FROM symbols s JOIN files f ON f.id = s.file_id "
                                "WHERE s.kind IN (" + kinds_sql + ") AND s.name IN (%s) ORDER BY s.id",
                            all_names, [&](const Statement& st) {
                              auto s = query::read_symbol(st);
                              // The file path is the column after the symbol columns.
                              by_name[s.name].push_back({std::move(s), st.text(query::kSymbolColumnCount)});
                            });
  std::set<std::pair<std::int64_t, std::int64_t>> type_edges;
  query::for_each_in_chunks(db,
                            "SELECT source_id, target_id FROM edges WHERE kind = 'type' AND "
                            "source_id IN (%s)",
                            ids, [&](const Statement& st) { type_edges.emplace(st.int64(0), st.int64(1)); });

  std::vector<std::vector<std::pair<std::string, std::optional<TypeNode>>>> result(types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    const auto& sub = types[i];
    for (const auto& name : names_of[i]) {
      const TypeNode* best = nullptr;
      int best_rank = 99;
      const auto found = by_name.find(name);
      if (found != by_name.end()) {
        for (const auto& candidate : found->second) {
          // A type never resolves to itself, even when a base has its own name.
          if (*candidate.symbol.id == *sub.symbol.id) continue;
          // Rank 0 is a stored type edge, 1 the same file, 2 the same directory, 3 anywhere; of
          // ids 7 and 12 both in the subtype's directory, 7 is chosen.
          int rank = 3;
          if (type_edges.count({*sub.symbol.id, *candidate.symbol.id})) rank = 0;
          else if (candidate.symbol.file_id == sub.symbol.file_id) rank = 1;
          else if (query::parent_dir(candidate.file_path) == query::parent_dir(sub.file_path)) rank = 2;
          if (rank < best_rank) {
            best_rank = rank;
            best = &candidate;
          }
        }
      }
      // A name with no stored type is kept with no node, so the caller can still list it.
      result[i].emplace_back(name, best ? std::optional<TypeNode>(*best) : std::nullopt);
    }
  }
  return result;
}

}  // namespace

std::optional<Repository::TypeHierarchy> Repository::get_type_hierarchy(const std::string& fqn, bool ancestors,
                                                                       bool descendants, std::int64_t depth,
                                                                       std::int64_t limit, std::int64_t offset) {
  const auto target = get_symbol_by_fqn(fqn);
  // An unknown fqn gives no result; a symbol that is no type gives a hierarchy with is_type false
  // and no entries.
  if (!target || !target->id) return std::nullopt;
  const auto target_file = get_file_by_id(target->file_id);
  // The path is empty when the symbol's file row is not found.
  const TypeNode root{*target, target_file ? target_file->path() : std::string()};
  TypeHierarchy hierarchy{root, query::is_type_kind(target->kind), {}, {}, false};
  if (!hierarchy.is_type) return hierarchy;

  // Each level is ordered by fqn and paged by offset and limit; the walk goes
  // on from the shown entries only.
  auto page_level = [&](std::vector<std::pair<TypeNode, std::string>>& level) {
    // A stable sort by fqn keeps the pages reproducible; equal fqns keep their discovery order.
    std::stable_sort(level.begin(), level.end(), [](const auto& a, const auto& b) {
      return a.first.symbol.fqn < b.first.symbol.fqn;
    });
    const auto first = std::min<std::size_t>(level.size(), static_cast<std::size_t>(offset));
    // With 5 entries, offset 2 and limit 2 the page holds entries 2 and 3, and truncated is set
    // because entry 4 is left out.
    const auto last = std::min<std::size_t>(level.size(), first + static_cast<std::size_t>(limit));
    // Only entries left past the page's end set truncated; skipping some by offset alone leaves it
    // as it was.
    if (first > 0 || last < level.size()) hierarchy.truncated = hierarchy.truncated || last < level.size();
    level = std::vector<std::pair<TypeNode, std::string>>(level.begin() + static_cast<std::ptrdiff_t>(first),
                                                          level.begin() + static_cast<std::ptrdiff_t>(last));
  };

  if (ancestors) {
    // The target starts as seen, so a cycle back to it is dropped and each type is listed at most
    // once, at its first depth.
    std::unordered_set<std::int64_t> seen{*target->id};
    std::vector<TypeNode> frontier{root};
    // A depth of zero or less gives no levels.
    for (std::int64_t d = 1; d <= depth && !frontier.empty(); ++d) {
      const auto resolved = resolve_bases(db(), frontier);
      std::vector<std::pair<TypeNode, std::string>> level;
      std::vector<HierarchyEntry> unresolved;
      for (std::size_t i = 0; i < frontier.size(); ++i) {
        for (const auto& [name, base] : resolved[i]) {
          if (!base) {
            // An unresolved base is listed with no symbol at this depth, after the level's
            // resolved entries; it is not paged and does not extend the walk.
            unresolved.push_back({std::nullopt, name, d, frontier[i].symbol.fqn});
          } else if (seen.insert(*base->symbol.id).second) {
            level.emplace_back(*base, frontier[i].symbol.fqn);
          }
        }
      }
      // Paging comes before the frontier is rebuilt, so the walk goes on only from the entries
      // shown.
      page_level(level);
      frontier.clear();
      for (auto& [node, via] : level) {
        hierarchy.ancestors.push_back({node, "", d, std::move(via)});
        frontier.push_back(std::move(node));
      }
      for (auto& entry : unresolved) hierarchy.ancestors.push_back(std::move(entry));
    }
  }

  if (descendants) {
    std::unordered_set<std::int64_t> seen{*target->id};
    std::vector<TypeNode> frontier{root};
    std::string kinds_sql;
    for (const auto& k : query::type_kinds()) kinds_sql += (kinds_sql.empty() ? "'" : ",'") + k + "'";
    for (std::int64_t d = 1; d <= depth && !frontier.empty(); ++d) {
      // Types whose declaration line mentions a name of the frontier, then
      // those whose base of that name resolves to a frontier type.
      std::vector<TypeNode> candidates;
      std::set<std::int64_t> candidate_ids;
      // Frontier types are matched in chunks of 50; each type's name is one parameter, tested
      // against both the signature and the stored bases.
      for (std::size_t begin = 0; begin < frontier.size(); begin += 50) {
        const std::size_t end = std::min(frontier.size(), begin + 50);
        std::string where;
        for (std::size_t i = begin; i < end; ++i) {
          where += (where.empty() ? "" : " OR ") +
                   std::string("s.signature LIKE ?") + std::to_string(i - begin + 1) +
                   " ESCAPE '\\' OR s.bases LIKE ?" + std::to_string(i - begin + 1) + " ESCAPE '\\'";
        }
        Statement st = db().prepare("SELECT " + std::string(query::kSymbolColumns) +
                                    ", f.path FROM symbols s JOIN files f ON f.id = s.file_id "
                                    "WHERE s.kind IN (" + kinds_sql + ") AND (" + where + ")");
        for (std::size_t i = begin; i < end; ++i) {
          // The LIKE match on a substring is coarse, so "Base" also finds "BaseModel"; candidates
          // are kept only once their bases resolve to a frontier type below.
          st.bind(static_cast<int>(i - begin) + 1, "%" + escape_like(frontier[i].symbol.name) + "%");
        }
        while (st.step()) {
          auto s = query::read_symbol(st);
          // Types already placed, and types that match several frontier names or chunks, are taken
          // once.
          if (seen.count(*s.id) || !candidate_ids.insert(*s.id).second) continue;
          candidates.push_back({std::move(s), st.text(query::kSymbolColumnCount)});
        }
      }
      std::unordered_map<std::int64_t, const TypeNode*> frontier_by_id;
      // These pointers into frontier are used before it is cleared below.
      for (const auto& node : frontier) frontier_by_id[*node.symbol.id] = &node;
      // Candidates' bases are resolved by the same ranking as ancestors, so a subtype counts only
      // where the ranking picks a frontier type for one of its bases.
      const auto resolved = resolve_bases(db(), candidates);
      std::vector<std::pair<TypeNode, std::string>> level;
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        for (const auto& [name, base] : resolved[i]) {
          if (!base) continue;
          const auto parent = frontier_by_id.find(*base->symbol.id);
          if (parent == frontier_by_id.end()) continue;
          // The first base that resolves to a frontier type decides the parent; the loop stops
          // there even when the candidate was already seen.
          if (seen.insert(*candidates[i].symbol.id).second) {
            level.emplace_back(candidates[i], parent->second->symbol.fqn);
          }
          break;
        }
      }
      page_level(level);
      frontier.clear();
      for (auto& [node, via] : level) {
        hierarchy.descendants.push_back({node, "", d, std::move(via)});
        frontier.push_back(std::move(node));
      }
    }
  }
  return hierarchy;
}

}  // namespace quarno::storage
