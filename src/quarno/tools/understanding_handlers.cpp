/*
 * Implements the store, recall, statistics and invalidation tools over a Repository. Store builds
 * the understanding JSON from the given fields, normalises the target, stamps it with the target's
 * current source hash and the local time, and upserts it. Recall takes the first entry the
 * repository returns for the target, records the access, judges freshness by comparing the stored
 * hash with the current one, and can gather related entries. Statistics checks its raw JSON
 * arguments, filters, sorts by a named order and pages the whole list before grouping it by scope.
 * Invalidation deletes by target and scope.
 */
#include "quarno/tools/understanding_handlers.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "quarno/common/datetime.h"
#include "quarno/common/errors.h"
#include "quarno/common/utf8.h"
#include "quarno/files/request_path.h"
#include "quarno/models/understanding.h"
#include "quarno/responses/builders.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::tools {

namespace {

// Caps the related list across all its sources, so once ten entries are in, later sources add
// nothing and the order of sources in related_entries sets their priority.
constexpr std::size_t kMaxRelated = 10;

// When the target is no longer indexed, current_source_hash yields no value, which never equals a
// stored hash, so the entry counts as stale.
bool is_fresh(storage::Repository& repository, const models::Understanding& entry) {
  // An entry stored before anything of its target was indexed has nothing to
  // be compared with, so it is taken at its word.
  if (!entry.source_hash()) return true;
  return repository.current_source_hash(entry.scope(), entry.target_path()) == entry.source_hash();
}

// An absent time becomes empty text, which sorts before any timestamp, so the newest-first orders
// put such entries last.
std::string iso_or_empty(const std::optional<DateTime>& dt) { return dt ? dt->isoformat() : ""; }

// A missing purpose or importance becomes null instead of failing.
Json brief(const models::Understanding& entry, bool fresh) {
  const Json& u = entry.understanding();
  Json out = Json::object();
  out["scope"] = entry.scope();
  out["target"] = entry.target_path();
  out["purpose"] = u.contains("purpose") ? u["purpose"] : Json(nullptr);
  out["importance"] = u.contains("importance") ? u["importance"] : Json(nullptr);
  out["fresh"] = fresh;
  return out;
}

// Ancestor directories of a path, nearest first ("a/b/c.py" -> "a/b", "a").
std::vector<std::string> ancestors(std::string path) {
  std::vector<std::string> out;
  // Each pass cuts at the last slash: "a/b/c.py" gives "a/b", then "a". A leading slash leaves an
  // empty prefix, which is skipped.
  for (auto cut = path.find_last_of('/'); cut != std::string::npos; cut = path.find_last_of('/')) {
    path.resize(cut);
    if (!path.empty()) out.push_back(path);
  }
  return out;
}

// Collects, in this order, other entries of the same target, entries of the targets named in
// related_to, the file part of a "file::member" target, the ancestor folders (not for project
// scope), and entries within the target. seen starts with the chosen pair, so the chosen entry is
// never listed and a (scope, target) pair appears once.
Json related_entries(storage::Repository& repository, const models::Understanding& chosen,
                     const std::vector<models::Understanding>& same_target) {
  Json out = Json::array();
  std::set<std::pair<std::string, std::string>> seen{{chosen.scope(), chosen.target_path()}};
  auto add = [&](const models::Understanding& entry) {
    if (out.size() >= kMaxRelated) return;
    if (!seen.emplace(entry.scope(), entry.target_path()).second) return;
    out.push_back(brief(entry, is_fresh(repository, entry)));
  };
  auto add_target = [&](const std::string& target) {
    for (const auto& entry : repository.get_understandings_for_target(target)) add(entry);
  };

  for (const auto& entry : same_target) add(entry);
  const Json& named = chosen.understanding().contains("related_to")
                          ? chosen.understanding()["related_to"]
                          : Json(nullptr);
  if (named.is_array()) {
    for (const auto& target : named) {
      // Named targets are normalised like stored ones, so "./src/x/" finds "src/x".
      if (target.is_string()) add_target(normalise_target(target.get<std::string>()));
    }
  }
  const std::string& target = chosen.target_path();
  // For "a/b.py::C" this adds the entries of "a/b.py", and for a non-project scope the ancestors
  // of the file part, here "a".
  const auto cut = target.find("::");
  if (cut != std::string::npos) add_target(target.substr(0, cut));
  if (chosen.scope() != "project") {
    for (const auto& dir : ancestors(cut == std::string::npos ? target : target.substr(0, cut))) {
      add_target(dir);
    }
  }
  // Uses the whole target, member part included, not the cut one.
  for (const auto& entry : repository.get_understandings_within(target)) add(entry);
  return out;
}

// For a member target whose file has an entry, the suggestion points to that file instead of only
// asking for a fresh analysis.
std::string not_found_suggestion(storage::Repository& repository, const std::string& target) {
  const auto cut = target.find("::");
  if (cut != std::string::npos) {
    const std::string file = target.substr(0, cut);
    if (!repository.get_understandings_for_target(file).empty()) {
      return "No cached understanding for " + target + ", but " + file +
             " has one: recall it, or read the code and call store_understanding.";
    }
  }
  return "No cached understanding for " + target +
         ". Read the code, then call store_understanding to cache what you learn.";
}

// ---- argument checks of the statistics tool (its arguments arrive unchecked)

std::int64_t int_argument(const Json& value, const char* name, std::int64_t fallback,
                          std::int64_t low, std::int64_t high) {
  if (value.is_null()) return fallback;
  if (!value.is_number_integer()) throw ValueError(std::string(name) + " must be an integer");
  const auto out_of_range = [&] {
    return ValueError(std::string(name) + " must be between " + std::to_string(low) + " and " +
                      std::to_string(high));
  };
  // Checked before reading as signed, so an unsigned value beyond the int64 range cannot wrap into
  // range.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
    throw out_of_range();
  }
  const auto number = value.get<std::int64_t>();
  if (number < low || number > high) throw out_of_range();
  return number;
}

bool bool_argument(const Json& value, const char* name, bool fallback) {
  if (value.is_null()) return fallback;
  if (!value.is_boolean()) throw ValueError(std::string(name) + " must be true or false");
  return value.get<bool>();
}

std::optional<std::string> text_argument(const Json& value, const char* name) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) throw ValueError(std::string(name) + " must be a text");
  return value.get<std::string>();
}

// The rank is the level's position in VALID_IMPORTANCE_LEVELS, with lower ranks sorting first. A
// level not in the list gets the list's size and sorts after every known level.
int importance_rank(const models::Understanding& entry) {
  const auto& levels = models::VALID_IMPORTANCE_LEVELS();
  const Json& importance = entry.understanding()["importance"];
  const auto it = std::find(levels.begin(), levels.end(), importance.get<std::string>());
  return static_cast<int>(it - levels.begin());
}

using Order = std::function<bool(const models::Understanding&, const models::Understanding&)>;

bool newer(const models::Understanding& a, const models::Understanding& b) {
  return iso_or_empty(a.created_at()) > iso_or_empty(b.created_at());
}

struct SortOrder {
  const char* name;
  Order before;
};

// Each comparator answers whether a comes before b. Only importance breaks ties, and the
// stable_sort keeps the repository's order for equal entries. The table's order is also the order
// stats_sort_orders and the invalid-name error list the names in.
const std::vector<SortOrder>& sort_orders() {
  static const std::vector<SortOrder> orders = {
      {"importance",
       [](const models::Understanding& a, const models::Understanding& b) {
         const int ra = importance_rank(a), rb = importance_rank(b);
         // Equal importance falls back to newest first.
         return ra != rb ? ra < rb : newer(a, b);
       }},
      {"recent", newer},
      {"accessed",
       [](const models::Understanding& a, const models::Understanding& b) {
         return iso_or_empty(a.accessed_at()) > iso_or_empty(b.accessed_at());
       }},
      {"access_count",
       [](const models::Understanding& a, const models::Understanding& b) {
         return a.access_count() > b.access_count();
       }},
      {"target",
       [](const models::Understanding& a, const models::Understanding& b) {
         return a.target_path() < b.target_path();
       }},
  };
  return orders;
}

}  // namespace

std::vector<std::string> stats_sort_orders() {
  std::vector<std::string> names;
  for (const auto& order : sort_orders()) names.emplace_back(order.name);
  return names;
}

namespace {

// The list of choices is complete only when no name matches, which is the only time it is used.
// The returned reference points into the static table, so it outlives the call.
const Order& order_named(const std::string& name) {
  std::string choices;
  for (const auto& order : sort_orders()) {
    if (name == order.name) return order.before;
    choices += choices.empty() ? "" : ", ";
    choices += order.name;
  }
  throw ValueError("Invalid sort_by: " + name + ". Must be one of " + choices);
}

// With no filter every target matches. When case-insensitive, both pattern and target are
// lowercased, so "Auth" matches "src/auth/x.py". The glob sits in a shared_ptr so that every copy
// of the returned function uses the one compiled pattern.
std::function<bool(const std::string&)> target_matcher(const std::optional<std::string>& filter,
                                                       bool case_insensitive) {
  if (!filter) return [](const std::string&) { return true; };
  const auto fold = [case_insensitive](const std::string& text) {
    return case_insensitive ? utf8::lower(text) : text;
  };
  const std::string pattern = fold(*filter);
  if (pattern.find_first_of("*?[") != std::string::npos) {
    auto glob = std::make_shared<storage::query::PathGlob>(pattern);
    // The error quotes the filter as the agent wrote it, not the folded pattern.
    if (!glob->ok()) throw ValueError("Invalid filter pattern: " + *filter);
    return [glob, fold](const std::string& target) { return glob->matches(fold(target)); };
  }
  return [pattern, fold](const std::string& target) {
    return fold(target).find(pattern) != std::string::npos;
  };
}

}  // namespace

// Trailing slashes are stripped but a lone "/" is kept.
std::string normalise_target(const std::string& target) {
  std::string out = quarno::files::request_path(target, std::nullopt);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

Json handle_store_understanding(storage::Repository& repository, const std::string& scope,
                                const std::string& target, const std::string& purpose,
                                const std::string& importance, const OptTexts& key_points,
                                const OptTexts& dependencies, const OptTexts& patterns,
                                const OptTexts& gotchas, const OptTexts& related_to,
                                const OptText& confidence_notes, const OptText& analysis) {
  Json understanding = Json::object();
  understanding["purpose"] = purpose;
  understanding["importance"] = importance;
  // Only the lists that were given are stored; an absent list leaves its key out instead of
  // writing null.
  const std::pair<const char*, const OptTexts*> lists[] = {{"key_points", &key_points},
                                                           {"dependencies", &dependencies},
                                                           {"patterns", &patterns},
                                                           {"gotchas", &gotchas},
                                                           {"related_to", &related_to}};
  for (const auto& [key, list] : lists) {
    if (*list) understanding[key] = **list;
  }
  if (confidence_notes) understanding["confidence_notes"] = *confidence_notes;
  if (analysis) understanding["analysis"] = *analysis;

  const std::string path = normalise_target(target);
  std::optional<models::Understanding> entry;
  // The Understanding constructor refuses invalid entries with a ValueError, which becomes a
  // stored:false answer carrying its message. No source hash is looked up for an empty path.
  try {
    entry.emplace(std::nullopt, scope, path, std::move(understanding),
                  path.empty() ? std::nullopt : repository.current_source_hash(scope, path),
                  DateTime::now_local());
  } catch (const ValueError& refused) {
    return responses::build_store_understanding_response(false, std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, refused.what());
  }
  const std::int64_t id = repository.upsert_understanding(*entry);
  return responses::build_store_understanding_response(true, id, scope, path,
                                                    "Understanding stored for " + path);
}

Json handle_recall_understanding(storage::Repository& repository, const std::string& target,
                                 bool include_related) {
  const std::string path = normalise_target(target);
  // An empty path skips the repository and goes straight to the not-found answer.
  const auto entries = path.empty() ? std::vector<models::Understanding>{}
                                    : repository.get_understandings_for_target(path);
  if (entries.empty()) {
    responses::RecallFields fields;
    fields.suggestion = not_found_suggestion(repository, path);
    return responses::build_recall_understanding_response(false, path, fields);
  }
  // Takes the first entry the repository returns; the rest are passed on as the same target's
  // other entries.
  const models::Understanding& chosen = entries.front();
  const DateTime now = DateTime::now_local();
  // The access is recorded after the entries were read, so the count shown adds one to the count
  // read.
  repository.record_understanding_access(*chosen.id(), now);

  const bool fresh = is_fresh(repository, chosen);
  responses::RecallFields fields;
  fields.fresh = fresh;
  fields.scope = chosen.scope();
  fields.understanding = chosen.understanding();
  if (chosen.created_at()) fields.cached_at = chosen.created_at()->isoformat();
  fields.access_count = chosen.access_count() + 1;
  if (!fresh) {
    // A hash that is present means the source changed; no hash means the target is no longer
    // indexed.
    fields.warning = repository.current_source_hash(chosen.scope(), chosen.target_path())
                         ? "The source of " + chosen.target_path() +
                               " changed since this understanding was cached; verify it "
                               "against the code and store it again."
                         : "The source of " + chosen.target_path() +
                               " is no longer indexed; this understanding may be obsolete.";
  }
  if (include_related) {
    fields.related_understanding = related_entries(
        repository, chosen, std::vector<models::Understanding>(entries.begin() + 1, entries.end()));
  }
  return responses::build_recall_understanding_response(true, path, fields);
}

Json handle_get_understanding_stats(storage::Repository& repository, const Json& limit,
                                    const Json& offset, const Json& filter_pattern,
                                    const Json& scope_filter, const Json& sort_by,
                                    const Json& include_fresh, const Json& case_insensitive) {
  // limit runs from 0 to MAX_STATS_LIMIT with a default of 50; offset may be any non-negative
  // number, defaulting to 0.
  const std::int64_t page_size = int_argument(limit, "limit", 50, 0, MAX_STATS_LIMIT);
  const std::int64_t skip =
      int_argument(offset, "offset", 0, 0, std::numeric_limits<std::int64_t>::max());
  const auto filter = text_argument(filter_pattern, "filter");
  // "" stands for every scope from here on ("all" means the same).
  std::string scope = text_argument(scope_filter, "scope").value_or("all");
  // An unknown scope word is refused below; "all" is accepted here only.
  if (scope == "all") scope.clear();
  else if (!models::is_valid_scope(scope)) {
    throw ValueError("Invalid scope: " + scope + ". Must be one of file, class, module, project, all");
  }
  const Order& order = order_named(text_argument(sort_by, "sort_by").value_or("importance"));
  const bool with_fresh = bool_argument(include_fresh, "include_fresh", true);
  const auto matches = target_matcher(filter, bool_argument(case_insensitive, "case_insensitive", true));

  struct Listed {
    models::Understanding entry;
    bool fresh;
  };
  std::vector<Listed> listed;
  // The scope and target filters run before the freshness check, which asks the repository for a
  // hash on every entry.
  for (auto& entry : repository.get_all_understandings()) {
    if (!scope.empty() && entry.scope() != scope) continue;
    if (!matches(entry.target_path())) continue;
    const bool fresh = is_fresh(repository, entry);
    if (fresh && !with_fresh) continue;
    listed.push_back({std::move(entry), fresh});
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [&](const Listed& a, const Listed& b) { return order(a.entry, b.entry); });

  // Paging runs over the whole sorted list, not per scope. With 120 entries, offset 100 and limit
  // 50, first is 100 and last is 120: each scope's counts cover all 120, but only indices 100 to
  // 119 are listed.
  const auto total = static_cast<std::int64_t>(listed.size());
  const auto first = static_cast<std::size_t>(std::min(skip, total));
  const auto last = static_cast<std::size_t>(std::min<std::int64_t>(total, first + page_size));
  Json by_scope = Json::object();
  // Scopes come out in VALID_SCOPES order, and a scope with no matching entry is left out of
  // by_scope.
  for (const auto& word : models::VALID_SCOPES()) {
    const std::string name(word);
    std::int64_t count = 0, fresh_count = 0;
    Json entries = Json::array();
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const auto& [entry, fresh] = listed[i];
      if (entry.scope() != name) continue;
      ++count;
      fresh_count += fresh ? 1 : 0;
      if (i < first || i >= last) continue;
      Json item = Json::object();
      item["target"] = entry.target_path();
      item["importance"] = entry.understanding()["importance"];
      item["purpose"] = entry.understanding()["purpose"];
      item["fresh"] = fresh;
      item["cached_at"] = entry.created_at() ? Json(entry.created_at()->isoformat()) : Json(nullptr);
      item["accessed_at"] =
          entry.accessed_at() ? Json(entry.accessed_at()->isoformat()) : Json(nullptr);
      item["access_count"] = entry.access_count();
      entries.push_back(std::move(item));
    }
    if (count == 0) continue;
    by_scope[name] = Json{{"count", count},
                          {"fresh", fresh_count},
                          {"stale", count - fresh_count},
                          {"entries", std::move(entries)}};
  }
  // More remains only when the page ended before the last listed entry.
  const bool more = static_cast<std::int64_t>(last) < total;
  return responses::build_understanding_stats_response(total, by_scope, skip, more, more);
}

Json handle_invalidate_understanding(storage::Repository& repository, const std::string& target,
                                     const OptText& scope) {
  const std::string path = normalise_target(target);
  const std::string scope_text = scope.value_or("all");
  // An empty target is answered with zero removed and a message, and nothing is deleted.
  if (path.empty()) {
    return responses::build_invalidate_understanding_response(0, path, scope_text,
                                                           "target cannot be empty");
  }
  if (scope && *scope != "all" && !models::is_valid_scope(*scope)) {
    throw ValueError("Invalid scope: " + *scope + ". Must be one of file, class, module, all");
  }
  // No scope value asks the repository to delete the target's entries in every scope.
  const std::optional<std::string> only =
      scope_text == "all" ? std::nullopt : std::optional<std::string>(scope_text);
  const std::int64_t removed = repository.delete_understandings(path, only);
  return responses::build_invalidate_understanding_response(removed, path, scope_text);
}

}  // namespace quarno::tools
